// Driving an instance: requests, blocks of audio, state, closing; checked on the fake.
#include "FakePlugin.h"
#include "host/VstPlugin.h"
#include "support/AllocCounter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

using vsthost::HostOptions;
using vsthost::MidiEvents;
using vsthost::VstPlugin;

namespace {
// Each test starts and ends with the fake's default configuration, because the config applies to
// every instance created afterwards.
class Driving : public ::testing::Test {
  protected:
    void SetUp() override { fake::resetConfig(); }
    void TearDown() override { fake::resetConfig(); }

    // Builds the instance from the fake's entry function rather than from a file path.
    static VstPlugin make(const HostOptions& options = {}) {
        return VstPlugin(&fake::entry, "fake", options);
    }
    // The fake's record of this instance, found through the raw AEffect.
    static fake::Instance& state(VstPlugin& plugin) {
        return *fake::instanceOf(plugin.rawEffect());
    }
};
} // namespace

// resume sends mains off, the sample rate (in opt), the block size (in value), mains on and start
// process, in that order and nothing else. It also sets the sample rate the host reports in its
// time info.
TEST_F(Driving, ResumeSendsTheDawSequence) {
    VstPlugin plugin = make();
    plugin.resume(48000.0, 256);
    const auto& calls = state(plugin).calls;
    const std::int32_t expected[] = {effMainsChanged, effSetSampleRate, effSetBlockSize,
                                     effMainsChanged, effStartProcess};
    ASSERT_EQ(calls.size(), std::size(expected));
    for (std::size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(calls[i].opcode, expected[i]) << i;
    EXPECT_EQ(calls[0].value, 0);
    EXPECT_EQ(calls[1].opt, 48000.0f);
    EXPECT_EQ(calls[2].value, 256);
    EXPECT_EQ(calls[3].value, 1);
    EXPECT_EQ(plugin.host().timeInfo().sampleRate, 48000.0);
}

// Refused requests come back empty: parameterName(9) gives an empty string, while
// programNameIndexed and the channel properties give no value. canDo passes the plug-in's 1, -1 or
// 0 straight through, and parameterDisplay shows 0.42 as 42.
TEST_F(Driving, TextRequestsAndRecordFields) {
    VstPlugin plugin = make();
    EXPECT_EQ(plugin.effectName(), "Fake");
    EXPECT_EQ(plugin.vendorString(), "Fake Works");
    EXPECT_EQ(plugin.productString(), "Fake Product");
    EXPECT_EQ(plugin.vendorVersion(), 77);
    EXPECT_EQ(plugin.parameterName(2), "Param 2");
    EXPECT_EQ(plugin.parameterName(9), ""); // refused: nothing written
    plugin.setParameter(1, 0.42f);
    EXPECT_EQ(plugin.parameter(1), 0.42f);
    EXPECT_EQ(plugin.parameterDisplay(1), "42");
    EXPECT_EQ(plugin.canDo("fakeYes"), 1);
    EXPECT_EQ(plugin.canDo("fakeNo"), -1);
    EXPECT_EQ(plugin.canDo("somethingElse"), 0);
    EXPECT_EQ(plugin.programNames(),
              (std::vector<std::string>{fake::programName(0), fake::programName(1),
                                        fake::programName(2)}));
    EXPECT_FALSE(plugin.programNameIndexed(fake::kNumPrograms).has_value());
    const auto out1 = plugin.outputProperties(1);
    ASSERT_TRUE(out1.has_value());
    EXPECT_STREQ(out1->label, "Fake Out");
    EXPECT_FALSE(plugin.outputProperties(2).has_value());
    EXPECT_FALSE(plugin.inputProperties(0).has_value());
    EXPECT_EQ(plugin.numParameters(), 4);
    EXPECT_EQ(plugin.numPrograms(), fake::kNumPrograms);
    EXPECT_EQ(plugin.uniqueId(), vstFourCC('F', 'a', 'k', 'e'));
}

// The host owns one buffer of maxBlockFrames samples per output. Presetting them with -9 shows
// that process(100) writes frames 0 to 99 only. Channels outside 0 to numOutputs - 1 give an empty
// span.
TEST_F(Driving, ProcessFillsOwnedOutputsForTheGivenFrames) {
    VstPlugin plugin = make(HostOptions{.maxBlockFrames = 512});
    ASSERT_EQ(plugin.numOutputs(), 2);
    plugin.fillOutputs(-9.0f);
    ASSERT_TRUE(plugin.process(100));
    EXPECT_EQ(state(plugin).lastFrames, 100);
    EXPECT_TRUE(state(plugin).lastInputsNull); // the fake has no inputs
    for (int ch = 0; ch < 2; ++ch) {
        const auto out = plugin.output(ch);
        ASSERT_EQ(out.size(), 512u);
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(out[i], fake::sampleValue(ch, i)) << ch << "/" << i;
        EXPECT_EQ(out[100], -9.0f); // beyond the block: untouched
    }
    EXPECT_TRUE(plugin.output(2).empty());
    EXPECT_TRUE(plugin.output(-1).empty());
}

// A disabled output reaches the plug-in as a null pointer, so its buffer keeps the -9 fill;
// enabling it again lets the plug-in write to it.
TEST_F(Driving, DisabledOutputIsPassedAsNull) {
    VstPlugin plugin = make();
    plugin.fillOutputs(-9.0f);
    plugin.setOutputEnabled(1, false);
    plugin.process(16);
    EXPECT_FALSE(state(plugin).lastOutputNull[0]);
    EXPECT_TRUE(state(plugin).lastOutputNull[1]);
    EXPECT_EQ(plugin.output(1)[0], -9.0f);
    plugin.setOutputEnabled(1, true);
    plugin.process(16);
    EXPECT_FALSE(state(plugin).lastOutputNull[1]);
    EXPECT_EQ(plugin.output(1)[0], fake::sampleValue(1, 0));
}

// Any count up to maxBlockFrames, zero and negative included, is passed on as it is. Only a count
// above it, such as 65 over 64, makes process return false without calling the plug-in.
TEST_F(Driving, FrameCountsArePassedOnUnlessTooLarge) {
    VstPlugin plugin = make(HostOptions{.maxBlockFrames = 64});
    struct Case {
        std::int32_t frames;
        bool sent;
    };
    const Case cases[] = {{64, true}, {1, true}, {0, true}, {-5, true}, {65, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        const int blocksBefore = state(plugin).blocks;
        EXPECT_EQ(plugin.process(c.frames), c.sent);
        EXPECT_EQ(state(plugin).blocks, blocksBefore + (c.sent ? 1 : 0));
        if (c.sent) {
            EXPECT_EQ(state(plugin).lastFrames, c.frames);
        }
    }
    // A block that is too large sends neither its events nor the block.
    MidiEvents events;
    events.noteOn(0, 60, 100);
    EXPECT_FALSE(plugin.process(65, events));
    EXPECT_TRUE(state(plugin).events.empty());
}

TEST_F(Driving, InputsArePassedWhenThePluginHasThem) {
    // The count is set before make because it is read when the instance is created.
    fake::config().numInputs = 2;
    VstPlugin plugin = make();
    ASSERT_EQ(plugin.numInputs(), 2);
    plugin.input(0)[0] = 0.5f;
    // Input buffers are maxBlockFrames long and writable before the block; channel 2 lies past the
    // two inputs.
    EXPECT_EQ(plugin.input(0).size(), static_cast<std::size_t>(plugin.maxBlockFrames()));
    EXPECT_TRUE(plugin.input(2).empty());
    plugin.process(8);
    EXPECT_FALSE(state(plugin).lastInputsNull);
}

// getChunk copies out of the plug-in's buffer, which the fake rewrites on every request: its
// initial bytes 1 to 5 come back as 2 to 6, then as 3 to 7.
TEST_F(Driving, ChunkIsCopiedOutOfThePluginsBuffer) {
    VstPlugin plugin = make();
    const auto first = plugin.getChunk();
    EXPECT_EQ(first, (std::vector<std::uint8_t>{2, 3, 4, 5, 6}));
    const auto second = plugin.getChunk(true);
    // The plug-in rewrote its buffer; the first copy must not follow it.
    EXPECT_EQ(first, (std::vector<std::uint8_t>{2, 3, 4, 5, 6}));
    EXPECT_EQ(second, (std::vector<std::uint8_t>{3, 4, 5, 6, 7}));
    EXPECT_EQ(state(plugin).calls.back().index, 1); // program chunk asked for

    EXPECT_TRUE(plugin.setChunk(first));
    EXPECT_EQ(state(plugin).receivedChunk, first);
    EXPECT_EQ(state(plugin).receivedChunkIndex, 0);
    // An empty chunk still reaches the plug-in, which records index 1, but setChunk reports false.
    EXPECT_FALSE(plugin.setChunk(std::vector<std::uint8_t>{}, true));
    EXPECT_EQ(state(plugin).receivedChunkIndex, 1);
}

// After close, every request is answered with 0, false or empty, and setParameter does nothing. A
// second close and the destructor send no further effClose. Sending effClose raw through dispatch
// marks the instance closed in the same way, so its destructor does not close it again either.
TEST_F(Driving, CloseSendsEffCloseOnceAndThenAnswersNothing) {
    const int closes = fake::closeCount();
    const int live = fake::liveInstances();
    {
        VstPlugin plugin = make();
        EXPECT_EQ(fake::liveInstances(), live + 1);
        plugin.close();
        EXPECT_EQ(fake::closeCount(), closes + 1);
        EXPECT_FALSE(plugin.isOpen());
        EXPECT_EQ(plugin.dispatch(effGetVendorVersion), 0);
        EXPECT_EQ(plugin.parameter(0), 0.0f);
        plugin.setParameter(0, 1.0f);
        EXPECT_FALSE(plugin.process(16));
        EXPECT_TRUE(plugin.getChunk().empty());
        plugin.close();
    } // the destructor must not close again
    EXPECT_EQ(fake::closeCount(), closes + 1);
    EXPECT_EQ(fake::liveInstances(), live);

    {
        VstPlugin plugin = make();
        plugin.dispatch(effClose); // the raw request closes the same way
        EXPECT_FALSE(plugin.isOpen());
    }
    EXPECT_EQ(fake::closeCount(), closes + 2);
}

// A move hands over the effect together with the host: second's log holds first's echo of 0.3, its
// own 0.6 and the block report. Move assignment closes the effect third held before taking
// second's. At the end only third closes, so the moved-from objects send nothing.
TEST_F(Driving, MovedInstanceKeepsWorkingAndClosesOnce) {
    const int closes = fake::closeCount();
    {
        VstPlugin first = make();
        first.setParameter(0, 0.3f);
        VstPlugin second(std::move(first));
        EXPECT_FALSE(first.isOpen());
        second.setParameter(0, 0.6f);
        second.process(32);
        EXPECT_EQ(second.output(0)[31], fake::sampleValue(0, 31));
        ASSERT_EQ(second.host().automations().size(), 3u);
        EXPECT_EQ(second.host().automations()[1].value, 0.6f);

        VstPlugin third = make();
        third = std::move(second); // closes what third held
        EXPECT_EQ(fake::closeCount(), closes + 1);
        EXPECT_EQ(third.parameter(0), 0.6f);
    }
    EXPECT_EQ(fake::closeCount(), closes + 2);
}

// AllocationScope counts heap allocations until stop(). Once a first block has run, sending
// events, setting and reading a parameter, processing a block and advancing time must allocate
// nothing, and the cleared event list reuses its storage.
TEST_F(Driving, BlockPathAllocatesNothing) {
    VstPlugin plugin = make();
    plugin.resume(44100.0, 128);
    VstTimeInfo info{};
    info.tempo = 120.0;
    info.flags = kVstTempoValid;
    plugin.host().setTimeInfo(info);
    MidiEvents events;
    // Warm up once, so that nothing first-time is counted.
    events.noteOn(0, 60, 100);
    plugin.process(128, events);
    events.clear();

    testsupport::AllocationScope scope;
    for (int block = 0; block < 8; ++block) {
        events.clear();
        for (int i = 0; i < 5; ++i)
            events.noteOn(i * 10, static_cast<std::uint8_t>(60 + i), 100);
        plugin.sendEvents(events);
        plugin.setParameter(block % 4, 0.125f * block);
        (void)plugin.parameter(block % 4);
        plugin.process(128);
        plugin.host().advanceTime(128);
    }
    EXPECT_EQ(scope.stop(), 0);
    // the warm-up block report, then a parameter echo and a block report per block
    EXPECT_EQ(plugin.host().automations().size(), 1u + 8u * 2u);
}
