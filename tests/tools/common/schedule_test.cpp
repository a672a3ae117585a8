// Frame grid and block planning: every frame rendered once, every event delivered once in
// the block that holds its frame, parameter changes on their own frame.
#include "tools/common/Schedule.h"

#include <gtest/gtest.h>

namespace {

tools::Performance performance() {
    tools::Performance p;
    p.midi = {{0.0, 0x90, 36, 80},   {0.010, 0x80, 36, 0},   {0.010, 0x90, 38, 127},
              {0.0305, 0x80, 38, 0}, {0.0305, 0x90, 40, 80}, {0.0305, 0xB0, 123, 0}};
    p.params = {{0.0, "cutoff", "20", "x:1"}, {0.0123, "reso", "90", "x:2"}};
    p.lengthSec = 0.04;
    return p;
}

} // namespace

TEST(Schedule, RoundsTimesToFramesAndAddsTheTail) {
    const tools::FrameSchedule s = tools::toFrames(performance(), 1000.0, 0.5);
    const std::int64_t frames[] = {0, 10, 10, 31, 31, 31};
    ASSERT_EQ(s.midi.size(), std::size(frames));
    for (std::size_t i = 0; i < s.midi.size(); ++i)
        EXPECT_EQ(s.midi[i].frame, frames[i]) << i;
    EXPECT_EQ(s.midi[1].status, 0x80); // file order kept at equal frames
    EXPECT_EQ(s.params[1].frame, 12);
    EXPECT_EQ(s.totalFrames, 540);

    // Without a tail, the last event still gets a frame of its own to land on.
    tools::Performance late = performance();
    late.lengthSec = 0.02;
    EXPECT_EQ(tools::toFrames(late, 1000.0, 0.0).totalFrames, 32);
}

TEST(Schedule, BlocksCoverEveryFrameAndDeliverEveryEventOnce) {
    struct Case {
        double rate;
        std::int32_t maxFrames;
        std::size_t maxEvents;
    };
    const Case cases[] = {{1000, 512, 1024}, {1000, 7, 1024}, {1000, 1, 1024},
                          {1000, 64, 2},     {44100, 256, 1}, {48000, 4096, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.maxFrames << " frames, "
                                        << c.maxEvents << " events");
        const tools::FrameSchedule s = tools::toFrames(performance(), c.rate, 0.01);
        tools::BlockPlanner planner(s, c.maxFrames, c.maxEvents);
        tools::Block block;
        std::int64_t position = 0;
        std::size_t midi = 0, params = 0;
        while (planner.next(block)) {
            EXPECT_EQ(block.start, position);
            EXPECT_GE(block.frames, 1);
            EXPECT_LE(block.frames, c.maxFrames);
            EXPECT_EQ(block.midiBegin, midi);
            EXPECT_LE(block.midiEnd - block.midiBegin, c.maxEvents);
            for (std::size_t e = block.midiBegin; e < block.midiEnd; ++e) {
                // In its own block, or (queue full) at the first frame of a later one.
                EXPECT_LT(s.midi[e].frame, block.start + block.frames);
                if (s.midi[e].frame < block.start) {
                    EXPECT_EQ(block.midiBegin, e);
                }
            }
            EXPECT_EQ(block.paramBegin, params);
            for (std::size_t k = block.paramBegin; k < block.paramEnd; ++k)
                EXPECT_EQ(s.params[k].frame, block.start) << "change " << k << " off its frame";
            midi = block.midiEnd;
            params = block.paramEnd;
            position += block.frames;
        }
        EXPECT_EQ(position, s.totalFrames);
        EXPECT_EQ(midi, s.midi.size());
        EXPECT_EQ(params, s.params.size());
    }
}
