// Note decisions on the engine alone: which keys stay held, when a note slides, when it
// is accented, and when a short overlap is struck afresh instead of sliding.
#include "synth/Tarvex.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Held = std::vector<std::pair<int, int>>; // (note, outstanding note-ons), oldest first

// Only On and Off call the engine; Elapse changes nothing unless a slide is in progress.
enum class Act { On, Off, Elapse };

struct Step {
    Act act;
    int note;
    int value; // velocity, or output samples for Elapse
};

// With the engine defaults these scripts run on, velocity 80 is expected to stay unaccented and
// 127 to accent, as the accent counts in stackCases show.
Step on(int note, int velocity = 80) {
    return {Act::On, note, velocity};
}
Step off(int note) {
    return {Act::Off, note, 0};
}
// Output samples rendered between two events: the renderer counts them while sliding.
Step elapse(int samples) {
    return {Act::Elapse, 0, samples};
}

// Three keys in rising order, so each later key lands above the earlier ones on the stack.
constexpr int A = 45, B = 48, C = 50;

// Reads the first noteCount entries of the two parallel arrays, so a single EXPECT_EQ checks both
// the stack order and each key's outstanding holds.
Held heldOf(const tarvex::SynthEngine& e) {
    Held out;
    for (int i = 0; i < e.noteCount; ++i)
        out.emplace_back(e.noteStack[i], e.noteHolds[i]);
    return out;
}

// Steps run strictly in script order. Elapse adds its samples to slideSamples only while sliding,
// so a script can put a release exactly at, or one sample past, the retrigger window without
// rendering any audio.
void play(tarvex::SynthEngine& e, const std::vector<Step>& script) {
    for (const Step& s : script) {
        switch (s.act) {
        case Act::On:
            e.noteOn(s.note, s.value);
            break;
        case Act::Off:
            e.noteOff(s.note);
            break;
        case Act::Elapse:
            if (e.sliding) e.slideSamples += s.value;
            break;
        }
    }
}

// Members are listed in aggregate order, and stackCases relies on it. An empty gate or target
// means that value is not checked. glideBack and windowSamples are written into the engine before
// the script runs; when they are left out they default to off and 220 samples.
struct StackCase {
    std::string name;
    std::vector<Step> script;
    Held held;
    bool sliding;
    int slides;  // slideCount increase
    int accents; // accentCount increase
    std::optional<bool> gate;
    std::optional<double> target;
    bool glideBack = false;
    int windowSamples = 220;
};

// Keys 40 to 56 are seventeen presses. The expected stacks show that only sixteen are kept, so the
// first key, 40, is dropped. If 40 is pressed again while 41 to 55 are held, it is already on the
// stack, so it moves to the top with 2 holds and nothing is dropped.
std::vector<StackCase> stackCases() {
    std::vector<Step> pressSeventeen;
    for (int n = 40; n <= 56; ++n)
        pressSeventeen.push_back(on(n));
    Held lastSixteen;
    for (int n = 41; n <= 56; ++n)
        lastSixteen.emplace_back(n, 1);
    std::vector<Step> seventeenThenFirstOff = pressSeventeen;
    seventeenThenFirstOff.push_back(off(40));
    std::vector<Step> sixteenThenBottomAgain(pressSeventeen.begin(), pressSeventeen.end() - 1);
    sixteenThenBottomAgain.push_back(on(40));
    Held bottomOnTop;
    for (int n = 41; n <= 55; ++n)
        bottomOnTop.emplace_back(n, 1);
    bottomOnTop.emplace_back(40, 2);

    // Worked window edge with 220: the release of A after exactly 220 elapsed samples cancels the
    // slide, leaving B alone and sliding false. After 221 samples, A's release only removes A and
    // B keeps sliding. In HeldKeyMovesUpWithItsHolds, A is pressed twice, then B slides over it,
    // then A again slides back over B. That gives two slides, with A on top carrying 3 holds.
    return {
        {"SecondKeySlides", {on(A), on(B)}, {{A, 1}, {B, 1}}, true, 1, 0, true, B},
        {"AccentedSlide", {on(A), on(B, 127)}, {{A, 1}, {B, 1}}, true, 1, 1, true, B},
        {"TopKeyAgainOnlyAddsAHold",
         {on(A), on(B), on(B, 127)},
         {{A, 1}, {B, 2}},
         true,
         1,
         0,
         true,
         B},
        {"HeldKeyMovesUpWithItsHolds",
         {on(A), on(A), on(B), on(A)},
         {{B, 1}, {A, 3}},
         true,
         2,
         0,
         true,
         A},
        {"SameKeyTwiceReleasedOnce", {on(A), on(A), off(A)}, {{A, 1}}, false, 0, 0, {}, {}},
        {"SameKeyTwiceReleasedTwice", {on(A), on(A), off(A), off(A)}, {}, false, 0, 0, false, {}},
        {"ReleaseOfKeyNotHeld", {on(A), on(B), off(C)}, {{A, 1}, {B, 1}}, true, 1, 0, true, B},
        {"NoteAbove127Ignored", {on(A), on(128, 127), on(255)}, {{A, 1}}, false, 0, 0, {}, {}},
        {"NoteAbove127IgnoredWhenNothingHeld", {on(200, 127)}, {}, false, 0, 0, false, {}},
        {"NewestReleasedGlidesBack", {on(A), on(B), off(B)}, {{A, 1}}, false, 1, 0, true, A, true},
        {"NewestReleasedEndsNote", {on(A), on(B), off(B)}, {}, false, 1, 0, false, B, false},
        {"OlderReleaseAfterEndedNoteChangesNothing",
         {on(A), on(B), off(B), off(A)},
         {},
         false,
         1,
         0,
         false,
         B,
         false},
        {"OlderReleaseAtWindowEdgeCancelsSlide220",
         {on(A), on(B), elapse(220), off(A)},
         {{B, 1}},
         false,
         1,
         0,
         true,
         {},
         false,
         220},
        {"OlderReleaseOutsideWindowKeepsSliding220",
         {on(A), on(B), elapse(221), off(A)},
         {{B, 1}},
         true,
         1,
         0,
         true,
         B,
         false,
         220},
        {"OlderReleaseAtWindowEdgeCancelsSlide240",
         {on(A), on(B), elapse(240), off(A)},
         {{B, 1}},
         false,
         1,
         0,
         true,
         {},
         false,
         240},
        {"OlderReleaseOutsideWindowKeepsSliding240",
         {on(A), on(B), elapse(241), off(A)},
         {{B, 1}},
         true,
         1,
         0,
         true,
         B,
         false,
         240},
        {"SlideCancelCountsTheAccentOnce",
         {on(A), on(B, 127), elapse(10), off(A)},
         {{B, 1}},
         false,
         1,
         1,
         true,
         {}},
        {"ThreeKeysOldestReleasedNoRetrigger",
         {on(A), on(B), on(C), elapse(44), off(A)},
         {{B, 1}, {C, 1}},
         true,
         2,
         0,
         true,
         C},
        {"SeventeenthKeyForgetsTheFirst", pressSeventeen, lastSixteen, true, 16, 0, true, 56},
        {"ForgottenKeyReleaseChangesNothing", seventeenThenFirstOff, lastSixteen, true, 16, 0, true,
         56},
        {"BottomKeyAgainOnFullStackDropsNothing", sixteenThenBottomAgain, bottomOnTop, true, 16, 0,
         true, 40},
    };
}

void PrintTo(const StackCase& c, std::ostream* os) {
    *os << c.name;
}

class NoteStack : public testing::TestWithParam<StackCase> {};

// The counters are read before the script and only their increase is compared, so the test does
// not depend on their starting values.
TEST_P(NoteStack, ScriptLeavesExpectedState) {
    const StackCase& c = GetParam();
    tarvex::SynthEngine e;
    e.glideBack = c.glideBack;
    e.slideRetriggerSamples = c.windowSamples;
    const int slidesBefore = e.slideCount;
    const int accentsBefore = e.accentCount;

    play(e, c.script);

    EXPECT_EQ(heldOf(e), c.held);
    EXPECT_EQ(e.sliding, c.sliding);
    EXPECT_EQ(e.slideCount - slidesBefore, c.slides);
    EXPECT_EQ(e.accentCount - accentsBefore, c.accents);
    // Only the optional expectations that a case sets are checked.
    if (c.gate) {
        EXPECT_EQ(e.gate, *c.gate);
    }
    if (c.target) {
        EXPECT_EQ(e.targetPitch, *c.target);
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, NoteStack, testing::ValuesIn(stackCases()),
                         [](const auto& info) { return info.param.name; });

struct AccentCase {
    int threshold;
    int velocity;
    bool accent;
};

void PrintTo(const AccentCase& c, std::ostream* os) {
    *os << "threshold " << c.threshold << ", velocity " << c.velocity;
}

class AccentDecision : public testing::TestWithParam<AccentCase> {};

// The same rule decides a fresh note and a slid one.
TEST_P(AccentDecision, VelocityAtThresholdAccents) {
    const AccentCase& c = GetParam();
    tarvex::SynthEngine e;
    e.accentThreshold = c.threshold;
    e.releaseCoefNormal = 0.25;
    e.releaseCoefAccent = 0.75;

    // A fresh note, since nothing is held yet.
    e.noteOn(A, c.velocity);
    EXPECT_EQ(e.accentCount, c.accent ? 1 : 0);

    // B slides over the held A, and it must pass or fail the same threshold test.
    e.noteOn(B, c.velocity);
    EXPECT_EQ(e.accentCount, c.accent ? 2 : 0);
    EXPECT_EQ(e.accented, c.accent);
    EXPECT_EQ(e.slideAccent, c.accent);
    EXPECT_EQ(e.releaseCoef, c.accent ? 0.75 : 0.25);
}

// Each threshold is paired with a velocity equal to it and one just below it, so velocity >=
// threshold accents. Velocity 0 against threshold 100 stays unaccented.
INSTANTIATE_TEST_SUITE_P(Thresholds, AccentDecision,
                         testing::Values(AccentCase{100, 100, true}, AccentCase{100, 99, false},
                                         AccentCase{64, 64, true}, AccentCase{64, 63, false},
                                         AccentCase{127, 127, true}, AccentCase{127, 126, false},
                                         AccentCase{1, 1, true}, AccentCase{100, 0, false}));

// A slide changes only where the pitch is heading: nothing is struck again.
TEST(NoteSlide, KeepsPitchAndEnvelopesRunning) {
    // Each envelope and ramp gets a distinct marker value after the first note. The slide to B
    // must leave every marker as it was and only retarget the pitch.
    tarvex::SynthEngine e;
    e.noteOn(A, 127);
    e.pitch = A + 0.25;
    e.filterEnv = 0.4;
    e.ampEnv = 0.6;
    e.ampEnvSamples = 1234;
    e.accentEnv = 0.3;
    e.punchEnv1 = 0.2;
    e.punchEnv2 = 0.1;
    e.sweepCharge = 0.7;
    e.attackRamp = 0.9;
    e.slideSamples = 99;

    e.noteOn(B, 127);

    EXPECT_EQ(e.pitch, A + 0.25);
    EXPECT_EQ(e.targetPitch, B);
    EXPECT_EQ(e.filterEnv, 0.4);
    EXPECT_EQ(e.ampEnv, 0.6);
    EXPECT_EQ(e.ampEnvSamples, 1234);
    EXPECT_EQ(e.accentEnv, 0.3);
    EXPECT_EQ(e.punchEnv1, 0.2);
    EXPECT_EQ(e.punchEnv2, 0.1);
    EXPECT_EQ(e.sweepCharge, 0.7);
    EXPECT_EQ(e.attackRamp, 0.9);
    EXPECT_EQ(e.slideSamples, 0); // the retrigger window starts with the slide
    EXPECT_TRUE(e.sliding);
    EXPECT_TRUE(e.gate);
}

// Glide back does not strike the older key again either.
TEST(NoteSlide, GlideBackKeepsPitchAndEnvelopes) {
    // Glide back is switched on before the keys, so releasing the newest key B hands the note back
    // to A instead of ending it.
    tarvex::SynthEngine e;
    e.glideBack = true;
    e.noteOn(A, 80);
    e.noteOn(B, 80);
    e.slideSamples = 1000;
    e.pitch = B - 0.5;
    e.filterEnv = 0.4;
    e.ampEnv = 0.6;

    // The pitch and the envelopes are compared with the markers set just before this release.
    e.noteOff(B);

    EXPECT_EQ(e.pitch, B - 0.5);
    EXPECT_EQ(e.targetPitch, A);
    EXPECT_EQ(e.filterEnv, 0.4);
    EXPECT_EQ(e.ampEnv, 0.6);
    EXPECT_TRUE(e.gate);
}

// Hold counts are not capped: a key pressed many times needs as many releases.
TEST(NoteStackHolds, ManyPressesNeedAsManyReleases) {
    // A thousand presses of one key stay on a single stack entry whose hold count keeps rising.
    // 999 releases bring it down to 1, and the last release empties the stack and drops the gate.
    tarvex::SynthEngine e;
    constexpr int kPresses = 1000;
    for (int i = 0; i < kPresses; ++i)
        e.noteOn(A, 80);
    for (int i = 0; i < kPresses - 1; ++i)
        e.noteOff(A);
    EXPECT_EQ(heldOf(e), (Held{{A, 1}}));
    e.noteOff(A);
    EXPECT_EQ(e.noteCount, 0);
    EXPECT_FALSE(e.gate);
}

} // namespace
