// Note decisions on the engine alone: which keys stay held, when a note slides, when it
// is accented, and when a short overlap is struck afresh instead of sliding.
#include "engine/SynthEngine.h"
#include "support/Keys.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Held = std::vector<std::pair<int, int>>; // (note, outstanding note-ons), oldest first

// The three kinds of script step: a key press, a key release, or rendering samples between events.
enum class Act { On, Off, Elapse };

// One scripted event; for Elapse the note is unused and value is a sample count, while for On it
// is the velocity.
struct Step {
    Act act;
    int note;
    int value; // velocity, or output samples for Elapse
};

// The default velocity 80 stays unaccented under the engine's default threshold, as
// SecondKeySlides expects, while 127 accents, as AccentedSlide expects.
Step on(int note, int velocity = 80) {
    return {Act::On, note, velocity};
}
Step off(int note) {
    return {Act::Off, note, 0};
}
// Renders samples between two events; the renderer counts them while a slide runs.
Step elapse(int samples) {
    return {Act::Elapse, 0, samples};
}

using testsupport::keys::A;
using testsupport::keys::B;
using testsupport::keys::C;

// Copies the first noteCount entries of the note stack, each with its outstanding hold count, so a
// case can check the whole stack in one equality; slots past noteCount are ignored.
Held heldOf(const tarvex::SynthEngine& e) {
    Held out;
    for (int i = 0; i < e.voice.notes.noteCount; ++i)
        out.emplace_back(e.voice.notes.noteStack[i], e.voice.notes.noteHolds[i]);
    return out;
}

// A fresh strike restarts the filter envelope at 1, which nothing else on this path
// does, so a value planted before each event shows whether the event struck a note.
struct Strike {
    // The oscillator pitch at the moment of the strike, cast to int.
    int note;
    // Taken from voice.accented right after the event.
    bool accent;
    bool operator==(const Strike&) const = default;
};

// Lets gtest print a Strike in failure messages, for example {40} or {57, accented}.
void PrintTo(const Strike& s, std::ostream* os) {
    *os << "{" << s.note << (s.accent ? ", accented}" : "}");
}

// Runs the script on one engine and returns only the events that struck a note. Slides, releases
// and renders record nothing.
std::vector<Strike> play(tarvex::SynthEngine& e, const std::vector<Step>& script) {
    std::vector<Strike> strikes;
    std::vector<float> scratch;
    for (const Step& s : script) {
        if (s.act == Act::Elapse) {
            // Renders mono into a reused buffer, because a null right channel writes only the
            // left.
            scratch.resize(s.value);
            e.render(scratch.data(), nullptr, s.value);
            continue;
        }
        // Planted before every key event. Since 0.5 is not 1, only a strike can leave exactly 1.0,
        // so the exact comparison below is sound.
        e.envelopes.filterEnv = 0.5;
        if (s.act == Act::On)
            e.noteOn(s.note, s.value);
        else
            e.noteOff(s.note);
        if (e.envelopes.filterEnv == 1.0) {
            // A struck note starts at its own pitch rather than gliding, and it opens the gate.
            EXPECT_EQ(e.osc.pitch, e.osc.targetPitch);
            EXPECT_TRUE(e.voice.gate);
            strikes.push_back({static_cast<int>(e.osc.pitch), e.voice.accented});
        }
    }
    return strikes;
}

// The expected state after a script. Aggregate order matters: name, script, held, strikes, gate,
// sliding, slides, accents, then the optional target, glideBack and rate.
struct StackCase {
    std::string name;
    std::vector<Step> script;
    Held held;
    std::vector<Strike> strikes;
    bool gate;
    bool sliding;
    // Compared as a difference from the value read before the script, so the counter's starting
    // value does not matter.
    int slides;  // slideCount increase
    int accents; // accentCount increase
    // Left empty, the target pitch goes unchecked, as in SameKeyTwiceReleasedOnce.
    std::optional<double> target = std::nullopt;
    // When true, releasing the newest key glides back to the older one; when false, the note ends,
    // as NewestReleasedEndsNote expects.
    bool glideBack = false;
    // The retrigger window is counted in samples at this rate, so the 48 kHz cases override it.
    double rateHz = 44100.0;
};

std::vector<StackCase> stackCases() {
    // Seventeen presses of notes 40 to 56, one more than the sixteen entries lastSixteen expects
    // the stack to keep.
    std::vector<Step> pressSeventeen;
    for (int n = 40; n <= 56; ++n)
        pressSeventeen.push_back(on(n));
    Held lastSixteen;
    for (int n = 41; n <= 56; ++n)
        lastSixteen.emplace_back(n, 1);
    std::vector<Step> seventeenThenFirstOff = pressSeventeen;
    seventeenThenFirstOff.push_back(off(40));
    // The first sixteen presses, 40 to 55, then 40 again. The expected stack moves 40 to the top
    // with two holds and drops no key.
    std::vector<Step> sixteenThenBottomAgain(pressSeventeen.begin(), pressSeventeen.end() - 1);
    sixteenThenBottomAgain.push_back(on(40));
    Held bottomOnTop;
    for (int n = 41; n <= 55; ++n)
        bottomOnTop.emplace_back(n, 1);
    bottomOnTop.emplace_back(40, 2);

    // The unaccented strike of the first key, which opens most scripts.
    const Strike a{A, false};
    // Retrigger window: int(rate x 5 ms), 220 samples at 44100 Hz and 240 at 48000 Hz.
    return {
        {"SecondKeySlides", {on(A), on(B)}, {{A, 1}, {B, 1}}, {a}, true, true, 1, 0, B},
        {"AccentedSlide", {on(A), on(B, 127)}, {{A, 1}, {B, 1}}, {a}, true, true, 1, 1, B},
        {"AccentedNoteThenPlainSlide",
         {on(A, 127), on(B)},
         {{A, 1}, {B, 1}},
         {{A, true}},
         true,
         true,
         1,
         1,
         B},
        {"TopKeyAgainOnlyAddsAHold",
         {on(A), on(B), on(B, 127)},
         {{A, 1}, {B, 2}},
         {a},
         true,
         true,
         1,
         0,
         B},
        {"HeldKeyMovesUpWithItsHolds",
         {on(A), on(A), on(B), on(A)},
         {{B, 1}, {A, 3}},
         {a},
         true,
         true,
         2,
         0,
         A},
        {"SameKeyTwiceReleasedOnce", {on(A), on(A), off(A)}, {{A, 1}}, {a}, true, false, 0, 0},
        {"SameKeyTwiceReleasedTwice", {on(A), on(A), off(A), off(A)}, {}, {a}, false, false, 0, 0},
        {"ReleaseOfKeyNotHeld", {on(A), on(B), off(C)}, {{A, 1}, {B, 1}}, {a}, true, true, 1, 0, B},
        {"NoteAbove127Ignored",
         {on(A), on(128, 127), on(255)},
         {{A, 1}},
         {a},
         true,
         false,
         0,
         0,
         A},
        {"NoteAbove127IgnoredWhenNothingHeld", {on(200, 127)}, {}, {}, false, false, 0, 0},
        {"NewestReleasedGlidesBack",
         {on(A), on(B), off(B)},
         {{A, 1}},
         {a},
         true,
         false,
         1,
         0,
         A,
         true},
        {"NewestReleasedEndsNote", {on(A), on(B), off(B)}, {}, {a}, false, false, 1, 0, B, false},
        {"OlderReleaseAfterEndedNoteChangesNothing",
         {on(A), on(B), off(B), off(A)},
         {},
         {a},
         false,
         false,
         1,
         0,
         B,
         false},
        {"OlderReleaseAtWindowEdgeCancelsSlide44k",
         {on(A), on(B), elapse(220), off(A)},
         {{B, 1}},
         {a, {B, false}},
         true,
         false,
         1,
         0,
         B},
        {"OlderReleaseOutsideWindowKeepsSliding44k",
         {on(A), on(B), elapse(221), off(A)},
         {{B, 1}},
         {a},
         true,
         true,
         1,
         0,
         B},
        {"OlderReleaseAtWindowEdgeCancelsSlide48k",
         {on(A), on(B), elapse(240), off(A)},
         {{B, 1}},
         {a, {B, false}},
         true,
         false,
         1,
         0,
         B,
         false,
         48000.0},
        {"OlderReleaseOutsideWindowKeepsSliding48k",
         {on(A), on(B), elapse(241), off(A)},
         {{B, 1}},
         {a},
         true,
         true,
         1,
         0,
         B,
         false,
         48000.0},
        {"SlideCancelStrikesWithTheSlidesAccentCountedOnce",
         {on(A), on(B, 127), elapse(10), off(A)},
         {{B, 1}},
         {a, {B, true}},
         true,
         false,
         1,
         1,
         B},
        {"ThreeKeysOldestReleasedNoRetrigger",
         {on(A), on(B), on(C), elapse(44), off(A)},
         {{B, 1}, {C, 1}},
         {a},
         true,
         true,
         2,
         0,
         C},
        {"SeventeenthKeyForgetsTheFirst",
         pressSeventeen,
         lastSixteen,
         {{40, false}},
         true,
         true,
         16,
         0,
         56},
        {"ForgottenKeyReleaseChangesNothing",
         seventeenThenFirstOff,
         lastSixteen,
         {{40, false}},
         true,
         true,
         16,
         0,
         56},
        {"BottomKeyAgainOnFullStackDropsNothing",
         sixteenThenBottomAgain,
         bottomOnTop,
         {{40, false}},
         true,
         true,
         16,
         0,
         40},
    };
}

// Names each parameterised run after its case in gtest output.
void PrintTo(const StackCase& c, std::ostream* os) {
    *os << c.name;
}

class NoteStack : public testing::TestWithParam<StackCase> {};

// Each case gets a fresh engine, configured before any event so the rate and glide-back mode apply
// from the first note.
TEST_P(NoteStack, ScriptLeavesExpectedState) {
    const StackCase& c = GetParam();
    tarvex::SynthEngine e;
    // Must come before play: at 44100 Hz the window edge is 220 samples, and at 48000 Hz it is
    // 240.
    e.setSampleRate(c.rateHz);
    e.voice.glideBack = c.glideBack;
    const int slidesBefore = e.voice.slideCount;
    const int accentsBefore = e.voice.accentCount;

    const std::vector<Strike> strikes = play(e, c.script);

    EXPECT_EQ(heldOf(e), c.held);
    EXPECT_EQ(strikes, c.strikes);
    EXPECT_EQ(e.voice.gate, c.gate);
    EXPECT_EQ(e.voice.sliding, c.sliding);
    EXPECT_EQ(e.voice.slideCount - slidesBefore, c.slides);
    EXPECT_EQ(e.voice.accentCount - accentsBefore, c.accents);
    // Only cases that give a target check where the pitch is heading.
    if (c.target) {
        EXPECT_EQ(e.osc.targetPitch, *c.target);
    }
}

// The case name becomes the test name, so each name must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Scripts, NoteStack, testing::ValuesIn(stackCases()),
                         [](const auto& info) { return info.param.name; });

// Each threshold is paired with a velocity equal to it (accents) and one just below it (does not),
// so a velocity at or above the threshold accents; 100 against 0 stays plain.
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
    e.voice.accentThreshold = c.threshold;
    // Two distinct release coefficients, so the value left in releaseCoef shows which branch the
    // second note's accent decision took.
    e.envelopes.releaseCoefNormal = 0.25;
    e.envelopes.releaseCoefAccent = 0.75;

    // A fresh strike counts one accent only when accented.
    e.noteOn(A, c.velocity);
    EXPECT_EQ(e.voice.accentCount, c.accent ? 1 : 0);

    // With A still held, B slides. The accent count rises a second time and slideAccent mirrors
    // the slid note's decision.
    e.noteOn(B, c.velocity);
    EXPECT_EQ(e.voice.accentCount, c.accent ? 2 : 0);
    EXPECT_EQ(e.voice.accented, c.accent);
    EXPECT_EQ(e.voice.slideAccent, c.accent);
    EXPECT_EQ(e.envelopes.releaseCoef, c.accent ? 0.75 : 0.25);
}

INSTANTIATE_TEST_SUITE_P(Thresholds, AccentDecision,
                         testing::Values(AccentCase{100, 100, true}, AccentCase{100, 99, false},
                                         AccentCase{64, 64, true}, AccentCase{64, 63, false},
                                         AccentCase{127, 127, true}, AccentCase{127, 126, false},
                                         AccentCase{1, 1, true}, AccentCase{100, 0, false}));

// A slide changes only where the pitch is heading: nothing is struck again.
TEST(NoteSlide, KeepsPitchAndEnvelopesRunning) {
    tarvex::SynthEngine e;
    e.noteOn(A, 127);
    // From here on, each value planted differs from what a strike would set, so any restart of
    // pitch or envelopes would show.
    e.osc.pitch = A + 0.25;
    e.envelopes.filterEnv = 0.4;
    e.envelopes.ampEnv = 0.6;
    e.envelopes.ampEnvSamples = 1234;
    e.envelopes.accentEnv = 0.3;
    e.envelopes.punchEnv1 = 0.2;
    e.envelopes.punchEnv2 = 0.1;
    e.envelopes.sweepCharge = 0.7;
    e.envelopes.attackRamp = 0.9;
    // Nonzero so that the reset to 0 on the slide is observable.
    e.voice.slideSamples = 99;

    // Pressed while A is held, so this is a slide and not a strike.
    e.noteOn(B, 127);

    EXPECT_EQ(e.osc.pitch, A + 0.25);
    EXPECT_EQ(e.osc.targetPitch, B);
    EXPECT_EQ(e.envelopes.filterEnv, 0.4);
    EXPECT_EQ(e.envelopes.ampEnv, 0.6);
    EXPECT_EQ(e.envelopes.ampEnvSamples, 1234);
    EXPECT_EQ(e.envelopes.accentEnv, 0.3);
    EXPECT_EQ(e.envelopes.punchEnv1, 0.2);
    EXPECT_EQ(e.envelopes.punchEnv2, 0.1);
    EXPECT_EQ(e.envelopes.sweepCharge, 0.7);
    EXPECT_EQ(e.envelopes.attackRamp, 0.9);
    EXPECT_EQ(e.voice.slideSamples, 0); // the retrigger window starts with the slide
    EXPECT_TRUE(e.voice.sliding);
    EXPECT_TRUE(e.voice.gate);
}

// Glide back does not strike the older key again either.
TEST(NoteSlide, GlideBackKeepsPitchAndEnvelopes) {
    tarvex::SynthEngine e;
    // Without this, releasing B would end the note instead of gliding back to A.
    e.voice.glideBack = true;
    e.noteOn(A, 80);
    e.noteOn(B, 80);
    e.voice.slideSamples = 1000;
    // A pitch between the notes, which would be lost if the release snapped or restruck the pitch.
    e.osc.pitch = B - 0.5;
    e.envelopes.filterEnv = 0.4;
    e.envelopes.ampEnv = 0.6;

    e.noteOff(B);

    EXPECT_EQ(e.osc.pitch, B - 0.5);
    EXPECT_EQ(e.osc.targetPitch, A);
    EXPECT_EQ(e.envelopes.filterEnv, 0.4);
    EXPECT_EQ(e.envelopes.ampEnv, 0.6);
    EXPECT_TRUE(e.voice.gate);
}

// Hold counts are not capped: a key pressed many times needs as many releases.
TEST(NoteStackHolds, ManyPressesNeedAsManyReleases) {
    tarvex::SynthEngine e;
    // A thousand presses of one key make a single stack entry whose hold count keeps rising.
    constexpr int kPresses = 1000;
    for (int i = 0; i < kPresses; ++i)
        e.noteOn(A, 80);
    for (int i = 0; i < kPresses - 1; ++i)
        e.noteOff(A);
    // After 999 releases, exactly one hold remains and the key stays on the stack.
    EXPECT_EQ(heldOf(e), (Held{{A, 1}}));
    e.noteOff(A);
    // The final release empties the stack and closes the gate.
    EXPECT_EQ(e.voice.notes.noteCount, 0);
    EXPECT_FALSE(e.voice.gate);
}

} // namespace
