// The step editor's pattern: one row of steps as the classic bass-line sequencers show it,
// each a note in the row's octave (moved an octave up or down), an accent, a slide and a
// gate (note, tie or rest), at one tempo. It is written in the notation of
// tools/PATTERNS.md and read back from a parsed pattern file when the file fits in a row.
#pragma once

#include "tools/common/Pattern.h"

#include <cstdint>
#include <string>
#include <vector>

namespace jackhost {

struct RowStep {
    enum class Gate : std::uint8_t { Note, Tie, Rest };
    Gate gate = Gate::Rest;
    int pitch = 0;  // 0 (C) to 11 (B), for a note
    int octave = 0; // -1 down, 0, +1 up from the row's octave
    bool accent = false;
    bool slide = false;
    bool operator==(const RowStep&) const = default;
};

struct StepRow {
    static constexpr int kMaxSteps = 64;
    double tempoBpm = 120.0;    // 20 to 300
    int stepsPerBar = 16;       // 1 to 64
    int gatePercent = 50;       // 25 to 100
    int baseOctave = 2;         // the notation's octave number of the row's C: C2 is MIDI 36
    std::vector<RowStep> steps; // 1 to kMaxSteps
    bool operator==(const StepRow&) const = default;

    // A step's MIDI note, or -1 when it is no note.
    int midiNote(const RowStep& step) const;
};

// A row, or why the file cannot be one (it is then shown read-only).
struct RowReading {
    bool editable = false;
    std::string reason; // when not editable
    StepRow row;        // the steps as far as they fit, when not editable
};

// Editable when the pattern is one row: one tempo, steps and gate for every step, no
// `set` lines, no repeats (`repeat`, `*N`), at most kMaxSteps steps, notes within three
// octaves.
RowReading readRow(const tools::Pattern& pattern);

// The row in the notation, one bar a line. A tie with no note before it to hold (a row
// that starts with ties, or ties after a rest) is written as a rest, since the notation
// refuses it; normalizeTies() makes the row say so too.
std::string writeRow(const StepRow& row);
void normalizeTies(StepRow& row);

// A fresh row: `count` rests.
StepRow emptyRow(int count = 16);

// A bass line in C minor with accents, slides, ties and rests over the row's steps,
// replacing them; the same seed always gives the same line, on every machine.
void randomLine(StepRow& row, std::uint32_t seed);

} // namespace jackhost
