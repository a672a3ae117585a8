// A pattern streamed as a render goes delivers exactly what the pattern written out does:
// the same frames, the same blocks, the same events in the same order, the same length.
#include "tools/common/InputError.h"
#include "tools/common/Pattern.h"
#include "tools/common/PatternStream.h"
#include "tools/common/Schedule.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// What a renderer sees of a schedule, block by block.
struct Delivered {
    std::vector<tools::Block> blocks;
    std::vector<tools::FrameMidi> midi;
    std::vector<tools::FrameParam> params;
};

Delivered wholeBlocks(const tools::FrameSchedule& schedule, std::int32_t maxFrames,
                      std::size_t maxEvents) {
    Delivered out;
    tools::BlockPlanner planner(schedule, maxFrames, maxEvents);
    tools::Block block;
    while (planner.next(block)) {
        out.blocks.push_back(block);
        out.midi.insert(out.midi.end(), schedule.midi.begin() + long(block.midiBegin),
                        schedule.midi.begin() + long(block.midiEnd));
        out.params.insert(out.params.end(), schedule.params.begin() + long(block.paramBegin),
                          schedule.params.begin() + long(block.paramEnd));
    }
    return out;
}

Delivered streamedBlocks(tools::EventSource& source, std::int64_t totalFrames,
                         std::int32_t maxFrames, std::size_t maxEvents) {
    Delivered out;
    tools::StreamPlanner planner(source, totalFrames, maxFrames, maxEvents);
    const tools::FrameSchedule& window = planner.window();
    tools::Block block;
    while (planner.next(block)) {
        out.blocks.push_back(block);
        out.midi.insert(out.midi.end(), window.midi.begin() + long(block.midiBegin),
                        window.midi.begin() + long(block.midiEnd));
        out.params.insert(out.params.end(), window.params.begin() + long(block.paramBegin),
                          window.params.begin() + long(block.paramEnd));
    }
    return out;
}

} // namespace

TEST(PatternStream, DeliversWhatThePatternWrittenOutDelivers) {
    const char* patterns[] = {
        "C2 . D#2:A .",
        // Slides, same-pitch slides and ties carried across line repeats.
        "C2:S\nC2:S - *3\nD2 . *2\nE2:AS F2:S F2:S",
        // A note off and the next note on at the same time, in that order.
        "gate 100\nC2 D2 E2 *3",
        // A slide at the very end of each pass glides into the next pass.
        "repeat 4\nC2 D2:S",
        // Settings and set lines changing within the pattern, at its start and at its end.
        "tempo 133.7\ngate 60\nrepeat 3\nset cutoff 30\n"
        "C2 C2:A . D#2:S | F2 - C3:AS Bb2 *2\nsteps 12\ngate 100\nset reso 80\n"
        "C2:S C2:S C2 G2 | A1 - - . *3\ntempo 97.3\nsteps 7\nset wave Square\n"
        "D2:AS D2:S E2 . C2:S\nset cutoff 70",
        // One note held over two thousand steps; then steps far shorter than a frame.
        "C2\n- *2000\nset drive 10\n. C3",
        "tempo 300\nsteps 64\nrepeat 20\nC2:S D2:S E2 F2:A *7\nset accent 9\nset accent 10",
        // Rests only: no event at all, the length still counts.
        "repeat 3\n. . .",
    };
    struct Grid {
        double rate, tailSec;
        std::int32_t maxFrames;
        std::size_t maxEvents;
    };
    const Grid grids[] = {
        {44100, 0.5, 512, 512}, {1000, 0.0, 7, 2}, {100, 0.1, 1, 1}, {48000, 0.0, 4096, 3}};
    for (const char* text : patterns) {
        for (const Grid& grid : grids) {
            SCOPED_TRACE(testing::Message()
                         << text << " | " << grid.rate << " Hz, " << grid.maxFrames << " frames, "
                         << grid.maxEvents << " events");
            const tools::FrameSchedule whole =
                tools::toFrames(tools::readPattern("p.txt", text), grid.rate, grid.tailSec);
            const tools::WrittenPattern written = tools::parseWrittenPattern("p.txt", text);
            const std::int64_t frames =
                tools::patternFrames(written, "p.txt", grid.rate, grid.tailSec);
            EXPECT_EQ(frames, whole.totalFrames);

            tools::PatternStream stream(written, "p.txt", grid.rate,
                                        tools::patternChanges(written, "p.txt"));
            const Delivered expected = wholeBlocks(whole, grid.maxFrames, grid.maxEvents);
            const Delivered got = streamedBlocks(stream, frames, grid.maxFrames, grid.maxEvents);
            ASSERT_EQ(got.blocks.size(), expected.blocks.size());
            for (std::size_t b = 0; b < got.blocks.size(); ++b) {
                EXPECT_EQ(got.blocks[b].start, expected.blocks[b].start) << "block " << b;
                EXPECT_EQ(got.blocks[b].frames, expected.blocks[b].frames) << "block " << b;
            }
            ASSERT_EQ(got.midi.size(), expected.midi.size());
            for (std::size_t i = 0; i < got.midi.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(got.midi[i].frame, expected.midi[i].frame);
                EXPECT_EQ(got.midi[i].status, expected.midi[i].status);
                EXPECT_EQ(got.midi[i].data1, expected.midi[i].data1);
                EXPECT_EQ(got.midi[i].data2, expected.midi[i].data2);
            }
            ASSERT_EQ(got.params.size(), expected.params.size());
            for (std::size_t i = 0; i < got.params.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(got.params[i].frame, expected.params[i].frame);
                EXPECT_EQ(got.params[i].param, expected.params[i].param);
                EXPECT_EQ(got.params[i].text, expected.params[i].text);
                EXPECT_EQ(got.params[i].where, expected.params[i].where);
            }
        }
    }
}

// What the live sequencer's loops need, written out, is capped; the written form is not:
// it holds the file's lines once, whatever they expand to, and its length is known from
// them before any step is walked.
TEST(PatternStream, AHugeExpansionIsHeldAsWritten) {
    std::string text = "repeat 10000\nC2 D2:S E2 . *10000\n";
    for (int i = 0; i < 1000; ++i)
        text += "set cutoff " + std::to_string(i % 100) + "\n";
    EXPECT_THROW(tools::parsePattern("p.txt", text), tools::InputError);
    const tools::WrittenPattern written = tools::parseWrittenPattern("p.txt", text);
    ASSERT_EQ(written.lines.size(), 1u);
    EXPECT_EQ(written.lines[0].stepCount, 4u);
    EXPECT_EQ(written.steps.size(), 4u);
    EXPECT_EQ(written.lines[0].times, 10000);
    EXPECT_EQ(written.repeat, 10000);
    EXPECT_EQ(written.sets.size(), 1000u);
    EXPECT_DOUBLE_EQ(tools::estimatedLengthSec(written), 4e8 * 0.125);

    // The walk plays the written form in order: the first pass's steps, then its sets,
    // then the second pass.
    const int notes[] = {36, 38, 40, 0};
    tools::PatternWalk walk(written);
    for (int i = 0; i < 40000; ++i) {
        ASSERT_EQ(walk.next(), tools::PatternWalk::Item::Step);
        EXPECT_EQ(walk.step().note, notes[i % 4]);
    }
    for (std::size_t i = 0; i < 1000; ++i) {
        ASSERT_EQ(walk.next(), tools::PatternWalk::Item::Set);
        EXPECT_EQ(walk.setIndex(), i);
    }
    EXPECT_EQ(walk.next(), tools::PatternWalk::Item::Step);
}

// Adding up the steps one by one and multiplying the lines' lengths agree but for rounding.
TEST(PatternStream, TheEstimateFromTheLinesMatchesTheWalk) {
    const char* patterns[] = {"tempo 300\nsteps 64\nrepeat 100\nC2 D2 . . *1000",
                              "tempo 97.3\nsteps 7\nC2 - *3\ntempo 133.7\nsteps 13\nD2 *1234",
                              "repeat 10000\ntempo 20\nsteps 1\nC2"};
    for (const char* text : patterns) {
        SCOPED_TRACE(text);
        const tools::WrittenPattern written = tools::parseWrittenPattern("p.txt", text);
        const std::int64_t walked = tools::patternFrames(written, "p.txt", 48000, 0.0);
        const std::int64_t estimated = tools::frameAt(tools::estimatedLengthSec(written), 48000);
        EXPECT_NEAR(double(walked), double(estimated), 1.0);
    }
}
