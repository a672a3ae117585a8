// A 16-step bass line with accents and slides played through the real tarvex.so the way
// a sequencer drives it: it must sound, stay under the limiter's ceiling, glide in pitch
// where a slide is written and fall back to exact silence afterwards.
#include "TarvexHost.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr double kRate = 44100.0;
constexpr int kPatternBlock = 512;
constexpr int kStepFrames = 5292;  // a sixteenth at 125 BPM
constexpr int kSlideOverlap = 600; // about 14 ms, well past the 5 ms retrigger window
constexpr int kGateFrames = 3200;  // 60 % gate for notes that do not slide

struct Step {
    int note; // -1: rest
    bool accent;
    bool slide; // overlaps the next step's note, which then glides
    int lengthSteps;
};

// A2 .. A3 bass line; step 6 (A2) slides into step 7 (A3), which is held for four steps
// so that its pitch settles long enough to be measured.
const Step kPattern[] = {
    {45, true, false, 1},  {45, false, false, 1}, {57, false, true, 1},  {45, true, false, 1},
    {-1, false, false, 1}, {48, false, false, 1}, {45, false, true, 1},  {57, true, false, 4},
    {-1, false, false, 1}, {-1, false, false, 1}, {-1, false, false, 1}, {43, true, true, 1},
    {45, false, false, 1}, {52, true, false, 1},  {45, false, true, 1},  {47, false, false, 1},
};
constexpr int kSlideFromStep = 6;
constexpr int kSlideToStep = 7;

struct NoteEvent {
    std::int64_t frame;
    bool on;
    int note;
    int velocity;
};

std::vector<NoteEvent> schedule() {
    std::vector<NoteEvent> events;
    for (int i = 0; i < 16; ++i) {
        const Step& s = kPattern[i];
        if (s.note < 0) continue;
        const std::int64_t start = std::int64_t(i) * kStepFrames;
        const std::int64_t end =
            s.slide ? start + std::int64_t(s.lengthSteps) * kStepFrames + kSlideOverlap
                    : start + std::int64_t(s.lengthSteps - 1) * kStepFrames + kGateFrames;
        events.push_back({start, true, s.note, s.accent ? 127 : 80});
        events.push_back({end, false, s.note, 0});
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const NoteEvent& a, const NoteEvent& b) { return a.frame < b.frame; });
    return events;
}

// Normalised autocorrelation of a window with itself shifted by lag.
double correlation(const std::vector<float>& x, std::int64_t from, std::int64_t length, int lag) {
    double r = 0.0, e0 = 0.0, e1 = 0.0;
    for (std::int64_t i = from; i < from + length; ++i) {
        r += double(x[i]) * x[i + lag];
        e0 += double(x[i]) * x[i];
        e1 += double(x[i + lag]) * x[i + lag];
    }
    return r / std::sqrt(e0 * e1 + 1e-30);
}

// Fundamental frequency of a window: the strongest autocorrelation peak between 50 and
// 500 Hz, or a sub-multiple of its lag that is nearly as strong (avoids octave errors).
double pitchHz(const std::vector<float>& x, std::int64_t from, std::int64_t length) {
    const int minLag = int(kRate / 500.0), maxLag = int(kRate / 50.0);
    std::vector<double> score(maxLag + 1, -1.0);
    int bestLag = minLag;
    for (int lag = minLag; lag <= maxLag; ++lag) {
        score[lag] = correlation(x, from, length, lag);
        if (score[lag] > score[bestLag]) bestLag = lag;
    }
    for (int divisor = 4; divisor >= 2; --divisor) {
        const int lag = int(std::lround(double(bestLag) / divisor));
        if (lag >= minLag && score[lag] > 0.97 * score[bestLag]) return kRate / lag;
    }
    return kRate / bestLag;
}

double noteHz(int note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

} // namespace

TEST(PatternThroughPlugin, SoundsGlidesAndEndsInSilence) {
    vsthost::VstPlugin plugin = tarvextest::startedPlugin();
    const std::vector<NoteEvent> events = schedule();
    const std::int64_t total = 16 * std::int64_t(kStepFrames) + std::int64_t(kRate); // + 1 s tail

    std::vector<float> left, right;
    left.reserve(total);
    right.reserve(total);
    vsthost::MidiEvents midi;
    std::size_t next = 0;
    for (std::int64_t pos = 0; pos < total; pos += kPatternBlock) {
        const int frames = int(std::min<std::int64_t>(kPatternBlock, total - pos));
        midi.clear();
        for (; next < events.size() && events[next].frame < pos + frames; ++next) {
            const NoteEvent& e = events[next];
            const int offset = int(e.frame - pos);
            if (e.on)
                midi.noteOn(offset, std::uint8_t(e.note), std::uint8_t(e.velocity));
            else
                midi.noteOff(offset, std::uint8_t(e.note));
        }
        ASSERT_TRUE(plugin.process(frames, midi));
        left.insert(left.end(), plugin.output(0).begin(), plugin.output(0).begin() + frames);
        right.insert(right.end(), plugin.output(1).begin(), plugin.output(1).begin() + frames);
    }

    // Level: clearly audible, never above the limiter's ceiling, both channels alike.
    double peak = 0.0, sumSquares = 0.0;
    const std::int64_t patternFrames = 16 * std::int64_t(kStepFrames);
    for (std::int64_t i = 0; i < patternFrames; ++i) {
        peak = std::max(peak, double(std::fabs(left[i])));
        sumSquares += double(left[i]) * left[i];
    }
    const double rmsDb = 10.0 * std::log10(sumSquares / double(patternFrames));
    EXPECT_GT(peak, 0.2);
    EXPECT_LE(peak, 0.891 + 1e-6);
    EXPECT_GT(rmsDb, -35.0);
    EXPECT_EQ(left, right);

    // Pitch before the slide, settled after it, and in between while it glides.
    const std::int64_t slideStart = std::int64_t(kSlideToStep) * kStepFrames;
    const double before = pitchHz(left, std::int64_t(kSlideFromStep) * kStepFrames + 1500, 3000);
    const double after = pitchHz(left, slideStart + 2 * kStepFrames, 4000);
    const double during = pitchHz(left, slideStart + 300, 700);
    const double from = noteHz(kPattern[kSlideFromStep].note);
    const double to = noteHz(kPattern[kSlideToStep].note);
    EXPECT_NEAR(before, from, from * 0.015);
    EXPECT_NEAR(after, to, to * 0.015);
    EXPECT_GT(during, from * 1.03);
    EXPECT_LT(during, to * 0.97);

    // After the last release and the tail the voice is asleep: exact zeros.
    for (std::int64_t i = total - kPatternBlock; i < total; ++i)
        ASSERT_EQ(left[i], 0.0f) << "frame " << i;
}
