// The accent and slide lights and the theme announcement, as the host sees them: the
// stored parameter values after each block and the automate requests it receives.
#include "BlockScript.h"
#include "support/AllocCounter.h"
#include "support/Keys.h"

#include <gtest/gtest.h>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

using synthtest::AutomateCall;
using synthtest::controllerAt;
using synthtest::noteOffAt;
using synthtest::noteOnAt;
using tarvex::kParamAccentLight;
using tarvex::kParamSlideLight;
using tarvex::kParamTheme;
using Events = std::vector<mpc::EventRecord>;

using testsupport::keys::A;
using testsupport::keys::B;
constexpr int kLoud = 127; // above the default accent threshold
constexpr int kSoft = 80;

class Indicators : public testing::Test {
  protected:
    void SetUp() override { rig.connect(log); }

    void setRate(double rateHz, int frames) {
        rig.synth->setSampleRate(rateHz);
        rig.synth->prepare(rateHz, frames);
    }

    float light(int index) const { return rig.synth->getParameterNormalized(index); }

    // Light value after each of count blocks; events go into the first one.
    std::vector<float> lightAfterBlocks(int index, const Events& first, int count, int frames) {
        std::vector<float> values;
        for (int b = 0; b < count; ++b) {
            rig.run(b == 0 ? first : Events{}, frames);
            values.push_back(light(index));
        }
        return values;
    }

    synthtest::HostLog log;
    synthtest::SynthRig rig;
};

// Lit blocks, counted from the block with the note: the light goes off at the end of
// the first later block by which the blocks since add up to int(rate x 0.09) or more.
struct HoldCase {
    double rateHz;
    int frames;
    int litBlocks;
};

void PrintTo(const HoldCase& c, std::ostream* os) {
    *os << c.rateHz << " Hz, " << c.frames << " frames";
}

class LightHold : public Indicators, public testing::WithParamInterface<HoldCase> {};

TEST_P(LightHold, AccentLightHeldForHoldTimeWithTwoNotifications) {
    const HoldCase& c = GetParam();
    setRate(c.rateHz, c.frames);

    const std::vector<float> values =
        lightAfterBlocks(kParamAccentLight, {noteOnAt(0, A, kLoud)}, c.litBlocks + 4, c.frames);

    for (int b = 0; b < static_cast<int>(values.size()); ++b) {
        SCOPED_TRACE("block " + std::to_string(b));
        EXPECT_EQ(values[b], b < c.litBlocks ? 1.0f : 0.0f);
    }
    const std::vector<AutomateCall> calls = log.callsFor(kParamAccentLight);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].value, 1.0f);
    EXPECT_EQ(calls[1].value, 0.0f);
    EXPECT_TRUE(log.callsFor(kParamSlideLight).empty());
    EXPECT_EQ(light(kParamSlideLight), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Rates, LightHold,
                         testing::Values(HoldCase{44100, 512, 8},  // 7 x 512 < 3969 <= 8 x 512
                                         HoldCase{48000, 512, 9},  // 8 x 512 < 4320 <= 9 x 512
                                         HoldCase{44100, 441, 9},  // 9 x 441 == 3969 exactly
                                         HoldCase{44100, 3969, 1}, // one block is the hold
                                         HoldCase{44100, 8192, 1}));

// A second accent while the light is on restarts the hold without a new notification.
TEST_F(Indicators, SecondAccentRestartsHold) {
    constexpr int kFrames = 512;
    std::vector<float> values;
    for (int b = 0; b < 16; ++b) {
        Events events;
        if (b == 0) events = {noteOnAt(0, A, kLoud)};
        if (b == 4) events = {noteOnAt(100, B, kLoud)}; // about 50 ms later
        rig.run(events, kFrames);
        values.push_back(light(kParamAccentLight));
    }
    for (int b = 0; b < 16; ++b) {
        SCOPED_TRACE("block " + std::to_string(b));
        EXPECT_EQ(values[b], b < 4 + 8 ? 1.0f : 0.0f);
    }
    EXPECT_EQ(log.callsFor(kParamAccentLight).size(), 2u);
}

// Only a change of the counters matters, also where they wrap around.
TEST_F(Indicators, CountersLightAcrossTheirWrap) {
    rig.synth->engine.voice.accentCount = std::numeric_limits<std::int32_t>::max();
    rig.synth->engine.voice.slideCount = std::numeric_limits<std::int32_t>::max();
    rig.synth->lastAccentCount = rig.synth->engine.voice.accentCount;
    rig.synth->lastSlideCount = rig.synth->engine.voice.slideCount;

    rig.run({noteOnAt(0, A, kLoud), noteOnAt(10, B, kLoud)}, 512);

    EXPECT_NE(rig.synth->engine.voice.accentCount, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(light(kParamAccentLight), 1.0f);
    EXPECT_EQ(light(kParamSlideLight), 1.0f);
}

struct WhichLight {
    std::string name;
    Events block; // after a soft, held A in the block before
    bool accent;
    bool slide;
};

void PrintTo(const WhichLight& c, std::ostream* os) {
    *os << c.name;
}

class LightChoice : public Indicators, public testing::WithParamInterface<WhichLight> {};

TEST_P(LightChoice, EachNoteLightsItsOwnLights) {
    const WhichLight& c = GetParam();
    rig.run({noteOnAt(0, A, kSoft)}, 512);
    ASSERT_EQ(light(kParamAccentLight), 0.0f);
    ASSERT_EQ(light(kParamSlideLight), 0.0f);

    rig.run(c.block, 512);

    EXPECT_EQ(light(kParamAccentLight), c.accent ? 1.0f : 0.0f);
    EXPECT_EQ(light(kParamSlideLight), c.slide ? 1.0f : 0.0f);
    EXPECT_EQ(log.callsFor(kParamAccentLight).size(), c.accent ? 1u : 0u);
    EXPECT_EQ(log.callsFor(kParamSlideLight).size(), c.slide ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Notes, LightChoice,
    testing::Values(
        WhichLight{"SoftSlide", {noteOnAt(10, B, kSoft)}, false, true},
        WhichLight{"AccentedSlide", {noteOnAt(10, B, kLoud)}, true, true},
        WhichLight{"RepeatedTopKey", {noteOnAt(10, A, kLoud)}, false, false},
        WhichLight{"AccentedFreshNote", {noteOffAt(0, A), noteOnAt(10, B, kLoud)}, true, false}),
    [](const auto& info) { return info.param.name; });

// A slide cancelled by the older key's release within the window is still a slide that
// began. Events past the first 256 are not looked ahead, so the slide does begin here.
TEST_F(Indicators, CancelledSlideStillLightsSlideLight) {
    rig.run({noteOnAt(0, A, kSoft)}, 512);
    Events block(256, controllerAt(0, 1, 64));
    block.push_back(noteOnAt(100, B, kSoft));
    block.push_back(noteOffAt(150, A));

    rig.run(block, 512);

    EXPECT_FALSE(rig.synth->engine.voice.sliding);
    ASSERT_EQ(rig.synth->engine.voice.notes.noteCount, 1);
    EXPECT_EQ(rig.synth->engine.voice.notes.noteStack[0], B);
    EXPECT_EQ(light(kParamSlideLight), 1.0f);
    EXPECT_EQ(log.callsFor(kParamSlideLight).size(), 1u);
}

// A reset lights nothing new; a light that was on restarts its full hold.
TEST_F(Indicators, ResetReArmsALitLight) {
    constexpr int kFrames = 512;
    rig.run({noteOnAt(0, A, kLoud)}, kFrames);
    rig.run({}, kFrames);
    rig.run({}, kFrames);
    rig.synth->reset();

    std::vector<float> values;
    for (int b = 0; b < 12; ++b) {
        rig.run({}, kFrames);
        values.push_back(light(kParamAccentLight));
    }
    for (int b = 0; b < 12; ++b) {
        SCOPED_TRACE("block after reset " + std::to_string(b));
        EXPECT_EQ(values[b], b < 7 ? 1.0f : 0.0f); // 7 x 512 < 3969 <= 8 x 512
    }
    EXPECT_EQ(log.callsFor(kParamAccentLight).size(), 2u);
    EXPECT_TRUE(log.callsFor(kParamSlideLight).empty());
}

TEST_F(Indicators, ResetWithLightsOffSendsOnlyTheTheme) {
    rig.run({}, 512);
    rig.run({}, 512);
    rig.synth->reset();
    rig.run({}, 512);

    EXPECT_TRUE(log.callsFor(kParamAccentLight).empty());
    EXPECT_TRUE(log.callsFor(kParamSlideLight).empty());
    EXPECT_EQ(log.callsFor(kParamTheme).size(), 2u);
}

class HostSetLight : public Indicators, public testing::WithParamInterface<int> {};

// The lights are outputs: a value the host writes is turned back at the next block.
TEST_P(HostSetLight, IsTurnedBackOffWithNotification) {
    const int index = GetParam();
    rig.run({}, 512);
    rig.synth->setParameterNormalized(index, 1.0f);

    rig.run({}, 512);

    EXPECT_EQ(light(index), 0.0f);
    const std::vector<AutomateCall> calls = log.callsFor(index);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].value, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Lights, HostSetLight,
                         testing::Values(int{kParamAccentLight}, int{kParamSlideLight}));

TEST_F(Indicators, ThemeAnnouncedFirstOnChangeAndAfterReset) {
    rig.run({}, 512);
    rig.run({}, 512);
    ASSERT_EQ(log.callsFor(kParamTheme).size(), 1u);
    EXPECT_EQ(log.callsFor(kParamTheme)[0].value, light(kParamTheme));

    rig.synth->setParameterNormalized(kParamTheme, 1.0f);
    rig.run({}, 512);
    rig.run({}, 512);
    ASSERT_EQ(log.callsFor(kParamTheme).size(), 2u);
    EXPECT_EQ(log.callsFor(kParamTheme)[1].value, 1.0f);

    rig.synth->reset();
    rig.run({}, 512);
    ASSERT_EQ(log.callsFor(kParamTheme).size(), 3u);
    EXPECT_EQ(log.callsFor(kParamTheme)[2].value, 1.0f);
    EXPECT_EQ(rig.synth->lastTheme, 1);
}

// The values are kept for the host to read even when there is no host to tell.
TEST_F(Indicators, WithoutHostLinkValuesAreStoredButNobodyIsTold) {
    rig.synth->attachHost(nullptr);
    rig.synth->setParameterNormalized(kParamTheme, 1.0f);

    rig.run({noteOnAt(0, A, kLoud)}, 512);
    rig.run({noteOnAt(0, B, kSoft)}, 512);

    EXPECT_EQ(light(kParamAccentLight), 1.0f);
    EXPECT_EQ(light(kParamSlideLight), 1.0f);
    EXPECT_EQ(rig.synth->lastTheme, 1);
    EXPECT_TRUE(log.calls.empty());
}

// Block processing stays off the heap, lights, notifications and look-ahead included.
TEST_F(Indicators, ProcessBlockDoesNotAllocate) {
    // A fresh accent, a look-ahead release, a pedal, a slide back to A, its end.
    Events busy{noteOnAt(0, A, kLoud),     noteOnAt(40, B, kSoft),  noteOffAt(41, A),
                controllerAt(60, 64, 127), noteOnAt(100, A, kLoud), noteOffAt(300, A),
                noteOffAt(400, B),         controllerAt(450, 123)};
    Events crowded(300, controllerAt(0, 1, 64));
    crowded.push_back(noteOnAt(10, A, kLoud));
    mpc::ProcessContext first = rig.context(busy, 512, true);
    mpc::ProcessContext second = rig.context(crowded, 512, false);
    mpc::ProcessContext quiet = rig.context({}, 512, false);

    testsupport::AllocationScope scope;
    rig.synth->processBlock(first);
    rig.synth->processBlock(second);
    for (int b = 0; b < 10; ++b)
        rig.synth->processBlock(quiet);
    EXPECT_EQ(scope.stop(), 0);
    // Both lights went on and off and the theme was announced: every notifying path ran.
    EXPECT_EQ(log.callsFor(kParamAccentLight).size(), 2u);
    EXPECT_EQ(log.callsFor(kParamSlideLight).size(), 2u);
    EXPECT_EQ(log.callsFor(kParamTheme).size(), 1u);
}

} // namespace
