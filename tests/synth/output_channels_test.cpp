// Which output channels block processing writes: channels 0 and 1 when they exist,
// never a null pointer and never a channel beyond the second.
#include "BlockScript.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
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
    EXPECT_EQ(e.voice.notes.noteCount, 1);
    EXPECT_EQ(e.voice.notes.noteStack[0], 45);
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

namespace {

using synthtest::noteOffAt;

// The block wrapper leaves the outputs to the synth (it does not clear them first), so
// every frame of both channels must be written by the synth itself in every state:
// asleep, waking in the middle of a block, sounding, and falling asleep part way. The
// buffers are poisoned with NaN before each block; the split positions (1, 63, 64, 65)
// exercise the silence writer's wide steps and its remainder.
TEST(OutputChannels, EveryFrameIsWrittenThroughTheBlockWrapper) {
    struct Step {
        const char* name;
        int frames;
        std::vector<mpc::EventRecord> events;
        bool silent; // the whole block must be exact zeros
    };
    const std::vector<Step> steps = {
        {"asleep", 512, {}, true},
        {"asleep, odd length", 301, {}, true},
        {"woken at 65", 512, {noteOnAt(65, 45, 127)}, false},
        {"released at 1", 200, {noteOffAt(1, 45)}, false},
        {"fading", 4096, {}, false},
        {"asleep again", 64, {}, true},
        {"asleep, 63", 63, {}, true},
    };
    tarvex::Tarvex synth;
    synth.setSampleRate(44100.0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> left(4097), right(4097); // one past the longest block: the guard
    // The release fades for well over 4096 frames: "fading" repeats until the voice has
    // fallen asleep (within some block), at most 40 times.
    for (std::size_t k = 0, fades = 0; k < steps.size(); ++k) {
        const Step& s = steps[k];
        SCOPED_TRACE(s.name);
        std::fill(left.begin(), left.end(), nan);
        std::fill(right.begin(), right.end(), nan);
        for (const auto& e : s.events)
            synth.queueMidiEvent(e.offset, e.status, e.data1, e.data2);
        float* outputs[2] = {left.data(), right.data()};
        synth.runBlock(nullptr, outputs, s.frames);
        for (int i = 0; i < s.frames; ++i) {
            ASSERT_FALSE(std::isnan(left[i])) << "left " << i;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(left[i]), std::bit_cast<std::uint32_t>(right[i]))
                << "frame " << i;
            if (s.silent) {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(left[i]), 0u) << "frame " << i;
            }
        }
        EXPECT_TRUE(std::isnan(left[s.frames])) << "only the block's frames";
        if (std::string(s.name) == "fading" && !synth.engine.idle) {
            ASSERT_LT(++fades, 40u) << "the voice never fell asleep";
            --k;
        }
    }
}

} // namespace
