// The step editor's rows: written in the notation and read back unchanged, files that are
// more than a row shown read-only with the reason, and the seeded bass line.
#include "tools/common/InputError.h"
#include "tools/common/Pattern.h"
#include "tools/jack/StepRow.h"

#include <gtest/gtest.h>
#include <set>

namespace {

using namespace jackhost;
using Gate = RowStep::Gate;

// pitch is the semitone within the octave and octave is relative to the row's base octave: with
// base octave 2, note(0) writes C2, note(3, 1) D#3 and note(10, -1) A#1.
RowStep note(int pitch, int octave = 0, bool accent = false, bool slide = false) {
    return {Gate::Note, pitch, octave, accent, slide};
}
// Tie and rest steps; their other fields keep the member defaults.
const RowStep tie{Gate::Tie}, rest{Gate::Rest};

// Writes the row in the notation, parses that as a pattern file and reads it back as a row, the
// full round trip the tests check.
RowReading reread(const StepRow& row) {
    return readRow(tools::parsePattern("row.txt", writeRow(row)));
}

TEST(StepRow, WrittenRowsReadBackAsTheSameRow) {
    // Each row gives, in order, tempo, steps per bar, gate, base octave and the steps.
    struct Case {
        const char* what;
        StepRow row;
    } cases[] = {
        {"a bar of sixteenths",
         {126.0,
          16,
          50,
          2,
          {note(0), note(0, 0, true), rest, note(3, 0, false, true), note(5), tie,
           note(0, 1, true, true), note(10, -1), note(7), rest, note(0, 0, true), tie,
           note(0, 0, false, true), note(3), rest, note(7, -1)}}},
        {"decimal tempo, triplets, long gate, low octave",
         {133.25, 12, 75, 1, {note(11, -1), tie, tie, note(1, 1, true), rest, note(6)}}},
        {"one step", {20.0, 1, 25, 9, {note(7, 0, true, true)}}},
        {"the lowest notes", {300.0, 64, 100, -1, {note(0, 0), note(11, 1), note(4, 0)}}},
        {"two bars and a bit",
         {90.5, 8, 60, 3,
          [] {
              // Nineteen steps at 8 per bar make two full bars and three over, alternating octave
              // 0 and 1 with a slide on every odd step.
              std::vector<RowStep> steps;
              for (int i = 0; i < 19; ++i)
                  steps.push_back(note(2, i % 2, false, i % 2 == 1));
              return steps;
          }()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RowReading read = reread(c.row);
        EXPECT_TRUE(read.editable) << read.reason;
        EXPECT_EQ(read.row, c.row) << writeRow(c.row);
        // And each note is the MIDI note the row means.
        const tools::Pattern parsed = tools::parsePattern("row.txt", writeRow(c.row));
        // Each row step is one pattern step, ties and rests included, so the indexes line up.
        ASSERT_EQ(parsed.steps.size(), c.row.steps.size());
        for (std::size_t i = 0; i < parsed.steps.size(); ++i) {
            if (c.row.steps[i].gate != Gate::Note) continue;
            // midiNote must agree with the parser's note for every Note step; ties and rests are
            // skipped.
            EXPECT_EQ(parsed.steps[i].note, c.row.midiNote(c.row.steps[i])) << "step " << i;
        }
    }
}

TEST(StepRow, WritesOneBarALineInTheNotation) {
    const StepRow row{
        126.5,
        4,
        60,
        2,
        {note(0, 0, true), tie, note(3, 1, false, true), rest, note(10, -1, true, true)}};
    // At 4 steps per bar, the five steps make one line of four and one of one; A marks an accent,
    // S a slide, - a tie and . a rest.
    EXPECT_EQ(writeRow(row), "# written by tarvex-jack's step editor\n"
                             "tempo 126.5\nsteps 4\ngate 60\n"
                             "C2:A - D#3:S .\n"
                             "A#1:AS\n");
}

TEST(StepRow, ATieWithNothingToHoldIsWrittenAsARest) {
    StepRow row{120.0, 16, 50, 2, {tie, note(0), rest, tie, note(3), tie}};
    const RowReading read = reread(row); // the notation would refuse those ties
    ASSERT_TRUE(read.editable) << read.reason;
    // Ties with no sounding note before them become rests: step 0 has nothing before it and step 3
    // follows a rest, while step 5 follows the note at step 4 and stays a tie.
    normalizeTies(row);
    EXPECT_EQ(row.steps[0], rest);
    EXPECT_EQ(row.steps[3], rest);
    EXPECT_EQ(row.steps[5], tie);
    // The read-back row equals the normalized one, so the written text already carried those
    // rests.
    EXPECT_EQ(read.row, row);
}

TEST(StepRow, FilesThatAreMoreThanARowAreReadOnlyWithTheReason) {
    struct Case {
        const char* text;
        const char* reason;
    } cases[] = {
        {"C2 D2\ntempo 130\nE2", "tempo, steps or gate"},
        {"C2 D2\nsteps 8\nE2", "tempo, steps or gate"},
        {"C2 D2\ngate 80\nE2", "tempo, steps or gate"},
        {"C2 D2 *2", "repeats"},
        {"repeat 2\nC2 D2", "repeats"},
        {"C2 D2\nset cutoff 30\nE2", "set"},
        {"C1 C5", "three octaves"},
    };
    // Each text parses but is more than a plain row: it must be shown, not edited, with a reason
    // naming the feature.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const RowReading read = readRow(tools::parsePattern("f.txt", c.text));
        EXPECT_FALSE(read.editable);
        EXPECT_NE(read.reason.find(c.reason), std::string::npos) << read.reason;
        EXPECT_FALSE(read.row.steps.empty()); // still shown
    }
    // Sixty-five steps are one more than a row can hold; the reading keeps the first 64 and
    // refuses editing.
    std::string long65;
    for (int i = 0; i < 65; ++i)
        long65 += "C2 ";
    const RowReading longRead = readRow(tools::parsePattern("f.txt", long65));
    EXPECT_FALSE(longRead.editable);
    EXPECT_EQ(longRead.row.steps.size(), 64u);
    // Three octaves fit: the row's octave is the middle one.
    const RowReading wide = readRow(tools::parsePattern("f.txt", "C1 C2 B3"));
    ASSERT_TRUE(wide.editable) << wide.reason;
    EXPECT_EQ(wide.row.baseOctave, 2);
    EXPECT_EQ(wide.row.steps[0].octave, -1);
    EXPECT_EQ(wide.row.steps[2].octave, 1);
}

TEST(StepRow, TheSameSeedGivesTheSameLineWithAccentsAndSlides) {
    std::set<std::string> lines;
    // Eight seeds, 0 and the largest uint32 among them, each checked for repeatability and shape.
    for (std::uint32_t seed : {0u, 1u, 2u, 3u, 77u, 12345u, 99999u, 4294967295u}) {
        SCOPED_TRACE(seed);
        StepRow a = emptyRow(16), b = emptyRow(16);
        // b starts with a different step, so equal results show that randomLine overwrites every
        // step.
        b.steps[3] = note(5, 1, true); // what was there before does not matter
        randomLine(a, seed);
        randomLine(b, seed);
        EXPECT_EQ(a, b);
        lines.insert(writeRow(a));
        int accents = 0, slides = 0;
        for (const RowStep& step : a.steps) {
            accents += step.accent;
            slides += step.slide;
            if (step.gate != Gate::Note) continue;
            // Every note's pitch must be one of these seven semitones.
            EXPECT_TRUE(std::set<int>({0, 2, 3, 5, 7, 8, 10}).count(step.pitch)) << step.pitch;
        }
        EXPECT_GT(accents, 0);
        EXPECT_GT(slides, 0);
        EXPECT_EQ(a.steps[0].gate, Gate::Note);
        const RowReading read = reread(a); // a line the notation takes, ties and all
        EXPECT_TRUE(read.editable) << read.reason;
        EXPECT_EQ(read.row.steps, a.steps);
    }
    // All eight seeds must give different written rows.
    EXPECT_EQ(lines.size(), 8u) << "different seeds, different lines";
}

// The line of a seed is part of what the page promises: it must not change between
// versions or targets (the ARM builds run this too). Changing the generator changes this.
TEST(StepRow, ASeedsLineIsTheSameOnEveryTarget) {
    StepRow row = emptyRow(16);
    randomLine(row, 12345u);
    const std::string text = writeRow(row);
    // Only the text after the gate line is compared; 8 is the length of "gate 50\n", and the
    // header lines are checked by the writing test.
    EXPECT_EQ(text.substr(text.find("gate 50\n") + 8),
              "D#3 . C2 . | . C2 C3 G2 | C1:AS G#2 . G2 | C2 C2 C2 D2:A\n");
}

} // namespace
