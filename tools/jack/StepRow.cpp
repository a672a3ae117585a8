// Rows read from and written to the step notation, and the seeded bass line.
#include "tools/jack/StepRow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <utility>

namespace jackhost {
namespace {

const char* const kNoteNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                    "F#", "G",  "G#", "A",  "A#", "B"};

// The notation's octave of a MIDI note: C4 is 60.
int octaveOf(int note) {
    return note / 12 - 1;
}

// A MIDI note as the notation writes it: C4, D#2. The pitch class is taken so that it
// stays within the names for any note (a row's notes are never negative, but the index
// must not rest on that).
std::string noteName(int note) {
    const int pitchClass = (note % 12 + 12) % 12;
    return kNoteNames[pitchClass] + std::to_string(octaveOf(note));
}

// Tempo from a step's length, rounded to the millionth of a beat per minute that the
// notation's decimals give: the division does not always land on the typed value.
double tempoOf(const tools::PatternStep& step) {
    const double bpm = 240.0 / (step.lengthSec * step.stepsPerBar);
    return std::round(bpm * 1e6) / 1e6;
}

std::string formatTempo(double bpm) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", bpm);
    std::string out = text;
    while (out.back() == '0')
        out.pop_back();
    if (out.back() == '.') out.pop_back();
    return out;
}

// The octave whose C the row's notes are counted from: every note within one octave of
// it, as many as can be in it. Returns false when the notes span more than three octaves.
bool chooseBase(const std::vector<int>& octaves, int& base) {
    if (octaves.empty()) return true; // keep the default
    const auto [low, high] = std::minmax_element(octaves.begin(), octaves.end());
    if (*high - *low > 2) {
        base = std::clamp(*low + 1, -1, 9);
        return false;
    }
    long best = -1;
    for (int candidate = *high - 1; candidate <= *low + 1; ++candidate) {
        if (candidate < -1 || candidate > 9) continue;
        const long in = std::count(octaves.begin(), octaves.end(), candidate);
        if (in > best) {
            best = in;
            base = candidate;
        }
    }
    return true;
}

// A small counter-based generator of its own, so that a seed's line never depends on a
// standard library's engine or distribution: a Weyl sequence through an integer mixer
// (32-bit arithmetic only, the same on every target).
class LineRandom {
  public:
    explicit LineRandom(std::uint32_t seed) : state_(seed) {}
    std::uint32_t next() {
        state_ += 0x9E3779B9u;
        std::uint32_t z = state_;
        z = (z ^ (z >> 16)) * 0x21F0AAADu;
        z = (z ^ (z >> 15)) * 0x735A2D97u;
        return z ^ (z >> 15);
    }
    // 0 to n - 1; the bias of a modulo over 2^32 is far below anything heard.
    int below(int n) { return int(next() % std::uint32_t(n)); }

  private:
    std::uint32_t state_;
};

} // namespace

int StepRow::midiNote(const RowStep& step) const {
    if (step.gate != RowStep::Gate::Note) return -1;
    return (baseOctave + 1 + step.octave) * 12 + step.pitch;
}

RowReading readRow(const tools::Pattern& pattern) {
    RowReading out;
    StepRow& row = out.row;
    row.steps.clear();
    std::string reason;
    auto refuse = [&](const char* why) {
        if (reason.empty()) reason = why;
    };
    if (pattern.steps.empty()) refuse("it has no steps");
    if (!pattern.sets.empty()) refuse("it sets parameters ('set' lines)");
    if (pattern.steps.size() > std::size_t(StepRow::kMaxSteps))
        refuse("it is longer than 64 steps");
    if (!pattern.steps.empty()) {
        const tools::PatternStep& first = pattern.steps.front();
        row.tempoBpm = tempoOf(first);
        row.stepsPerBar = first.stepsPerBar;
        row.gatePercent = int(std::lround(first.gate * 100.0));
        if (std::fabs(first.gate * 100.0 - row.gatePercent) > 1e-9)
            refuse("its gate is not a whole percent");
    }
    std::set<std::pair<int, int>> places;
    std::vector<int> octaves;
    for (const tools::PatternStep& step : pattern.steps) {
        const tools::PatternStep& first = pattern.steps.front();
        if (step.lengthSec != first.lengthSec || step.stepsPerBar != first.stepsPerBar ||
            step.gate != first.gate)
            refuse("it changes tempo, steps or gate on the way");
        // A step written once and played twice is a repeat.
        if (!places.insert({step.line, step.column}).second)
            refuse("it repeats steps ('repeat' or '*N')");
        if (step.kind == tools::PatternStep::Kind::Note) octaves.push_back(octaveOf(step.note));
    }
    if (!chooseBase(octaves, row.baseOctave)) refuse("its notes span more than three octaves");

    const std::size_t shown = std::min(pattern.steps.size(), std::size_t(StepRow::kMaxSteps));
    for (std::size_t i = 0; i < shown; ++i) {
        const tools::PatternStep& step = pattern.steps[i];
        RowStep s;
        using Kind = tools::PatternStep::Kind;
        s.gate = step.kind == Kind::Note  ? RowStep::Gate::Note
                 : step.kind == Kind::Tie ? RowStep::Gate::Tie
                                          : RowStep::Gate::Rest;
        if (step.kind == Kind::Note) {
            s.pitch = step.note % 12;
            s.octave = std::clamp(octaveOf(step.note) - row.baseOctave, -1, 1);
            s.accent = step.accent;
            s.slide = step.slide;
        }
        row.steps.push_back(s);
    }
    out.editable = reason.empty();
    out.reason = reason;
    return out;
}

void normalizeTies(StepRow& row) {
    bool sounding = false;
    for (RowStep& step : row.steps) {
        if (step.gate == RowStep::Gate::Tie && !sounding) step.gate = RowStep::Gate::Rest;
        if (step.gate != RowStep::Gate::Tie) sounding = step.gate == RowStep::Gate::Note;
    }
}

std::string writeRow(const StepRow& row) {
    StepRow ties = row;
    normalizeTies(ties);
    std::string out = "# written by tarvex-jack's step editor\n";
    out += "tempo " + formatTempo(row.tempoBpm) + "\n";
    out += "steps " + std::to_string(row.stepsPerBar) + "\n";
    out += "gate " + std::to_string(row.gatePercent) + "\n";
    for (std::size_t i = 0; i < ties.steps.size(); ++i) {
        const RowStep& step = ties.steps[i];
        const std::size_t inBar = i % std::size_t(row.stepsPerBar);
        if (inBar > 0) out += inBar % 4 == 0 ? " | " : " ";
        if (step.gate == RowStep::Gate::Rest) {
            out += '.';
        } else if (step.gate == RowStep::Gate::Tie) {
            out += '-';
        } else {
            out += noteName(row.midiNote(step));
            if (step.accent || step.slide)
                out += std::string(":") + (step.accent ? "A" : "") + (step.slide ? "S" : "");
        }
        if (inBar + 1 == std::size_t(row.stepsPerBar) || i + 1 == ties.steps.size()) out += '\n';
    }
    return out;
}

StepRow emptyRow(int count) {
    StepRow row;
    row.steps.assign(std::size_t(std::clamp(count, 1, StepRow::kMaxSteps)), RowStep{});
    return row;
}

void randomLine(StepRow& row, std::uint32_t seed) {
    // C minor, the root most of all.
    static const int kScale[] = {0, 0, 0, 0, 3, 3, 5, 5, 7, 7, 7, 10, 10, 8, 2};
    constexpr int kScaleSize = int(sizeof kScale / sizeof kScale[0]);
    LineRandom random(seed);
    const int lowest = (row.baseOctave + 1 - 1) * 12, highest = (row.baseOctave + 2) * 12 + 11;
    int notes = 0, accents = 0, slides = 0;
    RowStep::Gate before = RowStep::Gate::Rest;
    for (std::size_t i = 0; i < row.steps.size(); ++i) {
        RowStep step;
        const int roll = random.below(100);
        if (i > 0 && roll < 16) {
            step.gate = RowStep::Gate::Rest;
        } else if (i > 0 && roll < 28 && before != RowStep::Gate::Rest) {
            step.gate = RowStep::Gate::Tie;
        } else {
            step.gate = RowStep::Gate::Note;
            step.pitch = kScale[random.below(kScaleSize)];
            const int octave = random.below(100);
            step.octave = octave < 14 ? 1 : octave < 24 ? -1 : 0;
            const int note = (row.baseOctave + 1 + step.octave) * 12 + step.pitch;
            if (note < std::max(lowest, 0) || note > std::min(highest, 127)) step.octave = 0;
            step.accent = random.below(100) < 28;
            step.slide = random.below(100) < 22;
            ++notes;
            accents += step.accent;
            slides += step.slide;
        }
        before = step.gate;
        row.steps[i] = step;
    }
    // A line with accents and slides: when chance gave none, the seed picks a note for each.
    auto mark = [&](bool RowStep::*flag) {
        int pick = random.below(std::max(notes, 1));
        for (RowStep& step : row.steps)
            if (step.gate == RowStep::Gate::Note && pick-- == 0) step.*flag = true;
    };
    if (notes > 0 && accents == 0) mark(&RowStep::accent);
    if (notes > 0 && slides == 0) mark(&RowStep::slide);
}

} // namespace jackhost
