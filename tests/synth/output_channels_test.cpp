// Which output channels block processing writes: channels 0 and 1 when they exist,
// never a null pointer and never a channel beyond the second.
#include "BlockScript.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

using synthtest::noteOnAt;

constexpr int kFrames = 512;
constexpr float kUntouched = -123.0f;

struct ChannelCase {
    std::string name;
    int numOutputs;
    bool haveArray;
    bool left, right, third; // which of the first three channel pointers are set
    bool writesLeft, writesRight;
};

void PrintTo(const ChannelCase& c, std::ostream* os) {
    *os << c.name;
}

class OutputChannels : public testing::TestWithParam<ChannelCase> {};

TEST_P(OutputChannels, WritesOnlyChannelsThatExist) {
    const ChannelCase& c = GetParam();
    synthtest::SynthRig rig;
    std::vector<float> bufs[3];
    float* ptrs[3] = {};
    const bool present[3] = {c.left, c.right, c.third};
    for (int ch = 0; ch < 3; ++ch) {
        bufs[ch].assign(kFrames, kUntouched);
        if (present[ch]) ptrs[ch] = bufs[ch].data();
    }
    const std::vector<mpc::EventRecord> events{noteOnAt(0, 45, 127)};
    mpc::ProcessContext ctx = rig.context(events, kFrames);
    ctx.outputs = c.haveArray ? ptrs : nullptr;
    ctx.numOutputs = c.numOutputs;

    rig.synth->processBlock(ctx);

    // The note is taken and the voice runs through the whole block whatever happens to
    // the audio, so the next block continues in time.
    const tarvex::SynthEngine& e = rig.synth->engine;
    EXPECT_EQ(e.notes.noteCount, 1);
    EXPECT_EQ(e.notes.noteStack[0], 45);
    EXPECT_FALSE(e.idle);
    EXPECT_EQ(e.envelopes.ampEnvSamples, kFrames);

    const bool writes[3] = {c.writesLeft, c.writesRight, false};
    for (int ch = 0; ch < 3; ++ch) {
        SCOPED_TRACE("channel " + std::to_string(ch));
        if (!writes[ch]) {
            for (float v : bufs[ch])
                ASSERT_EQ(v, kUntouched);
            continue;
        }
        float peak = 0.0f;
        for (float v : bufs[ch]) {
            ASSERT_TRUE(std::isfinite(v));
            ASSERT_NE(v, kUntouched);
            peak = std::max(peak, std::fabs(v));
        }
        EXPECT_GT(peak, 0.01f);
    }
    if (c.writesLeft && c.writesRight) {
        EXPECT_EQ(bufs[0], bufs[1]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, OutputChannels,
    testing::Values(ChannelCase{"Stereo", 2, true, true, true, false, true, true},
                    ChannelCase{"ThreeChannelsDeclared", 3, true, true, true, true, true, true},
                    ChannelCase{"Mono", 1, true, true, true, false, true, false},
                    ChannelCase{"LeftNull", 2, true, false, true, false, false, true},
                    ChannelCase{"RightNull", 2, true, true, false, false, true, false},
                    ChannelCase{"BothNull", 2, true, false, false, false, false, false},
                    ChannelCase{"NoChannelArray", 2, false, false, false, false, false, false},
                    ChannelCase{"NoOutputsDeclared", 0, true, true, true, false, false, false}),
    [](const auto& info) { return info.param.name; });

} // namespace

namespace {

// A block the host gives no channels for still passes in the voice's time: the block
// after it sounds exactly as it would have.
TEST(OutputChannels, BlockWithoutChannelsKeepsTheVoiceInTime) {
    synthtest::SynthRig heard, unheard;
    const std::vector<mpc::EventRecord> events{noteOnAt(30, 45, 127)};
    heard.run(events, kFrames);
    mpc::ProcessContext ctx = unheard.context(events, kFrames);
    ctx.outputs = nullptr;
    unheard.synth->processBlock(ctx);

    heard.run({}, kFrames);
    unheard.run({}, kFrames);

    for (int i = 0; i < kFrames; ++i)
        ASSERT_NEAR(unheard.left[i], heard.left[i], 1e-6f) << "sample " << i;
}

} // namespace
