// The block wrapper as a host drives it: preparation and resets, the event queue and
// its ordering, time information, output clearing, flush-to-zero, failures and the
// absence of heap traffic.
#include "Vst2TestKit.h"
#include "framework/FloatingPointMode.h"
#include "support/AllocCounter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>

using namespace fwtest;

namespace {

class ProcessWrapperTest : public Vst2Test {};

// A fresh zero-filled stereo output per call and a null input array, which instruments accept.
template <class P> void runBlock(Instance<P>& instance, std::int32_t frames) {
    AudioBuffers out(2, frames, 0.0f);
    instance.process(nullptr, out.channels(), frames);
}

// Every accepted event list answers 1, whatever it contains.
template <class P> void queue(Instance<P>& instance, EventList& list) {
    ASSERT_EQ(instance.dispatch(effProcessEvents, 0, 0, list.get()), 1);
}

// ---- Preparation and resets ----

TEST_F(ProcessWrapperTest, FirstBlockPreparesThenRenders) {
    // Only 64 frames are rendered, yet prepare receives the default block size of 128 at the
    // default rate of 44100.
    Instance<> instance;
    auto& p = instance.plugin();
    runBlock(instance, 64);
    runBlock(instance, 64);
    EXPECT_EQ(p.calls(), "PBB");
    EXPECT_EQ(p.preparedRate, 44100.0);
    EXPECT_EQ(p.preparedBlockSize, 128);
    EXPECT_TRUE(p.isPrepared());
}

TEST_F(ProcessWrapperTest, PrepareGetsTheAnnouncedBlockSizeAndBlockSizeOnlyGrows) {
    struct Case {
        const char* name;
        bool announce;
        std::intptr_t announced;
        std::int32_t frames;
        std::int32_t preparedWith, blockSizeAfter;
    };
    // With no announcement, prepare gets the default 128 and a 1024-frame block then grows the
    // size to 1024. 512 then 100 frames keeps 512 because the size never shrinks. An announced 0
    // or negative value is ignored, so prepare takes the block's own 300 frames.
    const Case cases[] = {
        {"default, smaller block", false, 0, 64, 128, 128},
        {"default, larger block", false, 0, 1024, 128, 1024},
        {"512 then 1024 frames", true, 512, 1024, 512, 1024},
        {"512 then 100 frames", true, 512, 100, 512, 512},
        {"0 then 300 frames", true, 0, 300, 300, 300},
        {"negative then 300 frames", true, -5, 300, 300, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Instance<> instance;
        auto& p = instance.plugin();
        // Announced through effSetBlockSize in the index-value slot, before any block runs.
        if (c.announce) instance.dispatch(effSetBlockSize, 0, c.announced);
        runBlock(instance, c.frames);
        EXPECT_EQ(p.preparedBlockSize, c.preparedWith);
        EXPECT_EQ(p.getBlockSize(), c.blockSizeAfter);
        EXPECT_EQ(p.context.numFrames, c.frames);
        runBlock(instance, c.frames); // growth alone does not prepare again
        EXPECT_EQ(p.prepareCalls, 1);
    }
}

TEST_F(ProcessWrapperTest, PendingResetRequestsGiveOneResetBeforeTheBlock) {
    Instance<> instance;
    auto& p = instance.plugin();
    runBlock(instance, 32);
    // A program change and a state load, both before the next block.
    p.resetRequested.store(true, std::memory_order_release);
    p.resetRequested.store(true, std::memory_order_release);
    runBlock(instance, 32);
    runBlock(instance, 32);
    EXPECT_EQ(p.calls(), "PBRBB");
    // Taking the reset clears the flag.
    EXPECT_FALSE(p.resetRequested.load());
}

// ---- The event queue ----

TEST_F(ProcessWrapperTest, EventsAreSortedStablyByOffset) {
    Instance<> instance;
    EventList list;
    // Arrival order with offsets: id 1 at 5, id 2 at 0, id 3 at 5, id 4 at 3. A stable sort gives
    // 2, 4, 1, 3, so the two events at offset 5 keep arrival order.
    list.midi(5, 0x90, 1, 100).midi(0, 0x90, 2, 100).midi(5, 0x80, 3, 0).midi(3, 0xB0, 4, 7);
    queue(instance, list);
    runBlock(instance, 64);
    const auto events = instance.plugin().events();
    ASSERT_EQ(events.size(), 4u);
    const std::int32_t offsets[] = {0, 3, 5, 5};
    const std::uint8_t ids[] = {2, 4, 1, 3};
    const std::uint8_t statuses[] = {0x90, 0xB0, 0x90, 0x80};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].offset, offsets[i]);
        EXPECT_EQ(events[i].data1, ids[i]);
        EXPECT_EQ(events[i].status, statuses[i]);
    }
    EXPECT_EQ(events[0].data2, 100);
    EXPECT_EQ(events[1].data2, 7);
}

// Against an independent reference: a stable sort of the arrival order, then offsets
// past the block on its last frame.
TEST_F(ProcessWrapperTest, ManyEventsMatchAStableSortWithClampedOffsets) {
    // A fixed seed makes every run see the same 700 events.
    std::mt19937 random(20240611);
    // One frame forces every offset to 0. The other sizes mix offsets inside the block with
    // offsets past it.
    for (std::int32_t frames : {1, 17, 256, 512}) {
        SCOPED_TRACE(frames);
        Instance<> instance;
        EventList list;
        std::vector<mpc::EventRecord> expected;
        for (int i = 0; i < 700; ++i) {
            // Deltas run from -20 to frames + 40, so some are negative and some land past the
            // block's end.
            const std::int32_t delta =
                std::uniform_int_distribution<std::int32_t>(-20, frames + 40)(random);
            // data1 is the low byte of i and data2 is i >> 8 (0..2 for 700 events), so each event
            // can be told apart.
            const auto id = static_cast<std::uint8_t>(i);
            const auto status = static_cast<std::uint8_t>(0x90 | (i % 16));
            list.midi(delta, status, id, static_cast<std::uint8_t>(i >> 8));
            // Negative deltas become 0 when queued, before sorting. This mirrors the wrapper.
            expected.push_back({std::max(delta, 0), status, id, static_cast<std::uint8_t>(i >> 8)});
        }
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return a.offset < b.offset; });
        // Clamping to the last frame comes after the stable sort, so late events keep their sorted
        // order on that frame.
        for (auto& e : expected)
            e.offset = std::min(e.offset, frames - 1);

        queue(instance, list);
        runBlock(instance, frames);
        const auto events = instance.plugin().events();
        // 700 stays under the 1024 limit, so nothing is dropped.
        ASSERT_EQ(events.size(), expected.size());
        for (std::size_t i = 0; i < events.size(); ++i) {
            ASSERT_EQ(events[i].offset, expected[i].offset) << "event " << i;
            ASSERT_EQ(events[i].data1, expected[i].data1) << "event " << i;
            ASSERT_EQ(events[i].data2, expected[i].data2) << "event " << i;
            ASSERT_EQ(events[i].status, expected[i].status) << "event " << i;
        }
    }
}

TEST_F(ProcessWrapperTest, OffsetsAreKeptInsideTheBlock) {
    Instance<> instance;
    EventList list;
    list.midi(600, 0x90, 1, 1).midi(-7, 0x90, 2, 1).midi(511, 0x90, 3, 1).midi(512, 0x90, 4, 1);
    queue(instance, list);
    // inEvents[1] is the second arrival, delta -7, already stored as 0 before any block runs.
    EXPECT_EQ(instance.plugin().inEvents[1].offset, 0); // negative deltas queue as 0
    runBlock(instance, 512);
    const auto events = instance.plugin().events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].offset, 0);
    EXPECT_EQ(events[0].data1, 2);
    // 600, 511 and 512 all land on the last frame, in their sorted order 511, 512, 600.
    for (std::size_t i = 1; i < 4; ++i)
        EXPECT_EQ(events[i].offset, 511);
    EXPECT_EQ(events[1].data1, 3);
    EXPECT_EQ(events[2].data1, 4);
    EXPECT_EQ(events[3].data1, 1);
}

// The limit covers everything queued between blocks, not each request separately.
TEST_F(ProcessWrapperTest, QueueHoldsAtMost1024EventsAcrossRequests) {
    struct Case {
        const char* name;
        std::vector<int> listSizes;
    };
    const Case cases[] = {{"one list of 1025", {1025}},
                          {"lists of 1000 and 30", {1000, 30}},
                          {"a full queue, then more", {1024, 5}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Instance<> instance;
        int sent = 0;
        for (int size : c.listSizes) {
            EventList list;
            for (int i = 0; i < size; ++i, ++sent) {
                // data1 carries the low 7 bits of the send index and data2 the rest. For event
                // 1000: data1 = 104, data2 = 7, and 104 + 7 × 128 = 1000.
                list.midi(0, 0x90, static_cast<std::uint8_t>(sent & 0x7F),
                          static_cast<std::uint8_t>(sent >> 7));
            }
            queue(instance, list);
        }
        runBlock(instance, 64);
        const auto events = instance.plugin().events();
        // All three cases send more than kMaxEvents, so each stops at exactly that many.
        ASSERT_EQ(events.size(), static_cast<std::size_t>(mpc::kMaxEvents));
        // The first 1024 in arrival order (all offsets equal), the rest dropped.
        for (int i = 0; i < mpc::kMaxEvents; ++i) {
            ASSERT_EQ(events[i].data1 | (events[i].data2 << 7), i) << "event " << i;
        }
    }
}

TEST_F(ProcessWrapperTest, OnlyMidiEventsAreQueued) {
    Instance<> instance;
    EventList list;
    // Only the two MIDI entries survive. Sysex entries and the null entry are skipped, and the
    // second MIDI event keeps its own offset, 3.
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

// Events are delivered to exactly one block: the block that runs after them empties the queue.
TEST_F(ProcessWrapperTest, EveryBlockEmptiesTheQueue) {
    Instance<> instance;
    EventList list;
    list.midi(0, 0x90, 1, 1);
    queue(instance, list);
    runBlock(instance, 64);
    EXPECT_EQ(instance.plugin().context.numEvents, 1);
    EXPECT_EQ(instance.plugin().numInEvents, 0);
    runBlock(instance, 64);
    EXPECT_EQ(instance.plugin().context.numEvents, 0);
}

TEST_F(ProcessWrapperTest, EmptyBlockDoesNothingAndEventsWait) {
    Instance<> instance;
    auto& p = instance.plugin();
    p.resetRequested.store(true);
    EventList list;
    list.midi(7, 0x90, 1, 1);
    queue(instance, list);
    // Zero, negative and INT32_MIN frame counts leave the outputs at 3, make no time request, and
    // run no prepare, reset or block.
    for (std::int32_t frames : {0, -1, INT32_MIN}) {
        AudioBuffers out(2, 8, 3.0f);
        instance.process(nullptr, out.channels(), frames);
        EXPECT_TRUE(out.allEqual(0, 3.0f));
    }
    EXPECT_EQ(p.calls(), "");
    EXPECT_EQ(host.timeRequests, 0);
    // The queued event and the reset request both survive the empty calls and wait for a real
    // block.
    EXPECT_EQ(p.numInEvents, 1);
    EXPECT_TRUE(p.resetRequested.load());

    runBlock(instance, 16);
    // The first real block does prepare, the pending reset, then the block, and sees the event at
    // its original offset 7.
    EXPECT_EQ(p.calls(), "PRB");
    ASSERT_EQ(p.context.numEvents, 1);
    EXPECT_EQ(p.seenEvents[0].offset, 7);
}

// ---- Time information ----

TEST_F(ProcessWrapperTest, TimeIsRequestedWithTheWantedFlags) {
    Instance<> instance;
    runBlock(instance, 32);
    EXPECT_EQ(host.timeRequests, 1);
    EXPECT_EQ(host.timeEffect, instance.effect());
    EXPECT_EQ(host.timeIndex, 0);
    // One time request per block, carrying the record, index 0 and the flag mask 0x3E00 in the
    // value slot.
    EXPECT_EQ(host.timeValue, 0x3E00);
}

// A host answer whose fields all differ from the defaults, so each flag's effect on the context
// can be seen.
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
    mpc::ProcessContext expected; // only the time fields are compared
};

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

TEST_F(ProcessWrapperTest, TimeFieldsComeFromTheHostOnlyWhereItsFlagsSaySo) {
    // Without an answer the context keeps tempo 120, a 4/4 signature and zeros elsewhere.
    const mpc::ProcessContext defaults = expectTime(0, 0, 0, 0, 0, 0, 120, 0, 0, 0, 0, 0, 4, 4);
    const std::int32_t all = kVstTransportPlaying | kVstTransportRecording |
                             kVstTransportCycleActive | kVstPpqPosValid | kVstTempoValid |
                             kVstBarsValid | kVstCyclePosValid | kVstTimeSigValid;
    // samplePos 88200 is taken whenever an answer exists, even with no flags. Tempo, ppq, bars,
    // cycle and signature each arrive only with their own flag, as the "answer without flags" row
    // shows.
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
        host = ScriptedHost{};
        const VstTimeInfo info = timeInfo(c.flags);
        // info outlives the block that reads it, since the block runs within this iteration.
        host.timeInfo = c.answer ? &info : nullptr;
        // With a null callback no request is made at all, so the count below is 0.
        Instance<> instance(c.callback ? &hostCallback : nullptr);
        runBlock(instance, 32);
        const mpc::ProcessContext& got = instance.plugin().context;
        const mpc::ProcessContext& want = c.expected;
        EXPECT_EQ(host.timeRequests, c.callback ? 1 : 0);
        EXPECT_EQ(got.hasTimeInfo, want.hasTimeInfo);
        EXPECT_EQ(got.transportPlaying, want.transportPlaying);
        EXPECT_EQ(got.transportRecording, want.transportRecording);
        EXPECT_EQ(got.cycleActive, want.cycleActive);
        EXPECT_EQ(got.tempoValid, want.tempoValid);
        EXPECT_EQ(got.ppqPosValid, want.ppqPosValid);
        EXPECT_EQ(got.tempo, want.tempo);
        EXPECT_EQ(got.ppqPos, want.ppqPos);
        EXPECT_EQ(got.barStartPos, want.barStartPos);
        EXPECT_EQ(got.cycleStartPos, want.cycleStartPos);
        EXPECT_EQ(got.cycleEndPos, want.cycleEndPos);
        EXPECT_EQ(got.samplePos, want.samplePos);
        EXPECT_EQ(got.timeSigNumerator, want.timeSigNumerator);
        EXPECT_EQ(got.timeSigDenominator, want.timeSigDenominator);
    }
}

// ---- The context and the outputs ----

TEST_F(ProcessWrapperTest, ContextDescribesTheBlock) {
    // EffectProbe has two inputs, so both input and output arrays are filled in the context.
    Instance<EffectProbe> instance;
    instance.dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    AudioBuffers in(2, 40, 0.5f);
    AudioBuffers out(2, 40, 0.0f);
    EventList list;
    list.midi(4, 0x90, 60, 100);
    queue(instance, list);
    instance.process(in.channels(), out.channels(), 40);
    const auto& c = instance.plugin().context;
    EXPECT_EQ(c.inputs, in.channels());
    EXPECT_EQ(c.outputs, out.channels());
    EXPECT_EQ(c.numInputs, 2);
    EXPECT_EQ(c.numOutputs, 2);
    EXPECT_EQ(c.numFrames, 40);
    // The context's event pointer is the plug-in's own queue array, not a copy.
    EXPECT_EQ(c.events, instance.plugin().inEvents);
    EXPECT_EQ(c.numEvents, 1);
    EXPECT_EQ(c.sampleRate, 48000.0);
}

TEST_F(ProcessWrapperTest, OutputsAreClearedExceptInPlaceAndNullOnes) {
    struct Case {
        const char* name;
        bool nullInputArray;
        int out0, out1; // which buffer each output uses: 0/1 = input 0/1, 2/3 = own, -1 = null
        bool cleared0, cleared1;
    };
    // An output that shares an input's buffer is in place and is left alone, because clearing it
    // would erase the input. A null output is skipped. With no input array nothing is in place, so
    // both outputs are cleared.
    const Case cases[] = {
        {"separate buffers", false, 2, 3, true, true},
        {"output 0 on input 0", false, 0, 3, false, true},
        {"outputs swapped onto the inputs", false, 1, 0, false, false},
        {"null output pointer", false, -1, 3, false, true},
        {"no input array", true, 2, 3, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Instance<EffectProbe> instance;
        AudioBuffers buffers(4, 64, 0.0f);
        // 65 values per channel: 64 block frames plus the guard slot checked below. Each buffer
        // gets its own nonzero value, ch + 1.
        for (int ch = 0; ch < 4; ++ch)
            std::fill_n(buffers.channel(ch), 65, float(ch + 1));
        float* outputs[2] = {c.out0 < 0 ? nullptr : buffers.channel(c.out0),
                             c.out1 < 0 ? nullptr : buffers.channel(c.out1)};
        float* inputs[2] = {buffers.channel(0), buffers.channel(1)};
        instance.process(c.nullInputArray ? nullptr : inputs, outputs, 64);
        for (int o = 0; o < 2; ++o) {
            const int buffer = o == 0 ? c.out0 : c.out1;
            const bool cleared = o == 0 ? c.cleared0 : c.cleared1;
            if (buffer < 0) continue;
            // Cleared outputs read 0 across the block. In-place ones keep their fill value, buffer
            // + 1.
            EXPECT_TRUE(buffers.allEqual(buffer, cleared ? 0.0f : float(buffer + 1)))
                << "output " << o;
            // The guard slot past the 64th frame must be untouched in every case, cleared or not.
            EXPECT_EQ(buffers.guard(buffer), float(buffer + 1)) << "only the block's frames";
        }
    }
    // A null output array is survived too.
    Instance<> instrument;
    // A null output array neither crashes nor skips the block: the plug-in still runs once.
    instrument.process(nullptr, nullptr, 64);
    EXPECT_EQ(instrument.plugin().blockCalls, 1);
}

// ---- Flush-to-zero ----

TEST_F(ProcessWrapperTest, DenormalsAreFlushedDuringTheBlockOnly) {
    // Outside a block the probe's product must be denormal, or the in-block zeros below would
    // prove nothing.
    ASSERT_NE(denormalProduct(), 0.0f) << "the probe must produce a denormal outside a block";
    ASSERT_NE(denormalTimesOne(), 0.0f);
    Instance<> instance;
    runBlock(instance, 16);
    // Values the probe recorded while its block ran were flushed to 0.
    EXPECT_EQ(instance.plugin().productInBlock, 0.0f);
    EXPECT_EQ(instance.plugin().timesOneInBlock, 0.0f);
    // The host's own mode is back.
    EXPECT_NE(denormalProduct(), 0.0f);
    EXPECT_NE(denormalTimesOne(), 0.0f);
}

TEST_F(ProcessWrapperTest, HostThatAlreadyFlushesKeepsFlushing) {
    Instance<> instance;
    {
        // The host has already enabled flushing. The wrapper keeps it on during the block and
        // leaves it on afterwards, and the host's own scope restores the mode only at its end.
        const mpc::FlushToZeroScope hostMode;
        runBlock(instance, 16);
        EXPECT_EQ(denormalProduct(), 0.0f);
    }
    EXPECT_EQ(instance.plugin().productInBlock, 0.0f);
    EXPECT_NE(denormalProduct(), 0.0f);
}

// ---- Failures inside the block ----

TEST_F(ProcessWrapperTest, ExceptionsStayInsideAndLeaveASilentBlock) {
    struct Case {
        const char* name;
        Fault fault;
        const char* callsAfterRecovery;
    };
    // After recovery: a failed prepare leaves the reset due, so the next block gives P, R, B. A
    // failed reset has already consumed its request, so only B follows. A failed block has done P
    // and R, and B follows.
    const Case cases[] = {
        // A failed prepare is tried again on the next block, with the reset still due.
        {"prepare", Fault::InPrepare, "PPRB"},
        // The reset request was taken by the failed block.
        {"reset", Fault::InReset, "PRB"},
        {"processBlock", Fault::InProcessBlock, "PRBB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Instance<> instance;
        auto& p = instance.plugin();
        p.resetRequested.store(true);
        p.fault = c.fault;
        EventList list;
        list.midi(0, 0x90, 60, 100);
        queue(instance, list);
        AudioBuffers out(2, 32, 5.0f);
        // Whichever step throws, the exception does not escape, both outputs are silenced, the
        // queue is emptied and the floating-point mode is restored.
        EXPECT_NO_THROW(instance.process(nullptr, out.channels(), 32));
        EXPECT_TRUE(out.allEqual(0, 0.0f));
        EXPECT_TRUE(out.allEqual(1, 0.0f));
        EXPECT_EQ(p.numInEvents, 0);
        EXPECT_NE(denormalProduct(), 0.0f) << "floating-point mode restored";

        p.fault = Fault::None;
        runBlock(instance, 32);
        EXPECT_EQ(p.calls(), c.callsAfterRecovery);
    }
}

// ---- Parameter entries without an object ----

TEST_F(ProcessWrapperTest, EntriesOfARecordWithoutObjectDoNothing) {
    // A zeroed record has a null object. It and a null record are both ignored by every entry: get
    // answers 0 and the output keeps its 2.0.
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

TEST_F(ProcessWrapperTest, QueueingAndProcessingNeverTouchTheHeap) {
    Instance<> instance;
    VstTimeInfo info = timeInfo(kVstTransportPlaying | kVstTempoValid | kVstPpqPosValid);
    host.timeInfo = &info;
    EventList list;
    // 1100 MIDI events with offsets 600 down to -99, each followed by a sysex entry. This exceeds
    // kMaxEvents, so the overflow path also runs.
    for (int i = 0; i < 1100; ++i)
        list.midi(600 - i % 700, 0x90, 60, 100).sysex(3);
    // The list is built before the scope starts, so its own allocations are not counted.
    VstEvents* events = list.get();
    AudioBuffers out(2, 512, 1.0f);
    instance.plugin().resetRequested.store(true);

    testsupport::AllocationScope heap;
    instance.dispatch(effProcessEvents, 0, 0, events);
    instance.process(nullptr, out.channels(), 512); // first block: prepare and reset too
    instance.dispatch(effProcessEvents, 0, 0, events);
    // 1024 / 2 = 512 matches the first block, so the block size does not grow.
    instance.process(nullptr, out.channels(), 1024 / 2);
    EXPECT_EQ(heap.stop(), 0);
    EXPECT_EQ(instance.plugin().calls(), "PRBB");
    // The second block received a full queue of kMaxEvents.
    EXPECT_EQ(instance.plugin().context.numEvents, mpc::kMaxEvents);
}

} // namespace
