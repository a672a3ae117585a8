// The block wrapper of the format-neutral core, driven through the plug-in object's own
// operations as an adapter drives it: preparation and resets, the event queue and its
// ordering, the host link's time and reports, output clearing, flush-to-zero, failures
// and the absence of heap traffic.
#include "FrameworkTestKit.h"
#include "framework/FloatingPointMode.h"
#include "support/AllocCounter.h"

#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <utility>

using namespace fwtest;

namespace {

// Every test here runs under the CoreTest fixture unchanged, so whatever setup and checks that
// fixture does apply to each of them.
class BlockWrapperTest : public CoreTest {};

// ---- Preparation and resets ----

TEST_F(BlockWrapperTest, FirstBlockPreparesThenRenders) {
    Rig<> instance;
    auto& p = instance.plugin();
    instance.run(64);
    instance.run(64);
    // Each letter in the trace is one call on the probe: P for prepare and B for a block. Two
    // 64-frame blocks therefore give one prepare ahead of the first block only.
    EXPECT_EQ(p.calls(), "PBB");
    EXPECT_EQ(p.preparedRate, 44100.0);
    // The first block has 64 frames, yet prepare sees 128. This is the default size used when
    // nothing was announced, as the first row of the next table also shows.
    EXPECT_EQ(p.preparedBlockSize, 128);
    EXPECT_TRUE(p.isPrepared());
}

TEST_F(BlockWrapperTest, PrepareGetsTheAnnouncedBlockSizeAndBlockSizeOnlyGrows) {
    struct Case {
        const char* name;
        bool announce;
        std::intptr_t announced;
        std::int32_t frames;
        std::int32_t preparedWith, blockSizeAfter;
    };
    // The announced size is used for prepare when it is positive. A zero or negative announcement
    // falls back to the first block's frame count, as in the 0 and -5 rows that prepare with 300.
    // Afterwards the block size is the larger of the size prepared with and the frames seen. For
    // example, 512 then 100 stays at 512, while 512 then 1024 grows to 1024 without a second
    // prepare.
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
        Rig<> instance;
        auto& p = instance.plugin();
        if (c.announce) p.setBlockSize(static_cast<std::int32_t>(c.announced));
        instance.run(c.frames);
        EXPECT_EQ(p.preparedBlockSize, c.preparedWith);
        EXPECT_EQ(p.getBlockSize(), c.blockSizeAfter);
        EXPECT_EQ(p.context.numFrames, c.frames);
        instance.run(c.frames); // growth alone does not prepare again
        // Two runs, one prepare: a block larger than the prepared size raises the block size but
        // does not prepare again.
        EXPECT_EQ(p.prepareCalls, 1);
    }
}

TEST_F(BlockWrapperTest, PendingResetRequestsGiveOneResetBeforeTheBlock) {
    Rig<> instance;
    auto& p = instance.plugin();
    instance.run(32);
    // A program change and a state load, both before the next block.
    p.resetRequested.store(true, std::memory_order_release);
    // A second request before the block collapses into the first, because the flag is a single
    // boolean. The trace below shows one R, not two.
    p.resetRequested.store(true, std::memory_order_release);
    instance.run(32);
    instance.run(32);
    // P and B come from the first block, and R comes right before the second B. The third block
    // has no R because the wrapper cleared the flag when it reset.
    EXPECT_EQ(p.calls(), "PBRBB");
    EXPECT_FALSE(p.resetRequested.load());
}

// ---- The event queue ----

TEST_F(BlockWrapperTest, EventsAreSortedStablyByOffset) {
    Rig<> instance;
    instance.midi(5, 0x90, 1, 100);
    instance.midi(0, 0x90, 2, 100);
    instance.midi(5, 0x80, 3, 0);
    instance.midi(3, 0xB0, 4, 7);
    // Events arrived with offsets 5, 0, 5, 3. The sorted result is 0 (id 2), 3 (id 4), 5 (id 1), 5
    // (id 3), so the two events at offset 5 keep their arrival order.
    instance.run(64);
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
TEST_F(BlockWrapperTest, ManyEventsMatchAStableSortWithClampedOffsets) {
    // A fixed seed makes every run draw the same 700 events, so a failure can be reproduced.
    std::mt19937 random(20240611);
    // With 1 frame, every offset ends up on frame 0. The larger sizes mix offsets that fall inside
    // the block with offsets that fall past it.
    for (std::int32_t frames : {1, 17, 256, 512}) {
        SCOPED_TRACE(frames);
        Rig<> instance;
        std::vector<mpc::EventRecord> expected;
        for (int i = 0; i < 700; ++i) {
            const std::int32_t delta =
                std::uniform_int_distribution<std::int32_t>(-20, frames + 40)(random);
            const auto id = static_cast<std::uint8_t>(i);
            // data1 holds the low 8 bits of i and data2 the bits above, so every event of the 700
            // is unique. The status varies the channel as well.
            const auto status = static_cast<std::uint8_t>(0x90 | (i % 16));
            ASSERT_TRUE(instance.midi(delta, status, id, static_cast<std::uint8_t>(i >> 8)));
            // Negative deltas are queued as 0 on arrival (see the check on inEvents below), so the
            // reference applies the same max before sorting.
            expected.push_back({std::max(delta, 0), status, id, static_cast<std::uint8_t>(i >> 8)});
        }
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return a.offset < b.offset; });
        // Offsets are clamped only after the stable sort. For example, with 17 frames, deltas 20
        // and 18 both become 16 but keep their sorted order 18, 20.
        for (auto& e : expected)
            e.offset = std::min(e.offset, frames - 1);

        instance.run(frames);
        const auto events = instance.plugin().events();
        ASSERT_EQ(events.size(), expected.size());
        for (std::size_t i = 0; i < events.size(); ++i) {
            ASSERT_EQ(events[i].offset, expected[i].offset) << "event " << i;
            ASSERT_EQ(events[i].data1, expected[i].data1) << "event " << i;
            ASSERT_EQ(events[i].data2, expected[i].data2) << "event " << i;
            ASSERT_EQ(events[i].status, expected[i].status) << "event " << i;
        }
    }
}

TEST_F(BlockWrapperTest, OffsetsAreKeptInsideTheBlock) {
    Rig<> instance;
    for (const auto& [offset, id] : {std::pair{600, 1}, {-7, 2}, {511, 3}, {512, 4}})
        instance.midi(offset, 0x90, static_cast<std::uint8_t>(id), 1);
    // This check runs before any block. Negative offsets are made 0 when the event is queued, but
    // past-the-end offsets cannot be clamped yet because the block length is not known until the
    // block runs.
    EXPECT_EQ(instance.plugin().inEvents[1].offset, 0); // negative deltas queue as 0
    instance.run(512);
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

TEST_F(BlockWrapperTest, EveryBlockEmptiesTheQueue) {
    Rig<> instance;
    instance.midi(0, 0x90, 1, 1);
    instance.run(64);
    // The block sees its one event, and the queue count drops to 0 as soon as that block has taken
    // it.
    EXPECT_EQ(instance.plugin().context.numEvents, 1);
    EXPECT_EQ(instance.plugin().numInEvents, 0);
    instance.run(64);
    EXPECT_EQ(instance.plugin().context.numEvents, 0);
}

TEST_F(BlockWrapperTest, QueueHoldsAtMost1024Events) {
    Rig<> instance;
    // The queue holds exactly kMaxEvents events. Each one encodes i across data1 (the low 7 bits)
    // and data2 (the rest), so it can be identified afterwards.
    for (int i = 0; i < mpc::kMaxEvents; ++i) {
        ASSERT_TRUE(instance.midi(0, 0x90, static_cast<std::uint8_t>(i & 0x7F),
                                  static_cast<std::uint8_t>(i >> 7)))
            << "event " << i;
    }
    // The event one past capacity is refused with false, and the count stays at the maximum.
    EXPECT_FALSE(instance.midi(0, 0x90, 1, 1));
    EXPECT_EQ(instance.plugin().numInEvents, mpc::kMaxEvents);
    instance.run(64);
    const auto events = instance.plugin().events();
    ASSERT_EQ(events.size(), static_cast<std::size_t>(mpc::kMaxEvents));
    // The first 1024 in arrival order (all offsets equal); the one past them is gone.
    for (int i = 0; i < mpc::kMaxEvents; ++i) {
        // The number is rebuilt from the two data bytes. For example, i = 300 is sent as data1 44
        // and data2 2, and 44 | (2 << 7) gives 300. With all offsets equal, the stable sort keeps
        // arrival order, so position i must hold event i.
        ASSERT_EQ(events[i].data1 | (events[i].data2 << 7), i) << "event " << i;
    }
    EXPECT_TRUE(instance.midi(0, 0x90, 1, 1)) << "the next block has room again";
}

TEST_F(BlockWrapperTest, EmptyBlockDoesNothingAndEventsWait) {
    Rig<> instance;
    auto& p = instance.plugin();
    RecordingLink& link = instance.link();
    p.resetRequested.store(true);
    instance.midi(7, 0x90, 1, 1);
    // A block of zero frames, a negative count or INT32_MIN returns at once. The 3.0 fill stays,
    // no call reaches the probe and no time is asked.
    for (std::int32_t frames : {0, -1, INT32_MIN}) {
        AudioBuffers out(2, 8, 3.0f);
        instance.process(nullptr, out.channels(), frames);
        EXPECT_TRUE(out.allEqual(0, 3.0f));
    }
    EXPECT_EQ(p.calls(), "");
    EXPECT_EQ(link.timeRequests, 0);
    EXPECT_EQ(p.numInEvents, 1);
    // Both the queued event and the pending reset survive the empty blocks and are delivered to
    // the next real one.
    EXPECT_TRUE(p.resetRequested.load());

    instance.run(16);
    // The deferred work runs in order: prepare, then the reset that was waiting, then the block
    // with the event still at offset 7.
    EXPECT_EQ(p.calls(), "PRB");
    ASSERT_EQ(p.context.numEvents, 1);
    EXPECT_EQ(p.seenEvents[0].offset, 7);
}

// ---- The context and the outputs ----

TEST_F(BlockWrapperTest, ContextDescribesTheBlock) {
    Rig<EffectProbe> instance;
    instance.plugin().setSampleRate(48000.0);
    AudioBuffers in(2, 40, 0.5f);
    AudioBuffers out(2, 40, 0.0f);
    instance.midi(4, 0x90, 60, 100);
    instance.process(in.channels(), out.channels(), 40);
    const auto& c = instance.plugin().context;
    // The host's input and output arrays are passed through as the same pointers.
    EXPECT_EQ(c.inputs, in.channels());
    EXPECT_EQ(c.outputs, out.channels());
    EXPECT_EQ(c.numInputs, 2);
    EXPECT_EQ(c.numOutputs, 2);
    EXPECT_EQ(c.numFrames, 40);
    // The context points at the plug-in's own queue array, so the events are shown to the plug-in
    // without being copied.
    EXPECT_EQ(c.events, instance.plugin().inEvents);
    EXPECT_EQ(c.numEvents, 1);
    EXPECT_EQ(c.sampleRate, 48000.0);
}

TEST_F(BlockWrapperTest, OutputsAreClearedExceptInPlaceAndNullOnes) {
    struct Case {
        const char* name;
        bool nullInputArray;
        int out0, out1; // which buffer each output uses: 0/1 = input 0/1, 2/3 = own, -1 = null
        bool cleared0, cleared1;
    };
    // An output is cleared unless it shares a buffer with any input, or it is null. The swapped
    // row shows that an output on the other index's input also counts as in place. Without an
    // input array nothing is in place, so both outputs are cleared.
    const Case cases[] = {
        {"separate buffers", false, 2, 3, true, true},
        {"output 0 on input 0", false, 0, 3, false, true},
        {"outputs swapped onto the inputs", false, 1, 0, false, false},
        {"null output pointer", false, -1, 3, false, true},
        {"no input array", true, 2, 3, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig<EffectProbe> instance;
        AudioBuffers buffers(4, 64, 0.0f);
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
            EXPECT_TRUE(buffers.allEqual(buffer, cleared ? 0.0f : float(buffer + 1)))
                << "output " << o;
            EXPECT_EQ(buffers.guard(buffer), float(buffer + 1)) << "only the block's frames";
        }
    }
    // A null output array is survived too.
    Rig<> instrument;
    // A null output array still gives exactly one block, which reaches the plug-in.
    instrument.process(nullptr, nullptr, 64);
    EXPECT_EQ(instrument.plugin().blockCalls, 1);
}

// ---- Flush-to-zero ----

TEST_F(BlockWrapperTest, DenormalsAreFlushedDuringTheBlockOnly) {
    // These preconditions make sure the probe really yields a denormal in the host's default mode.
    // Without them, the zero checks below would pass vacuously.
    ASSERT_NE(denormalProduct(), 0.0f) << "the probe must produce a denormal outside a block";
    ASSERT_NE(denormalTimesOne(), 0.0f);
    Rig<> instance;
    instance.run(16);
    // Both values the probe computed inside the block came out as 0, so flush-to-zero was on for
    // the block.
    EXPECT_EQ(instance.plugin().productInBlock, 0.0f);
    EXPECT_EQ(instance.plugin().timesOneInBlock, 0.0f);
    // The host's own mode is back.
    EXPECT_NE(denormalProduct(), 0.0f);
    EXPECT_NE(denormalTimesOne(), 0.0f);
}

TEST_F(BlockWrapperTest, HostThatAlreadyFlushesKeepsFlushing) {
    Rig<> instance;
    {
        const mpc::FlushToZeroScope hostMode;
        instance.run(16);
        // After a block run inside the host's own flushing scope, flushing is still on. The
        // wrapper restores the mode it found, not a fixed one.
        EXPECT_EQ(denormalProduct(), 0.0f);
    }
    EXPECT_EQ(instance.plugin().productInBlock, 0.0f);
    // Once the host's scope ends, denormals return, so the wrapper did not leave flushing on
    // either.
    EXPECT_NE(denormalProduct(), 0.0f);
}

// A plug-in that writes every frame itself gets its buffers as the host handed them.
TEST_F(BlockWrapperTest, OutputsOfAPluginThatWritesThemWholeAreLeftToIt) {
    Rig<> instance;
    instance.plugin().writesWholeOutputs = true;
    AudioBuffers out(2, 64, 7.0f);
    instance.process(nullptr, out.channels(), 64);
    EXPECT_EQ(instance.plugin().blockCalls, 1);
    // The probe does not write these frames itself, so the surviving 7.0 shows the wrapper skipped
    // clearing entirely.
    EXPECT_TRUE(out.allEqual(0, 7.0f));
    EXPECT_TRUE(out.allEqual(1, 7.0f));
}

// ---- The host link ----

mpc::ProcessContext hostTime() {
    // Every time field is set away from its default, so a copied field can be told apart from an
    // untouched one.
    mpc::ProcessContext t;
    t.hasTimeInfo = 1;
    t.transportPlaying = 1;
    t.transportRecording = 1;
    t.cycleActive = 1;
    t.tempoValid = 1;
    t.ppqPosValid = 1;
    t.tempo = 128.0;
    t.ppqPos = 7.5;
    t.barStartPos = 4.0;
    t.cycleStartPos = 8.0;
    t.cycleEndPos = 16.0;
    t.samplePos = 88200.0;
    t.timeSigNumerator = 3;
    t.timeSigDenominator = 8;
    // Fields that are the wrapper's, not the host's: never taken from here.
    t.numFrames = 999;
    t.numEvents = 999;
    t.sampleRate = 1.0;
    return t;
}

// Where a block's time comes from: the link once per block, the adapter's own record
// instead of the link, or nowhere (the defaults).
TEST_F(BlockWrapperTest, BlockTimeComesFromTheLinkOrTheAdapterOrStaysDefault) {
    const mpc::ProcessContext time = hostTime();
    const mpc::ProcessContext defaults;
    struct Case {
        const char* name;
        bool link, linkAnswers, adapterTime;
        int timeRequests;
        const mpc::ProcessContext* expected;
    };
    // Two rows show the link is never asked when the adapter supplies time: zero requests, with or
    // without a link. A link whose time pointer stays null answers with no time, which leaves the
    // defaults in place.
    const Case cases[] = {
        {"no link", false, false, false, 0, &defaults},
        {"link without time", true, false, false, 1, &defaults},
        {"link with time", true, true, false, 1, &time},
        {"adapter's time, link not asked", true, false, true, 0, &time},
        {"adapter's time without a link", false, false, true, 0, &time},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig<> instance;
        instance.plugin().setSampleRate(48000.0);
        RecordingLink* link = c.link ? &instance.link() : nullptr;
        if (link && c.linkAnswers) link->time = &time;
        AudioBuffers out(2, 32, 0.0f);
        if (c.adapterTime) {
            // runBlock hands the adapter's own time record straight to the wrapper. This is the
            // path an adapter uses when its host delivers time with the block.
            instance.plugin().runBlock(nullptr, out.channels(), 32, time);
        } else {
            instance.process(nullptr, out.channels(), 32);
        }
        const mpc::ProcessContext& got = instance.plugin().context;
        if (link) {
            EXPECT_EQ(link->timeRequests, c.timeRequests);
        }
        expectTimeFields(got, *c.expected);
        // numFrames, numEvents and sampleRate come from the wrapper (32, 0 and 48000) even when
        // the time record carries 999, 999 and 1.0.
        EXPECT_EQ(got.numFrames, 32);
        EXPECT_EQ(got.numEvents, 0);
        EXPECT_EQ(got.sampleRate, 48000.0);
    }
}

// The time is asked after prepare and reset, right before the block it belongs to.
TEST_F(BlockWrapperTest, TimeIsAskedOncePerRenderedBlock) {
    Rig<> instance;
    RecordingLink& link = instance.link();
    instance.plugin().fault = Fault::InPrepare;
    EXPECT_THROW(instance.run(16), ThrownByProbe);
    // Prepare throws before any time is asked, which shows the request comes after prepare.
    EXPECT_EQ(link.timeRequests, 0);
    instance.plugin().fault = Fault::None;
    for (int b = 0; b < 3; ++b)
        instance.run(16);
    // Three rendered blocks give three requests: one per block.
    EXPECT_EQ(link.timeRequests, 3);
}

TEST_F(BlockWrapperTest, OutputParameterReportsCarryTheStoredValue) {
    Rig<> instance;
    auto& p = instance.plugin();
    // The range is 0 to 10, so the plain value 2.5 stores as normalized 0.25. reportInBlock
    // selects parameter 0 for the probe to report during each block.
    p.pushParameter(descriptor(mpc::ParamKind::Continuous, "light", 0, 10));
    p.setParameterPlain(0, 2.5f);
    p.reportInBlock = 0;

    // A report made while no link exists is dropped, so only the two later blocks reach the link.
    instance.run(16); // no link yet: nobody to tell, and nothing breaks
    RecordingLink& link = instance.link();
    instance.run(16);
    p.setParameterNormalized(0, 1.0f);
    instance.run(16);

    ASSERT_EQ(link.numReports, 2);
    EXPECT_EQ(link.reports[0].index, 0);
    // The report carries the stored normalized value: 0.25 at first, then 1.0 after the set.
    EXPECT_EQ(link.reports[0].normalized, 0.25f);
    EXPECT_EQ(link.reports[1].normalized, 1.0f);
}

// ---- Failures inside the block ----

// The wrapper lets a failure through to the adapter, which knows how its host wants to
// hear of it; what the failed block took is gone and the host's mode is back.
TEST_F(BlockWrapperTest, FailuresReachTheAdapterWithTheQueueDrained) {
    // Each fault case starts with a pending reset and one queued event. The trace after recovery,
    // given by the case, shows which deferred steps the failed block had already consumed.
    for (const auto& c : kBlockFaultCases) {
        SCOPED_TRACE(c.name);
        Rig<> instance;
        auto& p = instance.plugin();
        p.resetRequested.store(true);
        p.fault = c.fault;
        instance.midi(0, 0x90, 60, 100);
        EXPECT_THROW(instance.run(32), ThrownByProbe);
        // The queue is emptied even though the block threw, so the event does not reappear in the
        // next block.
        EXPECT_EQ(p.numInEvents, 0);
        EXPECT_NE(denormalProduct(), 0.0f) << "floating-point mode restored";

        p.fault = Fault::None;
        instance.run(32);
        EXPECT_EQ(p.calls(), c.callsAfterRecovery);
    }
}

// ---- Real-time safety ----

TEST_F(BlockWrapperTest, QueueingProcessingAndTheLinkNeverTouchTheHeap) {
    Rig<> instance;
    auto& p = instance.plugin();
    p.pushParameter(descriptor(mpc::ParamKind::Continuous, "light", 0, 1));
    p.reportInBlock = 0;
    RecordingLink& link = instance.link();
    const mpc::ProcessContext time = hostTime();
    link.time = &time;
    AudioBuffers out(2, 512, 1.0f);
    p.resetRequested.store(true);

    testsupport::AllocationScope heap;
    // 1100 events overrun the 1024 slots, so refused events are exercised too. The offsets 600 - i
    // % 700 span 600 down to -99: past the 512-frame block, inside it and negative.
    for (int i = 0; i < 1100; ++i)
        instance.midi(600 - i % 700, 0x90, 60, 100);
    instance.process(nullptr, out.channels(), 512); // first block: prepare and reset too
    for (int i = 0; i < 1100; ++i)
        instance.midi(600 - i % 700, 0x90, 60, 100);
    // The second block takes the adapter-time path, so both ways of getting time are covered by
    // the allocation count.
    p.runBlock(nullptr, out.channels(), 512, time);
    // None of the queueing, clearing, sorting, time lookup or reporting above may allocate.
    EXPECT_EQ(heap.stop(), 0);
    EXPECT_EQ(p.calls(), "PRBB");
    // Only the first 1024 events of the 1100 sent per block are delivered.
    EXPECT_EQ(p.context.numEvents, mpc::kMaxEvents);
    // One report per block reaches the link: two blocks, two reports.
    EXPECT_EQ(link.numReports, 2);
}
} // namespace
