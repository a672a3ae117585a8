// Step patterns in the notation of the classic bass-line sequencers: a step is a note with
// its octave, a rest or a tie, and a note may carry an accent and a slide. The notation is
// documented in tools/PATTERNS.md.
//
// A pattern is read into the form it is written in (WrittenPattern): its lines of steps once
// each with their repeat counts, which is as big as the file. What it expands to can be far
// bigger (a line played 10,000 times in a pattern repeated 10,000 times), so the renderer
// walks it step by step (PatternWalk) and never writes it out; the live sequencer's loops
// are small and are written out whole (Pattern). Either way the steps become notes by the
// one set of rules in NotePlacer.
#pragma once

#include "tools/common/TimedEvent.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// Velocities sent for plain and accented notes. The instrument accents from velocity 100
// on by default; a plain note stays well below that so that a lowered threshold still
// tells the two apart.
constexpr int kPlainVelocity = 80;
constexpr int kAccentVelocity = 127;

// Length of one step: a bar is four beats.
inline double stepSeconds(double tempoBpm, int stepsPerBar) {
    return 60.0 / tempoBpm * 4.0 / stepsPerBar;
}

struct PatternStep {
    enum class Kind : std::uint8_t { Note, Rest, Tie };
    Kind kind = Kind::Rest;
    int note = 0; // MIDI note number, for Kind::Note
    bool accent = false;
    bool slide = false;
    double lengthSec = 0.0; // from the tempo and steps per bar in force at this step
    double gate = 0.5;      // part of the step a note that does not slide sounds
    int stepsPerBar = 16;   // in force at this step: the step lasts 4 / stepsPerBar beats
    int line = 0;
    int column = 0;
};

struct PatternSet {
    std::size_t beforeStep = 0; // takes effect where this step starts (or at the end)
    std::string param;
    std::string text;
    int line = 0;
};

// A pattern with its repeats written out: every step in playing order.
struct Pattern {
    std::vector<PatternStep> steps;
    std::vector<PatternSet> sets;
};

// The tempo, steps per bar and gate in force for a line: they change only on lines of
// their own, so lines share them.
struct PatternTiming {
    double lengthSec = 0.0; // of a step
    double gate = 0.5;
    int stepsPerBar = 16;
};

// A step as written: what its line's timing does not say already.
struct WrittenStep {
    PatternStep::Kind kind = PatternStep::Kind::Rest;
    std::uint8_t note = 0;
    bool accent = false;
    bool slide = false;
    std::int32_t line = 0;
    std::int32_t column = 0;
};

// A run of steps played as written: one line with its "*N", or consecutive lines played
// once each with the same timing and no set line between them. A file of one note per
// line, millions of them, is then one run rather than millions.
struct PatternLine {
    std::size_t firstStep = 0; // in WrittenPattern::steps
    std::size_t stepCount = 0;
    std::int32_t times = 1;       // from "*N" at its end
    std::uint32_t setsBefore = 0; // set lines written before this run, in every pass
    std::uint32_t timing = 0;     // in WrittenPattern::timings
    // Of the last line's last word, where an error about the length points; every line but
    // the last ends with a step.
    std::int32_t lastColumn = 0;
};

// A pattern as written: lines of steps, the set lines among them (beforeStep unused: a set
// stands before the line whose setsBefore first counts it, or after every line), and the
// repeat of the whole file.
struct WrittenPattern {
    std::vector<PatternLine> lines;
    std::vector<WrittenStep> steps; // every line's, in the order written
    std::vector<PatternTiming> timings;
    std::vector<PatternSet> sets;
    long repeat = 1;
    int repeatLine = 0; // 0 when the file gives none

    // Step `index` of `line` with everything it plays by.
    PatternStep step(const PatternLine& line, std::size_t index) const;
};

// Throws InputError "name:line:column: what" for anything it cannot read, a tie with no
// note before it in any repeat included. Holds what the file holds, whatever it expands to.
WrittenPattern parseWrittenPattern(const std::string& name, const std::string& text);

// Goes through a written pattern in playing order: each pass of the file, each line as
// many times as it plays, each set line where it stands in every pass.
class PatternWalk {
  public:
    enum class Item { Step, Set, End };

    explicit PatternWalk(const WrittenPattern& pattern) : pattern_(pattern) {}

    // The next item; End from the end on.
    Item next();
    const PatternStep& step() const { return step_; }  // after Step
    std::size_t setIndex() const { return setIndex_; } // after Set: its place in sets

  private:
    const WrittenPattern& pattern_;
    long pass_ = 0;
    std::size_t line_ = 0;
    std::size_t nextSet_ = 0; // in this pass
    long copy_ = 0;           // of the line
    std::size_t index_ = 0;   // next step of the line
    PatternStep step_;
    std::size_t setIndex_ = 0;
};

// Its length from the lines' lengths times their counts: what adding up every step gives,
// but for rounding, found without walking them.
double estimatedLengthSec(const WrittenPattern& pattern);

// Writes a pattern out step by step. A loop is held whole, so it is capped: more than
// 1,000,000 steps, or 1,000,000 parameter changes, is an InputError naming the line.
Pattern writeOut(const WrittenPattern& pattern, const std::string& name);

inline Pattern parsePattern(const std::string& name, const std::string& text) {
    return writeOut(parseWrittenPattern(name, text), name);
}

// Turns steps into note on and off messages by NotePlacer's rules, and the sets into
// parameter changes where their steps start.
Performance schedulePattern(const Pattern& pattern, const std::string& name);

inline Performance readPattern(const std::string& name, const std::string& text) {
    return schedulePattern(parsePattern(name, text), name);
}

} // namespace tools
