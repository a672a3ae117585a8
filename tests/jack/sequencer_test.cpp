// The step sequencer on its own clock and on MIDI clock: where each note lands, what a
// stop, a lost clock, a song position or a pattern switch does, and how loops join.
#include "tools/common/Pattern.h"
#include "tools/jack/Sequencer.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// A namespace of its own: the test program is compiled as one unit, and the player's
// tests beside these have a clock, a period and tick lists of their own.
namespace sequencer_test {

using namespace jackhost;

constexpr double kRate = 48000.0;
constexpr std::int32_t kPeriod = 64;

struct Note {
    std::int64_t frame;
    std::uint8_t status, note;
    friend bool operator==(const Note&, const Note&) = default;
};

std::ostream& operator<<(std::ostream& out, const Note& n) {
    return out << "{" << n.frame << ", " << std::hex << int(n.status) << std::dec << ", "
               << int(n.note) << "}";
}

LoopPattern loop(const std::string& text, TimeBase base) {
    return makeLoopPattern(tools::parsePattern("p", text), "p", base, 0.0, nullptr);
}

// What arrives: a clock message, or a pattern selection (status 0 and the pattern).
struct Input {
    std::int64_t frame;
    std::uint8_t status;
    std::uint8_t data1 = 0, data2 = 0;
};

std::vector<Input> ticks(std::int64_t first, std::int64_t interval, int count) {
    std::vector<Input> out;
    for (int i = 0; i < count; ++i)
        out.push_back({first + i * interval, 0xF8});
    return out;
}

std::vector<Input> operator+(std::vector<Input> a, const std::vector<Input>& b) {
    a.insert(a.end(), b.begin(), b.end());
    std::stable_sort(a.begin(), a.end(),
                     [](const Input& x, const Input& y) { return x.frame < y.frame; });
    return a;
}

// What another thread does before the period that starts at the given frame.
using BeforePeriod = std::function<void(std::int64_t start)>;

// Runs the sequencer for `frames` in periods and returns the notes it sent.
std::vector<Note> run(Sequencer& sequencer, const std::vector<Input>& inputs, std::int64_t frames,
                      std::int32_t period = kPeriod, const BeforePeriod& before = nullptr) {
    std::vector<Note> out;
    PeriodEvents events;
    std::size_t next = 0;
    for (std::int64_t start = 0; start < frames; start += period) {
        if (before) before(start);
        events.clear();
        sequencer.begin(period, kRate, events);
        while (next < inputs.size() && inputs[next].frame < start + period) {
            const Input& in = inputs[next++];
            const auto offset = std::int32_t(in.frame - start);
            if (in.status == 0)
                sequencer.selectPattern(offset, in.data1);
            else
                sequencer.clockMessage(offset, in.status, in.data1, in.data2);
        }
        sequencer.end();
        for (std::size_t i = 0; i < events.midiCount; ++i)
            out.push_back({start + events.midi[i].offset,
                           std::uint8_t(events.midi[i].status & 0xF0), events.midi[i].data1});
    }
    return out;
}

// 120 bpm at 48 kHz: a sixteenth is 6000 frames, a tick 1000.
const char* const kTwoNotes = "tempo 120\nC2 . . . D2:S E2 . . | . . . . . . . .\n";

TEST(SequencerTest, InternalClockPlaysAtThePatternsTempoAndLoops) {
    std::vector<LoopPattern> patterns{loop(kTwoNotes, TimeBase::PatternTempo)};
    Sequencer sequencer(std::move(patterns), ClockSource::Internal);
    const std::vector<Note> expected = {
        {0, 0x90, 36},     {3000, 0x80, 36},  {24000, 0x90, 38}, {30000, 0x90, 40},
        {31200, 0x80, 38}, {33000, 0x80, 40}, {96000, 0x90, 36}, {99000, 0x80, 36},
    };
    EXPECT_EQ(run(sequencer, {}, 100000), expected);
}

TEST(SequencerTest, WaitsForStartAndStopReleasesTheSoundingNote) {
    std::vector<LoopPattern> patterns{loop("tempo 120\nC2 - - -\n", TimeBase::PatternTempo)};
    Sequencer sequencer(std::move(patterns), ClockSource::Internal, true);
    const std::vector<Note> expected = {{1000, 0x90, 36}, {5000, 0x80, 36}};
    EXPECT_EQ(run(sequencer, {{1000, 0xFA}, {5000, 0xFC}}, 40000), expected);
}

TEST(SequencerTest, ContinueOnTheInternalClockResumesWhereItStopped) {
    std::vector<LoopPattern> patterns{loop(kTwoNotes, TimeBase::PatternTempo)};
    Sequencer sequencer(std::move(patterns), ClockSource::Internal, true);
    // Stopped 4000 frames into the bar, continued at 50000: the note at 24000 comes at
    // 50000 + 20000.
    const std::vector<Note> notes = run(sequencer, {{0, 0xFA}, {4000, 0xFC}, {50000, 0xFB}}, 71000);
    ASSERT_GE(notes.size(), 3u);
    EXPECT_EQ(notes[2], (Note{70000, 0x90, 38}));
}

TEST(SequencerTest, MidiClockPlacesStepsOnTheirTicks) {
    std::vector<LoopPattern> patterns{loop(kTwoNotes, TimeBase::ClockTicks)};
    Sequencer sequencer(std::move(patterns), ClockSource::Midi);
    // Ticks 900 frames apart, not the pattern's 1000: the clock decides; the slide's
    // overlap (1.2 ticks) falls between ticks and is placed by the interval.
    const std::vector<Note> expected = {
        {100, 0x90, 36},   {2800, 0x80, 36},  {21700, 0x90, 38},
        {27100, 0x90, 40}, {28180, 0x80, 38}, {29800, 0x80, 40},
    };
    EXPECT_EQ(run(sequencer, std::vector<Input>{{100, 0xFA}} + ticks(100, 900, 40), 40000),
              expected);
}

TEST(SequencerTest, NothingPlaysBeforeStartOrWithoutTicks) {
    std::vector<LoopPattern> patterns{loop(kTwoNotes, TimeBase::ClockTicks)};
    Sequencer sequencer(std::move(patterns), ClockSource::Midi);
    EXPECT_TRUE(run(sequencer, ticks(0, 1000, 30), 30000).empty());
}

TEST(SequencerTest, StopReleasesAndForgetsWhatWasPlacedAhead) {
    std::vector<LoopPattern> patterns{loop("tempo 120\nC2:S D2\n", TimeBase::ClockTicks)};
    Sequencer sequencer(std::move(patterns), ClockSource::Midi);
    // Stop between the slide's next note (tick 6) and its overlap (tick 7.2).
    const std::vector<Note> expected = {
        {0, 0x90, 36}, {6000, 0x90, 38}, {6500, 0x80, 36}, {6500, 0x80, 38}};
    EXPECT_EQ(
        run(sequencer,
            std::vector<Input>{{0, 0xFA}, {6500, 0xFC}} + ticks(0, 1000, 7) + ticks(7000, 1000, 10),
            20000),
        expected);
}

TEST(SequencerTest, ALostClockReleasesTheNoteAndTheNextTickGoesOn) {
    std::vector<LoopPattern> patterns{loop("tempo 120\nC2 - - - D2\n", TimeBase::ClockTicks)};
    Sequencer sequencer(std::move(patterns), ClockSource::Midi);
    // Ticks stop after tick 9 (frame 9000): released four intervals later. They come back
    // at 50000 with tick 10; D2 is on tick 24.
    const std::vector<Note> expected = {{0, 0x90, 36}, {13000, 0x80, 36}, {64000, 0x90, 38}};
    const std::vector<Note> notes =
        run(sequencer, std::vector<Input>{{0, 0xFA}} + ticks(0, 1000, 10) + ticks(50000, 1000, 15),
            65000);
    EXPECT_EQ(notes, expected);
}

TEST(SequencerTest, SongPositionMovesAStoppedSequencerOnly) {
    std::vector<LoopPattern> patterns{loop(kTwoNotes, TimeBase::ClockTicks)};
    Sequencer sequencer(std::move(patterns), ClockSource::Midi);
    // Position 4 sixteenths (tick 24, the D2) then continue; a position while running is
    // ignored.
    const std::vector<Note> notes =
        run(sequencer,
            std::vector<Input>{{0, 0xF2, 4, 0}, {0, 0xFB}, {500, 0xF2, 0, 0}} + ticks(0, 1000, 3),
            3000);
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes[0], (Note{0, 0x90, 38}));
}

TEST(SequencerTest, SwitchesPatternsAtTheNextBarReleasingTheNote) {
    std::vector<LoopPattern> patterns{
        loop("tempo 240\nC2 . . . | . . . . | . . . . | . . . D2:S\nE2 . . . | . . . . | . . . . | "
             ". . . .\n",
             TimeBase::PatternTempo),
        loop("tempo 240\nG2 . . . | . . . . | . . . . | . . . .\n", TimeBase::PatternTempo)};
    Sequencer sequencer(std::move(patterns), ClockSource::Internal);
    // Bars are 48000 frames; asked at 10000, the switch is at 48000, where D2 still
    // sounds, sliding into a note that now never comes.
    const std::vector<Note> notes = run(sequencer, {{10000, 0, 1}}, 100000);
    const std::vector<Note> expected = {{0, 0x90, 36},     {1500, 0x80, 36},  {45000, 0x90, 38},
                                        {48000, 0x80, 38}, {48000, 0x90, 43}, {49500, 0x80, 43},
                                        {96000, 0x90, 43}, {97500, 0x80, 43}};
    EXPECT_EQ(notes, expected);
    EXPECT_EQ(sequencer.currentPattern(), 1u);
}

TEST(SequencerTest, AStartTakesAPendingSwitchAtOnce) {
    std::vector<LoopPattern> patterns{
        loop("tempo 240\nC2 . . . . . . . . . . . . . . .\n", TimeBase::PatternTempo),
        loop("tempo 240\nG2\n", TimeBase::PatternTempo)};
    Sequencer sequencer(std::move(patterns), ClockSource::Internal);
    // Asked for at 1000, due at the bar line at 48000; a start at 2000 comes first.
    const std::vector<Note> notes = run(sequencer, {{1000, 0, 1}, {2000, 0xFA}}, 4000);
    const std::vector<Note> expected = {
        {0, 0x90, 36}, {1500, 0x80, 36}, {2000, 0x90, 43}, {3500, 0x80, 43}};
    EXPECT_EQ(notes, expected);
}

// A pattern edited while it plays: the new version arrives from another thread and takes
// over at the next bar line, from its first step.
std::unique_ptr<LoopPattern> version(const std::string& text, TimeBase base) {
    return std::make_unique<LoopPattern>(loop(text, base));
}

std::string oneBar240(const std::string& note) {
    return "tempo 240\n" + note + " . . . . . . . . . . . . . . .\n";
}

const char* const kTwoBars240 = "tempo 240\nC2 . . . . . . . . . . . . . . .\n"
                                "E2 . . . . . . . . . . . . . . .\n";

TEST(SequencerTest, AnOfferedPatternTakesOverAtTheNextBarLine) {
    // Bars of 48000 frames. Offered at 10000 (bar 1), taken at 48000 instead of E2; a
    // second version offered at 60000 waits until the first replaced one is freed.
    Sequencer sequencer({loop(kTwoBars240, TimeBase::PatternTempo)}, ClockSource::Internal);
    const BeforePeriod edits = [&](std::int64_t start) {
        if (start == 9984)
            sequencer.offerPattern(0, version(oneBar240("G2"), TimeBase::PatternTempo));
        if (start == 60032)
            sequencer.offerPattern(0, version(oneBar240("A2"), TimeBase::PatternTempo));
        if (start == 100032) sequencer.collectReplaced();
    };
    const std::vector<Note> expected = {
        {0, 0x90, 36},      {1500, 0x80, 36},   // the old version's first bar
        {48000, 0x90, 43},  {49500, 0x80, 43},  // G2 where E2 was due
        {96000, 0x90, 43},  {97500, 0x80, 43},  // A2 still waits: G2's predecessor not freed
        {144000, 0x90, 45}, {145500, 0x80, 45}, // freed at 100032: A2 at the next bar line
    };
    EXPECT_EQ(run(sequencer, {}, 146000, kPeriod, edits), expected);
    EXPECT_EQ(sequencer.patternsTaken(), 2u);
}

TEST(SequencerTest, AnOfferedPatternShorterThanABarStartsAtTheBarLine) {
    // One step long: its loop is its only bar. Taken at 48000, not played up to it.
    Sequencer sequencer({loop(kTwoBars240, TimeBase::PatternTempo)}, ClockSource::Internal);
    const BeforePeriod edits = [&](std::int64_t start) {
        if (start == 9984)
            sequencer.offerPattern(0, version("tempo 240\nG2\n", TimeBase::PatternTempo));
    };
    const std::vector<Note> expected = {
        {0, 0x90, 36}, {1500, 0x80, 36}, {48000, 0x90, 43}, {49500, 0x80, 43}, {51000, 0x90, 43}};
    EXPECT_EQ(run(sequencer, {}, 51064, kPeriod, edits), expected);
}

TEST(SequencerTest, AnOfferedPatternFollowsTheMidiClockAndAStoppedOneIsTakenAtOnce) {
    // Ticks 1000 frames apart: a bar is 96 ticks. Offered while stopped: the start plays
    // it; offered again during bar 1 (tick 10): taken at tick 96.
    const auto bar = [](const std::string& note) {
        return "tempo 120\n" + note + " . . . " + note + " . . . " + note + " . . . " + note +
               " . . .\n";
    };
    Sequencer sequencer({loop(bar("C2"), TimeBase::ClockTicks)}, ClockSource::Midi);
    const BeforePeriod edits = [&](std::int64_t start) {
        if (start == 0) sequencer.offerPattern(0, version(bar("D2"), TimeBase::ClockTicks));
        if (start == 10048) {
            sequencer.collectReplaced();
            sequencer.offerPattern(0, version(bar("E2"), TimeBase::ClockTicks));
        }
    };
    const std::vector<Note> notes = run(
        sequencer, std::vector<Input>{{100, 0xFA}} + ticks(100, 1000, 100), 100000, kPeriod, edits);
    ASSERT_GE(notes.size(), 4u);
    EXPECT_EQ(notes[0], (Note{100, 0x90, 38}));
    // D2 on every quarter (24 ticks) of the first bar, E2 from the second.
    EXPECT_EQ(notes.back().note, 40);
    for (const Note& n : notes) {
        if (n.status != 0x90) continue;
        EXPECT_EQ(n.note, n.frame < 96100 ? 38 : 40) << n;
    }
    EXPECT_EQ(std::count(notes.begin(), notes.end(), Note{96100, 0x90, 40}), 1);
}

TEST(SequencerTest, AClockSwitchStopsTakesEveryPatternAndDropsOffersInTheOldUnit) {
    // Playing on its own clock, C2 sounding, when another thread offers a version in
    // seconds (G2) and then the switch to MIDI clock with the same row in ticks. The
    // switch releases C2 at the next period; the stale G2 never plays; ticks alone start
    // nothing; from a MIDI Start the ticks place the steps (a sixteenth is 6 ticks).
    Sequencer sequencer({loop(kTwoNotes, TimeBase::PatternTempo)}, ClockSource::Internal);
    const BeforePeriod switches = [&](std::int64_t start) {
        if (start != 1984) return;
        sequencer.offerPattern(0, version(oneBar240("G2"), TimeBase::PatternTempo));
        std::vector<std::unique_ptr<LoopPattern>> ticked;
        ticked.push_back(version(kTwoNotes, TimeBase::ClockTicks));
        sequencer.offerClock(ClockSource::Midi, std::move(ticked));
    };
    const std::vector<Input> inputs =
        ticks(2000, 1000, 5) + std::vector<Input>{{10000, 0xFA}} + ticks(10000, 1000, 30);
    const std::vector<Note> expected = {
        {0, 0x90, 36},     {1984, 0x80, 36},  // released by the switch
        {10000, 0x90, 36}, {13000, 0x80, 36}, // tick 0 and tick 3, half the step's six
        {34000, 0x90, 38},                    // tick 24: the fifth step
    };
    const std::vector<Note> notes = run(sequencer, inputs, 34064, kPeriod, switches);
    EXPECT_EQ(notes, expected);
    EXPECT_EQ(sequencer.clocksTaken(), 1u);
    EXPECT_EQ(sequencer.patternsTaken(), 0u) << "the version in seconds is dropped";
    sequencer.collectReplaced();
}

TEST(SequencerTest, AClockSwitchBackToTheInternalClockWaitsForAStart) {
    // On MIDI clock and running; switched to its own clock it is stopped until a start,
    // then plays in seconds from the top (a sixteenth is 6000 frames at 120 bpm).
    Sequencer sequencer({loop(kTwoNotes, TimeBase::ClockTicks)}, ClockSource::Midi);
    const BeforePeriod switches = [&](std::int64_t start) {
        if (start != 4992) return;
        std::vector<std::unique_ptr<LoopPattern>> timed;
        timed.push_back(version(kTwoNotes, TimeBase::PatternTempo));
        sequencer.offerClock(ClockSource::Internal, std::move(timed));
    };
    const std::vector<Input> inputs =
        std::vector<Input>{{0, 0xFA}} + ticks(0, 1000, 20) + std::vector<Input>{{40000, 0xFA}};
    const std::vector<Note> expected = {
        {0, 0x90, 36},     {3000, 0x80, 36},  // on the ticks until the switch
        {40000, 0x90, 36}, {43000, 0x80, 36}, // the ticks after it do nothing; the start plays
        {64000, 0x90, 38},
    };
    EXPECT_EQ(run(sequencer, inputs, 64064, kPeriod, switches), expected);
    EXPECT_EQ(sequencer.clocksTaken(), 1u);
}

TEST(SequencerTest, ATransposedNoteEndsAtThePitchItStartedWith) {
    // +5 from the start; back to 0 at 1000 while C2 (sent as F2) sounds: its note-off is
    // F2's; a stop at 25000 releases D2 as sent (+7 from 20000), not as written.
    std::vector<LoopPattern> patterns{loop(kTwoNotes, TimeBase::PatternTempo)};
    Sequencer sequencer(std::move(patterns), ClockSource::Internal);
    PeriodEvents events;
    std::vector<Note> notes;
    for (std::int64_t start = 0; start < 26000; start += kPeriod) {
        events.clear();
        sequencer.begin(kPeriod, kRate, events);
        if (start == 0) sequencer.transpose(0, 5);
        if (start == 960) sequencer.transpose(40, 0);
        if (start == 19968) sequencer.transpose(32, 7);
        if (start == 24960) sequencer.clockMessage(40, 0xFC, 0, 0);
        sequencer.end();
        for (std::size_t i = 0; i < events.midiCount; ++i)
            notes.push_back({start + events.midi[i].offset,
                             std::uint8_t(events.midi[i].status & 0xF0), events.midi[i].data1});
    }
    const std::vector<Note> expected = {
        {0, 0x90, 41}, {3000, 0x80, 41}, {24000, 0x90, 45}, {25000, 0x80, 45}};
    EXPECT_EQ(notes, expected);
}

TEST(SequencerTest, JoinsAClockThatRunsWithoutAStart) {
    // kTwoNotes on ticks 1000 frames apart, ticks from frame 100: C2 on tick 0 of each bar
    // (96 ticks), D2 on tick 24.
    struct Case {
        const char* what;
        ClockJoin join;
        std::vector<Input> before; // before the ticks
        std::vector<Note> firstNotes;
    };
    const std::vector<Case> cases{
        {"off: silent", ClockJoin::Off, {{50, 0xF2, 4, 0}}, {}},
        {"song position: silent without one", ClockJoin::SongPosition, {}, {}},
        // Position tick 24 (sixteenth 4): the ticks count on from there, the bar begins at
        // tick 96, the 73rd tick (frame 100 + 72 * 1000).
        {"song position: at the next bar line",
         ClockJoin::SongPosition,
         {{50, 0xF2, 4, 0}},
         {{72100, 0x90, 36}, {75100, 0x80, 36}}},
        {"tick: at once, from the top", ClockJoin::Tick, {}, {{100, 0x90, 36}, {3100, 0x80, 36}}},
        {"tick: from the song position",
         ClockJoin::Tick,
         {{50, 0xF2, 4, 0}},
         {{100, 0x90, 38}, {6100, 0x90, 40}}},
        {"tick: not after a stop", ClockJoin::Tick, {{50, 0xFC}}, {}},
    };
    for (const Case& c : cases) {
        Sequencer sequencer({loop(kTwoNotes, TimeBase::ClockTicks)}, ClockSource::Midi);
        sequencer.joinRunningClock(c.join);
        std::vector<Note> notes = run(sequencer, c.before + ticks(100, 1000, 80), 80000);
        if (notes.size() > c.firstNotes.size()) notes.resize(c.firstNotes.size());
        EXPECT_EQ(notes, c.firstNotes) << c.what;
    }
}

TEST(SequencerTest, ALastStepSlideGlidesIntoTheNextLoop) {
    // The last step slides into the first: from the second loop on, the first note's
    // attack is held over from the loop before, like the pattern written out twice.
    const LoopPattern p = loop("tempo 120\nC2 . . D2:S\n", TimeBase::ClockTicks);
    ASSERT_FALSE(p.first.empty());
    ASSERT_FALSE(p.again.empty());
    EXPECT_EQ(p.first.front().data1, 36);
    EXPECT_EQ(p.first.back().data1, 38); // D2 is still held at the end of the first loop
    EXPECT_EQ(p.first.back().status, 0x90);
    EXPECT_EQ(p.again[0].data1, 36); // C2 starts, then D2 ends 0.2 of a step later
    EXPECT_EQ(p.again[0].status, 0x90);
    EXPECT_EQ(p.again[1].data1, 38);
    EXPECT_EQ(p.again[1].status, 0x80);
    EXPECT_DOUBLE_EQ(p.again[1].pos, 1.2);
    EXPECT_DOUBLE_EQ(p.length, 24.0);
}

TEST(SequencerTest, BarsFollowStepsPerBar) {
    const LoopPattern p =
        loop("steps 8\nC2 . . . . . . .\nsteps 4\nC2 . . . C2\n", TimeBase::ClockTicks);
    EXPECT_EQ(p.bars, (std::vector<double>{0.0, 96.0, 192.0}));
    EXPECT_DOUBLE_EQ(p.length, 96.0 + 96.0 + 24.0);
}

TEST(SequencerTest, AChangeOfSampleRateKeepsThePosition) {
    std::vector<LoopPattern> patterns{loop(kTwoNotes, TimeBase::PatternTempo)};
    Sequencer sequencer(std::move(patterns), ClockSource::Internal);
    PeriodEvents events;
    std::vector<std::int64_t> onFrames;
    std::int64_t frame = 0;
    // A quarter second at 48 kHz (12000 frames, half way to D2), then 96 kHz: D2 comes
    // 0.25 s later, at 12000 + 24000 frames, and E2 0.125 s after it.
    constexpr std::int32_t period = 48;
    while (frame < 60000) {
        const double rate = frame < 12000 ? 48000.0 : 96000.0;
        events.clear();
        sequencer.begin(period, rate, events);
        sequencer.end();
        for (std::size_t i = 0; i < events.midiCount; ++i)
            if ((events.midi[i].status & 0xF0) == 0x90)
                onFrames.push_back(frame + events.midi[i].offset);
        frame += period;
    }
    EXPECT_EQ(onFrames, (std::vector<std::int64_t>{0, 36000, 48000}));
}

} // namespace sequencer_test

namespace sequencer_test {

// The step a page highlights, on both clocks, across loops; and a pattern added while the
// sequencer plays is picked like the others.
TEST(SequencerPageView, PlayingStepFollowsTheClockAndAddedPatternsPlay) {
    // Four sixteenths at 240 BPM: 3000 frames a step, 12000 a loop.
    Sequencer internal({loop("tempo 240\nsteps 16\nC2 D2 E2 F2", TimeBase::PatternTempo)},
                       ClockSource::Internal, true, 1);
    PeriodEvents events;
    auto periods = [&](Sequencer& s, int count) {
        for (int i = 0; i < count; ++i) {
            events.clear();
            s.begin(kPeriod, kRate, events);
            s.end();
        }
    };
    periods(internal, 1);
    EXPECT_EQ(internal.playingStep(), -1) << "stopped";
    events.clear();
    internal.begin(kPeriod, kRate, events);
    internal.clockMessage(0, 0xFA, 0, 0);
    internal.end();
    // Periods run between looks: past step boundaries and on past the loop's end.
    int frames = kPeriod; // since the start
    for (const int more : {0, 46, 1, 94, 1, 47}) {
        periods(internal, more);
        frames += more * kPeriod;
        EXPECT_EQ(internal.playingStep(), (frames % 12000) / 3000) << "at frame " << frames;
    }

    // On MIDI clock a sixteenth is six ticks.
    Sequencer midi({loop("C2 D2 E2 F2", TimeBase::ClockTicks)}, ClockSource::Midi);
    events.clear();
    midi.begin(kPeriod, kRate, events);
    midi.clockMessage(0, 0xFA, 0, 0);
    for (int tick = 0; tick < 13; ++tick)
        midi.clockMessage(tick + 1, 0xF8, 0, 0);
    midi.end();
    EXPECT_EQ(midi.playingStep(), 2) << "13 ticks in: the third sixteenth";

    EXPECT_EQ(internal.addPattern(std::make_unique<LoopPattern>(
                  loop("tempo 240\nsteps 16\nG2", TimeBase::PatternTempo))),
              1);
    EXPECT_EQ(internal.patternCount(), 2u);
    EXPECT_EQ(internal.addPattern(std::make_unique<LoopPattern>(
                  loop("tempo 240\nsteps 16\nG2", TimeBase::PatternTempo))),
              -1)
        << "no room left";
    events.clear();
    internal.begin(kPeriod, kRate, events);
    internal.selectPattern(0, 1);
    internal.end();
    bool heardG2 = false;
    for (int i = 0; i < 400 && !heardG2; ++i) {
        events.clear();
        internal.begin(kPeriod, kRate, events);
        internal.end();
        for (std::size_t k = 0; k < events.midiCount; ++k)
            heardG2 |= events.midi[k].status == 0x90 && events.midi[k].data1 == 43;
    }
    EXPECT_TRUE(heardG2);
    EXPECT_EQ(internal.currentPattern(), 1u);
}

} // namespace sequencer_test
