// Step patterns in the notation of the classic bass-line sequencers: a step is a note with
// its octave, a rest or a tie, and a note may carry an accent and a slide. The notation is
// documented in tools/PATTERNS.md.
#pragma once

#include "tools/common/TimedEvent.h"

#include <cstddef>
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
    enum class Kind { Note, Rest, Tie };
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

// Throws InputError "name:line:column: what" for anything it cannot read.
Pattern parsePattern(const std::string& name, const std::string& text);

// Turns steps into note on and off messages: a plain note ends after its gate; a tied note
// lasts over its ties; a sliding note is still held when the next note starts, so that the
// instrument glides into it, and is released a fifth of a step later. A slide into the same
// pitch joins the two notes, as a tie does.
Performance schedulePattern(const Pattern& pattern, const std::string& name);

inline Performance readPattern(const std::string& name, const std::string& text) {
    return schedulePattern(parsePattern(name, text), name);
}

} // namespace tools
