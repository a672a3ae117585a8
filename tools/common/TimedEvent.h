// What the readers produce: MIDI messages and parameter changes at times in seconds,
// independent of the sample rate the renderer later picks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct TimedMidi {
    double timeSec = 0.0;
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
};

// A parameter set by name or index to a text, exactly as a user would type it in a host.
struct TimedParam {
    double timeSec = 0.0;
    std::string param;
    std::string text;
    std::string where; // "file:line", for the message when the plug-in refuses it
};

// A whole performance: events in time order (stable: equal times keep their input order)
// and its length, which may run past the last event (a final rest, a track's end marker).
struct Performance {
    std::vector<TimedMidi> midi;
    std::vector<TimedParam> params;
    double lengthSec = 0.0;
};

} // namespace tools
