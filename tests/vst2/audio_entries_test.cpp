// The effect record's audio entries as a VST host drives them: its event lists into the
// core's queue, the time query and the automate request through the host callback, a
// failed block delivered as silence, and the absence of heap traffic. The block
// wrapper's own behaviour is tested on the core (tests/framework).
#include "Vst2TestKit.h"
#include "support/AllocCounter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>

using namespace fwtest;

namespace {

class AudioEntriesTest : public Vst2Test {};

// Runs one block with null inputs into a zeroed stereo buffer of `frames` frames, so every output
// sample the entry writes replaces a 0.0f.
template <class P> void runBlock(Instance<P>& instance, std::int32_t frames) {
    AudioBuffers out(2, frames, 0.0f);
    instance.process(nullptr, out.channels(), frames);
}

// `list.get()` rebuilds the host list on each call, so the list must not change between building
// it and this dispatch. The entry answers 1 for every list the tests give it, including lists it
// queues nothing from.
template <class P> void queue(Instance<P>& instance, EventList& list) {
    ASSERT_EQ(instance.dispatch(effProcessEvents, 0, 0, list.get()), 1);
}

// ---- The host's event lists ----

TEST_F(AudioEntriesTest, QueueHoldsAtMost1024EventsAcrossRequests) {
    struct Case {
        const char* name;
        std::vector<int> listSizes;
    };
    const Case cases[] = {{"one list of 1025", {1025}},
                          {"lists of 1000 and 30", {1000, 30}},
                          {"a full queue, then more", {1024, 5}}};
    // Event `sent` carries its own index: low 7 bits in data1 and the rest in data2. For example,
    // 1000 gives data1 104 and data2 7, since 7 * 128 + 104 = 1000. The cases overflow the queue
    // three ways: within one list, partway through a second list, and with a second list that
    // arrives at a full queue.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh instance per case, so each case starts with an empty queue.
        Instance<> instance;
        int sent = 0;
        for (int size : c.listSizes) {
            EventList list;
            for (int i = 0; i < size; ++i, ++sent) {
                list.midi(0, 0x90, static_cast<std::uint8_t>(sent & 0x7F),
                          static_cast<std::uint8_t>(sent >> 7));
            }
            queue(instance, list);
        }
        runBlock(instance, 64);
        const auto events = instance.plugin().events();
        ASSERT_EQ(events.size(), static_cast<std::size_t>(mpc::kMaxEvents));
        // The first 1024 in arrival order (all offsets equal), the rest dropped.
        for (int i = 0; i < mpc::kMaxEvents; ++i) {
            ASSERT_EQ(events[i].data1 | (events[i].data2 << 7), i) << "event " << i;
        }
    }
}

TEST_F(AudioEntriesTest, OnlyMidiEventsAreQueued) {
    Instance<> instance;
    EventList list;
    // Two sysex entries and a null pointer are mixed in. Only the two MIDI events must come
    // through, in order, with their delta frames kept as offsets (3 for the note-off).
    list.midi(1, 0x90, 1, 1).sysex(2).nullEntry().midi(3, 0x80, 2, 0).sysex(0);
    queue(instance, list);
    runBlock(instance, 64);
    const auto events = instance.plugin().events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].data1, 1);
    EXPECT_EQ(events[1].data1, 2);
    EXPECT_EQ(events[1].offset, 3);

    // Lists that hold nothing to queue.
    EventList empty;
    queue(instance, empty);
    EXPECT_EQ(instance.dispatch(effProcessEvents, 0, 0, nullptr), 1);
    EventList negative;
    VstEvents* negativeCount = negative.midi(0, 0x90, 9, 9).get();
    negativeCount->numEvents = -3;
    EXPECT_EQ(instance.dispatch(effProcessEvents, 0, 0, negativeCount), 1);
    EXPECT_EQ(instance.plugin().numInEvents, 0);
}

TEST_F(AudioEntriesTest, EmptyBlockDoesNothingAndEventsWait) {
    Instance<> instance;
    auto& p = instance.plugin();
    p.resetRequested.store(true);
    EventList list;
    list.midi(7, 0x90, 1, 1);
    queue(instance, list);
    // Zero, negative and most-negative frame counts must leave the 3.0f buffer untouched. They
    // must not call into the plug-in, not ask the host for time, keep the queued event, and leave
    // the reset request pending.
    for (std::int32_t frames : {0, -1, INT32_MIN}) {
        AudioBuffers out(2, 8, 3.0f);
        instance.process(nullptr, out.channels(), frames);
        EXPECT_TRUE(out.allEqual(0, 3.0f));
    }
    EXPECT_EQ(p.calls(), "");
    EXPECT_EQ(host.timeRequests, 0);
    EXPECT_EQ(p.numInEvents, 1);
    EXPECT_TRUE(p.resetRequested.load());

    // The first real block then picks all of that up: the waiting event arrives with its offset 7
    // intact.
    runBlock(instance, 16);
    EXPECT_EQ(p.calls(), "PRB");
    ASSERT_EQ(p.context.numEvents, 1);
    EXPECT_EQ(p.seenEvents[0].offset, 7);
}

// ---- Time information ----

TEST_F(AudioEntriesTest, TimeIsRequestedWithTheWantedFlags) {
    Instance<> instance;
    runBlock(instance, 32);
    EXPECT_EQ(host.timeRequests, 1);
    EXPECT_EQ(host.timeEffect, instance.effect());
    EXPECT_EQ(host.timeIndex, 0);
    // Index 0, and the exact flag mask the entry asks the host for.
    EXPECT_EQ(host.timeValue, 0x3E00);
}

// Every field differs from the defaults the context falls back to (tempo 120, 4/4, zero
// positions), so a field copied without its flag shows up in the comparison.
VstTimeInfo timeInfo(std::int32_t flags) {
    VstTimeInfo info{};
    info.samplePos = 88200.0;
    info.sampleRate = 44100.0;
    info.ppqPos = 7.5;
    info.tempo = 128.0;
    info.barStartPos = 4.0;
    info.cycleStartPos = 8.0;
    info.cycleEndPos = 16.0;
    info.timeSigNumerator = 3;
    info.timeSigDenominator = 8;
    info.flags = flags;
    return info;
}

struct TimeCase {
    const char* name;
    bool callback;
    bool answer;
    std::int32_t flags;
    // `callback` false creates the instance with a null host callback. `answer` false makes the
    // host return a null time pointer.
    mpc::ProcessContext expected; // only the time fields are compared
};

// Arguments run in field order: the six flags first, then the positions, then the time signature.
mpc::ProcessContext expectTime(std::uint8_t has, std::uint8_t playing, std::uint8_t recording,
                               std::uint8_t cycle, std::uint8_t tempoValid, std::uint8_t ppqValid,
                               double tempo, double ppq, double bar, double cycleStart,
                               double cycleEnd, double samplePos, std::int32_t num,
                               std::int32_t den) {
    mpc::ProcessContext c;
    c.hasTimeInfo = has;
    c.transportPlaying = playing;
    c.transportRecording = recording;
    c.cycleActive = cycle;
    c.tempoValid = tempoValid;
    c.ppqPosValid = ppqValid;
    c.tempo = tempo;
    c.ppqPos = ppq;
    c.barStartPos = bar;
    c.cycleStartPos = cycleStart;
    c.cycleEndPos = cycleEnd;
    c.samplePos = samplePos;
    c.timeSigNumerator = num;
    c.timeSigDenominator = den;
    return c;
}

TEST_F(AudioEntriesTest, TimeFieldsComeFromTheHostOnlyWhereItsFlagsSaySo) {
    const mpc::ProcessContext defaults = expectTime(0, 0, 0, 0, 0, 0, 120, 0, 0, 0, 0, 0, 4, 4);
    const std::int32_t all = kVstTransportPlaying | kVstTransportRecording |
                             kVstTransportCycleActive | kVstPpqPosValid | kVstTempoValid |
                             kVstBarsValid | kVstCyclePosValid | kVstTimeSigValid;
    // The sample position is copied whenever the host answers, even with no flags (88200 in
    // "answer without flags"). Tempo, ppq, bar start, cycle bounds and time signature each need
    // their own flag.
    const TimeCase cases[] = {
        {"no host callback", false, false, 0, defaults},
        {"host answers null", true, false, 0, defaults},
        {"playing at tempo 128", true, true, kVstTransportPlaying | kVstTempoValid,
         expectTime(1, 1, 0, 0, 1, 0, 128, 0, 0, 0, 0, 88200, 4, 4)},
        {"answer without flags", true, true, 0,
         expectTime(1, 0, 0, 0, 0, 0, 120, 0, 0, 0, 0, 88200, 4, 4)},
        {"recording, cycle and bars", true, true,
         kVstTransportRecording | kVstTransportCycleActive | kVstCyclePosValid | kVstBarsValid,
         expectTime(1, 0, 1, 1, 0, 0, 120, 0, 4, 8, 16, 88200, 4, 4)},
        {"everything", true, true, all,
         expectTime(1, 1, 1, 1, 1, 1, 128, 7.5, 4, 8, 16, 88200, 3, 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture resets the host only once per test, so each case resets it again and counts
        // its own time requests.
        host = ScriptedHost{};
        const VstTimeInfo info = timeInfo(c.flags);
        // `info` lives only for this iteration. The pointer is read during `runBlock` and not
        // after it.
        host.timeInfo = c.answer ? &info : nullptr;
        Instance<> instance(c.callback ? &hostCallback : nullptr);
        runBlock(instance, 32);
        const mpc::ProcessContext& got = instance.plugin().context;
        const mpc::ProcessContext& want = c.expected;
        EXPECT_EQ(host.timeRequests, c.callback ? 1 : 0);
        expectTimeFields(got, want);
    }
}

// ---- Parameters the plug-in writes itself ----

TEST_F(AudioEntriesTest, OutputParameterReportsBecomeAutomateRequests) {
    struct Case {
        const char* name;
        bool callback;
        int requests;
    };
    // Without a callback, the plug-in's report is dropped rather than forwarded.
    const Case cases[] = {{"with a host callback", true, 1}, {"without one", false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host = ScriptedHost{};
        Instance<> instance(c.callback ? &hostCallback : nullptr);
        auto& p = instance.plugin();
        // Parameter 1 is set to 0.75 before the block. The block's report of index 1 must reach
        // the host as an automate request carrying that same value, and no other unhandled
        // request.
        p.pushParameter(descriptor(mpc::ParamKind::Continuous, "a", 0, 1));
        p.pushParameter(descriptor(mpc::ParamKind::Continuous, "light", 0, 4));
        instance.setParameter(1, 0.75f);
        p.reportInBlock = 1;
        runBlock(instance, 32);
        EXPECT_EQ(host.automateRequests, c.requests);
        if (c.requests == 0) continue;
        EXPECT_EQ(host.automateEffect, instance.effect());
        EXPECT_EQ(host.automateIndex, 1);
        EXPECT_EQ(host.automateValue, 0.75f);
        EXPECT_EQ(host.otherRequests, 0);
    }
}

// ---- Failures inside the block ----

TEST_F(AudioEntriesTest, ExceptionsStayInsideAndLeaveASilentBlock) {
    // For each fault, the block must not throw. The 5.0f buffers end up silent, the queued event
    // is consumed rather than left for the next block, and denormals are not left flushed.
    for (const auto& c : kBlockFaultCases) {
        SCOPED_TRACE(c.name);
        Instance<> instance;
        auto& p = instance.plugin();
        p.resetRequested.store(true);
        p.fault = c.fault;
        EventList list;
        list.midi(0, 0x90, 60, 100);
        queue(instance, list);
        AudioBuffers out(2, 32, 5.0f);
        EXPECT_NO_THROW(instance.process(nullptr, out.channels(), 32));
        EXPECT_TRUE(out.allEqual(0, 0.0f));
        EXPECT_TRUE(out.allEqual(1, 0.0f));
        EXPECT_EQ(p.numInEvents, 0);
        EXPECT_NE(denormalProduct(), 0.0f) << "floating-point mode restored";

        // After clearing the fault, the next block shows what calls the instance makes on
        // recovery, as each case expects.
        p.fault = Fault::None;
        runBlock(instance, 32);
        EXPECT_EQ(p.calls(), c.callsAfterRecovery);
    }
}

// ---- Parameter entries without an object ----

TEST_F(AudioEntriesTest, EntriesOfARecordWithoutObjectDoNothing) {
    // A zeroed record has a null object. Together with a null record pointer, this shows that set
    // is ignored, get returns 0.0f, and processing leaves the 2.0f outputs as they were.
    AEffect orphan;
    std::memset(&orphan, 0, sizeof(orphan));
    AudioBuffers out(2, 8, 2.0f);
    for (AEffect* effect : {&orphan, static_cast<AEffect*>(nullptr)}) {
        mpc::vstSetParameter(effect, 0, 0.5f);
        EXPECT_EQ(mpc::vstGetParameter(effect, 0), 0.0f);
        mpc::vstProcessReplacing(effect, nullptr, out.channels(), 8);
    }
    EXPECT_TRUE(out.allEqual(0, 2.0f));
}

// ---- Real-time safety ----

TEST_F(AudioEntriesTest, QueueingAndProcessingNeverTouchTheHeap) {
    Instance<> instance;
    VstTimeInfo info = timeInfo(kVstTransportPlaying | kVstTempoValid | kVstPpqPosValid);
    host.timeInfo = &info;
    EventList list;
    // 2200 entries, half of them sysex. Delta frames run from 600 down to -99, partly outside the
    // 512-frame block, and the MIDI count alone exceeds the 1024-event queue.
    for (int i = 0; i < 1100; ++i)
        list.midi(600 - i % 700, 0x90, 60, 100).sysex(3);
    // The list storage is built before the allocation scope opens, so only the entry points' own
    // heap use is counted.
    VstEvents* events = list.get();
    AudioBuffers out(2, 512, 1.0f);
    instance.plugin().resetRequested.store(true);

    testsupport::AllocationScope heap;
    instance.dispatch(effProcessEvents, 0, 0, events);
    instance.process(nullptr, out.channels(), 512); // first block: prepare and reset too
    // The first block drained the queue, so the second list fills it to the cap again.
    instance.dispatch(effProcessEvents, 0, 0, events);
    instance.process(nullptr, out.channels(), 1024 / 2);
    EXPECT_EQ(heap.stop(), 0);
    EXPECT_EQ(instance.plugin().calls(), "PRBB");
    // Only the capped 1024 MIDI events reach the last block. The sysex entries and the overflow
    // are dropped without allocating.
    EXPECT_EQ(instance.plugin().context.numEvents, mpc::kMaxEvents);
}

} // namespace
