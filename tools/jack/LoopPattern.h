// A step pattern as the live sequencer plays it: events at positions in one time unit,
// the bar lines where a pattern switch may land, and the length after which it loops.
#pragma once

#include "tools/common/Pattern.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace jackhost {

// Quarter notes carry 24 MIDI clock ticks; a bar is four quarter notes.
constexpr double kTicksPerBar = 96.0;

// The unit positions are counted in.
enum class TimeBase {
    PatternTempo, // seconds, at the tempo lines of the pattern (as tarvex-render plays it)
    FixedTempo,   // seconds, at one tempo that replaces the pattern's
    ClockTicks,   // MIDI clock ticks, for a sequencer that follows an incoming clock
};

struct LoopEvent {
    enum class Kind : std::uint8_t { Midi, Param };
    double pos = 0.0;
    Kind kind = Kind::Midi;
    std::uint8_t status = 0, data1 = 0, data2 = 0;
    std::int32_t param = 0; // for Kind::Param: index and the value the instrument holds
    float value = 0.0f;
};

// A looped pattern plays as if it were written out again and again: a note that slides or
// is tied over the loop's end carries on into the next loop. So the first loop and every
// later one can differ; each list holds the events that fall within its loop, in order.
struct LoopPattern {
    std::string name;
    std::vector<LoopEvent> first; // the first loop after a start or a switch
    std::vector<LoopEvent> again; // every later loop
    std::vector<double> bars;     // bar starts from 0, ascending, each below length
    std::vector<double> steps;    // step starts from 0, ascending: where a page's row is
    double length = 0.0;          // where the next loop starts
    // Set by the sequencer it is offered to: the clock switch it was made for, so that a
    // version made in the old time unit just before a switch is never played after it.
    std::uint32_t clockEpoch = 0;
};

// A parameter change of a `set` line, resolved before the audio starts so that the audio
// thread only writes a value. Throws InputError naming `where` when the text is refused.
struct ResolvedParam {
    std::int32_t index = 0;
    float value = 0.0f;
};
using ParamResolver = std::function<ResolvedParam(const std::string& param, const std::string& text,
                                                  const std::string& where)>;

// The notes come from the pattern scheduler that tarvex-render uses, so that both place
// every note the same way; only the length of a step depends on the time base. The loops
// are cut from the pattern scheduled three times over: the first loop from the first
// copy's span, the later ones from the second's, which has a loop before it and after it.
LoopPattern makeLoopPattern(const tools::Pattern& pattern, const std::string& name, TimeBase base,
                            double tempoBpm, const ParamResolver& resolve);

} // namespace jackhost
