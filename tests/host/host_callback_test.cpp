// The host's answers to the plug-in: version, time information, automation log.
#include "FakePlugin.h"
#include "host/HostCallback.h"
#include "host/VstPlugin.h"

#include <gtest/gtest.h>

using vsthost::HostCallback;
using vsthost::HostOptions;
using vsthost::VstPlugin;

namespace {
// The static callback takes no host argument: the ActiveScope makes host the one it answers from
// until the scope ends, so the request must be made inside it.
std::intptr_t ask(HostCallback& host, std::int32_t opcode, std::int32_t index = 0,
                  std::intptr_t value = 0, float opt = 0.0f) {
    HostCallback::ActiveScope scope(host);
    return HostCallback::callback(nullptr, opcode, index, value, nullptr, opt);
}

// A playing transport in 3/4 at 48 kHz with tempo, quarter-note position and time signature all
// marked valid; tests that need other flags overwrite info.flags afterwards.
VstTimeInfo playingAt(double tempo, double ppq) {
    VstTimeInfo info{};
    info.sampleRate = 48000.0;
    info.tempo = tempo;
    info.ppqPos = ppq;
    info.timeSigNumerator = 3;
    info.timeSigDenominator = 4;
    info.flags = kVstTransportPlaying | kVstTempoValid | kVstPpqPosValid | kVstTimeSigValid;
    return info;
}
} // namespace

TEST(HostCallback, AnswersVersionAndZeroForEverythingElse) {
    HostCallback host;
    host.setVstVersion(2400);
    EXPECT_EQ(ask(host, audioMasterVersion), 2400);
    host.setVstVersion(0);
    EXPECT_EQ(ask(host, audioMasterVersion), 0);
    // Requests this host does not implement, including nonsense opcodes.
    for (std::int32_t opcode : {2, 6, 13, 23, 32, 42, 43, 44, 100, -1}) {
        SCOPED_TRACE(opcode);
        // Every unimplemented opcode gets 0, whatever the index, value and opt.
        EXPECT_EQ(ask(host, opcode, 1, 1, 0.5f), 0);
    }
    // Requests are counted per opcode whether they were answered or not: two version requests
    // above, and one for opcode 6.
    EXPECT_EQ(host.requestCount(audioMasterVersion), 2);
    EXPECT_EQ(host.requestCount(6), 1);
    EXPECT_EQ(host.requestCount(100), 2); // the two out-of-table opcodes together
    host.clearRequests();
    EXPECT_EQ(host.requestCount(audioMasterVersion), 0);
}

// Without an ActiveScope the callback never reaches configured: the version comes back as
// kDefaultVstVersion rather than its 0, time is refused although configured holds time info, and
// nothing is counted on it.
TEST(HostCallback, RequestOutsideAnyCallGetsDefaultAnswers) {
    HostCallback configured;
    configured.setVstVersion(0);
    configured.setTimeInfo(playingAt(128.0, 0.0));
    // No scope is active: the configured host must not answer.
    EXPECT_EQ(HostCallback::callback(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f),
              HostCallback::kDefaultVstVersion);
    EXPECT_EQ(HostCallback::callback(nullptr, audioMasterGetTime, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(configured.requestCount(audioMasterVersion), 0);
}

// Scopes behave as a stack: b shadows a while it lives, and leaving it restores a rather than the
// default answers.
TEST(HostCallback, ScopesNestAndRestore) {
    HostCallback outer, inner;
    outer.setVstVersion(1000);
    inner.setVstVersion(2000);
    HostCallback::ActiveScope a(outer);
    {
        HostCallback::ActiveScope b(inner);
        EXPECT_EQ(HostCallback::callback(nullptr, audioMasterVersion, 0, 0, nullptr, 0), 2000);
    }
    EXPECT_EQ(HostCallback::callback(nullptr, audioMasterVersion, 0, 0, nullptr, 0), 1000);
}

TEST(HostCallback, TimeInfoIsAnsweredOnlyWhenSet) {
    HostCallback host;
    // With no time info the answer is 0, yet the flags the plug-in asked with, passed as value,
    // are still recorded.
    EXPECT_EQ(ask(host, audioMasterGetTime, 0, 0x3E00), 0);
    EXPECT_EQ(host.lastTimeRequestFlags(), 0x3E00);

    host.setTimeInfo(playingAt(128.0, 2.5));
    // The answer is the address of the host's VstTimeInfo, cast to the callback's integer return
    // type.
    const auto answer = ask(host, audioMasterGetTime, 0, 0x200);
    ASSERT_NE(answer, 0);
    const auto* info = reinterpret_cast<const VstTimeInfo*>(answer);
    EXPECT_EQ(info->tempo, 128.0);
    EXPECT_EQ(info->ppqPos, 2.5);
    EXPECT_EQ(info->timeSigNumerator, 3);
    EXPECT_EQ(info->flags & kVstTransportPlaying, kVstTransportPlaying);
    EXPECT_EQ(host.lastTimeRequestFlags(), 0x200);

    host.clearTimeInfo();
    EXPECT_EQ(ask(host, audioMasterGetTime), 0);
}

// samplePos moves by the frame count. ppqPos moves by frames / sampleRate * tempo / 60, and only
// when tempo and position are both valid. Zero or negative counts move neither. Example: 12000
// frames at 48 kHz is 0.25 s, which at 90 bpm is 0.375 quarter notes.
TEST(HostCallback, AdvanceTimeMovesSamplesAndQuarterNotes) {
    struct Case {
        double tempo;
        std::int32_t flags;
        std::int32_t frames;
        double expectedPpq;
    };
    // 48000 frames at 48 kHz is one second: 2 quarter notes at 120 bpm.
    const int both = kVstTempoValid | kVstPpqPosValid;
    const Case cases[] = {
        {120.0, both, 48000, 1.0 + 2.0},
        {90.0, both, 12000, 1.0 + 0.375},
        {120.0, kVstTempoValid, 48000, 1.0},  // position not valid: left alone
        {120.0, kVstPpqPosValid, 48000, 1.0}, // tempo not valid: left alone
        {120.0, both, 0, 1.0},
        {120.0, both, -64, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.tempo << " bpm, flags " << c.flags << ", " << c.frames << " frames");
        HostCallback host;
        VstTimeInfo info = playingAt(c.tempo, 1.0);
        info.samplePos = 100.0;
        info.flags = c.flags;
        host.setTimeInfo(info);
        host.advanceTime(c.frames);
        EXPECT_DOUBLE_EQ(host.timeInfo().ppqPos, c.expectedPpq);
        EXPECT_EQ(host.timeInfo().samplePos, 100.0 + (c.frames > 0 ? c.frames : 0));
    }
}

// A capacity of 3 keeps the first three requests in order and counts {16, 1.0} as dropped.
// Clearing resets both the log and the drop count, and recording then resumes.
TEST(HostCallback, AutomationLogKeepsOrderAndDropsBeyondCapacity) {
    HostCallback host(3);
    const vsthost::AutomationEvent sent[] = {{15, 1.0f}, {20, 0.0f}, {15, 0.0f}, {16, 1.0f}};
    for (const auto& e : sent)
        EXPECT_EQ(ask(host, audioMasterAutomate, e.index, 0, e.value), 0);
    ASSERT_EQ(host.automations().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(host.automations()[i].index, sent[i].index);
        EXPECT_EQ(host.automations()[i].value, sent[i].value);
    }
    EXPECT_EQ(host.droppedAutomations(), 1u);
    host.clearAutomations();
    EXPECT_TRUE(host.automations().empty());
    EXPECT_EQ(host.droppedAutomations(), 0u);
    ask(host, audioMasterAutomate, 7, 0, 0.25f);
    ASSERT_EQ(host.automations().size(), 1u);
    EXPECT_EQ(host.automations()[0].index, 7);
}

// Each VstPlugin has its own HostCallback. The fake echoes setParameter back as an automation with
// the same index and value, then reports each block as index 3 with frames / 1000, so 64 frames
// give 0.064. Only b has time info, so only b's fake saw it.
TEST(HostCallback, EachInstanceTalksToItsOwnHost) {
    fake::resetConfig();
    VstPlugin a(&fake::entry, "a");
    VstPlugin b(&fake::entry, "b");
    VstTimeInfo info = playingAt(140.0, 0.0);
    b.host().setTimeInfo(info);

    a.setParameter(1, 0.25f);
    b.setParameter(2, 0.75f);
    a.process(64);
    b.process(32);

    ASSERT_EQ(a.host().automations().size(), 2u);
    EXPECT_EQ(a.host().automations()[0].index, 1);
    EXPECT_EQ(a.host().automations()[0].value, 0.25f);
    EXPECT_EQ(a.host().automations()[1].index, 3); // the fake's block report
    EXPECT_FLOAT_EQ(a.host().automations()[1].value, 0.064f);
    ASSERT_EQ(b.host().automations().size(), 2u);
    EXPECT_EQ(b.host().automations()[0].index, 2);
    EXPECT_FLOAT_EQ(b.host().automations()[1].value, 0.032f);

    EXPECT_FALSE(fake::instanceOf(a.rawEffect())->sawTimeInfo);
    ASSERT_TRUE(fake::instanceOf(b.rawEffect())->sawTimeInfo);
    EXPECT_EQ(fake::instanceOf(b.rawEffect())->timeSeen.tempo, 140.0);
    EXPECT_EQ(b.host().lastTimeRequestFlags(), 0x3E00);
}
