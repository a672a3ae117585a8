// The step-pattern notation: what each kind of step plays, and the error for each mistake.
#include "tools/common/InputError.h"
#include "tools/common/Pattern.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr double kStep = 0.125; // a sixteenth at the default 120 bpm and 16 steps per bar
constexpr int kOn = 0x90, kOff = 0x80;
constexpr int kPlain = tools::kPlainVelocity, kAccent = tools::kAccentVelocity;

struct Expected {
    double timeSec;
    int status, note, velocity;
};

struct GoodCase {
    const char* text;
    std::vector<Expected> events;
    double lengthSec;
};

} // namespace

TEST(Pattern, PlaysNotesRestsTiesAccentsAndSlides) {
    const GoodCase cases[] = {
        // A plain note sounds for the gate (half a step by default); an accent is a loud note.
        {"C2 . D#2:A .",
         {{0, kOn, 36, kPlain},
          {kStep / 2, kOff, 36, 0},
          {2 * kStep, kOn, 39, kAccent},
          {2.5 * kStep, kOff, 39, 0}},
         4 * kStep},
        // Ties hold the note; the gate applies in the last tied step.
        {"C2 - - .", {{0, kOn, 36, kPlain}, {2.5 * kStep, kOff, 36, 0}}, 4 * kStep},
        // A slide holds the note into the next one and releases it a fifth of a step later.
        {"C2:S D2 .",
         {{0, kOn, 36, kPlain},
          {kStep, kOn, 38, kPlain},
          {1.2 * kStep, kOff, 36, 0},
          {1.5 * kStep, kOff, 38, 0}},
         3 * kStep},
        // A slide over a tie slides at the end of the tied note.
        {"C2:S - D2",
         {{0, kOn, 36, kPlain},
          {2 * kStep, kOn, 38, kPlain},
          {2.2 * kStep, kOff, 36, 0},
          {2.5 * kStep, kOff, 38, 0}},
         3 * kStep},
        // A slide into the same pitch joins the notes; the joined note's slide carries on.
        {"C2:S C2:S C2 G2",
         {{0, kOn, 36, kPlain},
          {2.5 * kStep, kOff, 36, 0},
          {3 * kStep, kOn, 43, kPlain},
          {3.5 * kStep, kOff, 43, 0}},
         4 * kStep},
        // A slide into a rest, or off the end, holds the whole step.
        {"C2:AS . E2:SA",
         {{0, kOn, 36, kAccent},
          {kStep, kOff, 36, 0},
          {2 * kStep, kOn, 40, kAccent},
          {3 * kStep, kOff, 40, 0}},
         3 * kStep},
        // Tempo, steps per bar and gate: a quarter-note step at 60 bpm lasts a second.
        {"tempo 60\nsteps 4\ngate 100\nA4 Bb-1 | G9",
         {{0, kOn, 69, kPlain},
          {1, kOff, 69, 0},
          {1, kOn, 10, kPlain},
          {2, kOff, 10, 0},
          {2, kOn, 127, kPlain},
          {3, kOff, 127, 0}},
         3},
        // Settings apply from where they stand; lowercase, flats and comments are fine.
        {"bb1:sa # first\r\ntempo 60\r\nc-1 # second\r\n",
         {{0, kOn, 34, kAccent},
          {kStep, kOn, 0, kPlain},
          {kStep + 0.2 * 0.25, kOff, 34, 0},
          {kStep + 0.125, kOff, 0, 0}},
         kStep + 0.25},
        // A line repeat plays the line again; a whole-pattern repeat plays everything again.
        {"repeat 2\nC2 *2\nE2",
         {{0, kOn, 36, kPlain},
          {0.5 * kStep, kOff, 36, 0},
          {kStep, kOn, 36, kPlain},
          {1.5 * kStep, kOff, 36, 0},
          {2 * kStep, kOn, 40, kPlain},
          {2.5 * kStep, kOff, 40, 0},
          {3 * kStep, kOn, 36, kPlain},
          {3.5 * kStep, kOff, 36, 0},
          {4 * kStep, kOn, 36, kPlain},
          {4.5 * kStep, kOff, 36, 0},
          {5 * kStep, kOn, 40, kPlain},
          {5.5 * kStep, kOff, 40, 0}},
         6 * kStep},
        // A slide at the end of a repeated line glides into the repeat's first note.
        {"C2 E2:S *2",
         {{0, kOn, 36, kPlain},
          {0.5 * kStep, kOff, 36, 0},
          {kStep, kOn, 40, kPlain},
          {2 * kStep, kOn, 36, kPlain},
          {2.2 * kStep, kOff, 40, 0},
          {2.5 * kStep, kOff, 36, 0},
          {3 * kStep, kOn, 40, kPlain},
          {4 * kStep, kOff, 40, 0}},
         4 * kStep},
    };
    for (const GoodCase& c : cases) {
        SCOPED_TRACE(c.text);
        const tools::Performance p = tools::readPattern("p.txt", c.text);
        ASSERT_EQ(p.midi.size(), c.events.size());
        for (std::size_t i = 0; i < c.events.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(p.midi[i].timeSec, c.events[i].timeSec, 1e-12);
            EXPECT_EQ(p.midi[i].status, c.events[i].status);
            EXPECT_EQ(p.midi[i].data1, c.events[i].note);
            EXPECT_EQ(p.midi[i].data2, c.events[i].velocity);
        }
        EXPECT_NEAR(p.lengthSec, c.lengthSec, 1e-12);
    }
}

TEST(Pattern, SetsTakeEffectWhereTheyStandInEveryRepeat) {
    const tools::Performance p =
        tools::readPattern("p.txt", "repeat 2\nset cutoff 30 %  # low\nC2 .\n"
                                    "set Drive Type Fuzz\nD2\n");
    struct Expected {
        double timeSec;
        const char *param, *text, *where;
    };
    const Expected expected[] = {{0, "cutoff", "30 %", "p.txt:2"},
                                 {2 * kStep, "Drive", "Type Fuzz", "p.txt:4"},
                                 {3 * kStep, "cutoff", "30 %", "p.txt:2"},
                                 {5 * kStep, "Drive", "Type Fuzz", "p.txt:4"}};
    ASSERT_EQ(p.params.size(), std::size(expected));
    for (std::size_t i = 0; i < p.params.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(p.params[i].timeSec, expected[i].timeSec, 1e-12);
        EXPECT_EQ(p.params[i].param, expected[i].param);
        EXPECT_EQ(p.params[i].text, expected[i].text);
        EXPECT_EQ(p.params[i].where, expected[i].where);
    }
}

TEST(Pattern, RejectsMistakesNamingLineAndColumn) {
    struct BadCase {
        const char* text;
        const char* message;
    };
    const BadCase cases[] = {
        {"C2 H2", "p.txt:1:4: unknown note 'H2'"},
        {"C2 C#x", "p.txt:1:4: unknown note 'C#x'"},
        {"\n\nC2 C", "p.txt:3:4: note 'C' needs an octave, as in C2"},
        {"G#9", "p.txt:1:1: note 'G#9' is outside the MIDI range C-1 to G9"},
        {"Cb-1", "p.txt:1:1: note 'Cb-1' is outside the MIDI range C-1 to G9"},
        {"C2:X", "p.txt:1:4: unknown flag 'X' in 'C2:X' (A accents, S slides)"},
        {"C2:AsA", "p.txt:1:6: flag 'A' given twice in 'C2:AsA'"},
        {"C2: D2", "p.txt:1:3: no flags after ':' in 'C2:'"},
        {"C2 .:A", "p.txt:1:5: a rest takes no flags ('.:A')"},
        {"C2 -:S", "p.txt:1:5: a tie takes no flags ('-:S')"},
        {"- C2", "p.txt:1:1: tie '-' has no note before it to hold"},
        {"C2\n. -", "p.txt:2:3: tie '-' has no note before it to hold"},
        // Held by the note before the line the first time, after a rest the second.
        {"C2\n- . *2", "p.txt:2:1: tie '-' has no note before it to hold"},
        {"tempo 400\nC2", "p.txt:1:7: tempo 400 is outside 20 to 300 beats per minute"},
        {"tempo fast\nC2", "p.txt:1:7: tempo 'fast' is not a number"},
        {"tempo\nC2", "p.txt:1:1: tempo needs one number"},
        {"steps 2.5\nC2", "p.txt:1:7: steps needs a whole number"},
        {"gate 10\nC2", "p.txt:1:6: gate 10 is outside 25 to 100 percent of a step"},
        {"temp 120\nC2", "p.txt:1:1: unknown directive 'temp' (tempo, steps, gate, repeat or set)"},
        {"repeat 2\nrepeat 3\nC2", "p.txt:2:1: repeat is already given on line 1"},
        {"set cutoff\nC2", "p.txt:1:1: set needs a parameter and a value, as in: set cutoff 40"},
        {"C2 *0", "p.txt:1:4: line repeat '*0' needs a count from 1 to 10000, as in *2"},
        {"C2 *x", "p.txt:1:4: line repeat '*x' needs a count from 1 to 10000, as in *2"},
        {"  *2", "p.txt:1:3: a line repeat needs steps before it"},
        {"C2 *2 D2", "p.txt:1:4: a line repeat '*2' must end the line"},
        {"# nothing but a comment\n", "p.txt:2:1: the pattern has no steps"},
        {"repeat 10000\nC2 D2 E2 F2 *100", "p.txt:1:1: the pattern grows past 1000000 steps"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            tools::readPattern("p.txt", c.text);
            ADD_FAILURE() << "read without an error";
        } catch (const tools::InputError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // Past the cap within lines played once, which are held as one run: the line it passes
    // on is named, at its last word as before.
    std::string thousandLines;
    for (int line = 0; line < 1000; ++line) {
        for (int i = 0; i < 1000; ++i)
            thousandLines += i == 0 ? "." : " .";
        thousandLines += "\n";
    }
    std::string thousandRests = thousandLines.substr(0, 2000);
    const struct {
        std::string text, message;
    } longCases[] = {
        {thousandLines + thousandRests + thousandRests,
         "p.txt:1001:1999: the pattern grows past 1000000 steps"},
        {thousandLines + thousandRests.substr(0, 1999) + " |\n",
         "p.txt:1001:2001: the pattern grows past 1000000 steps"},
    };
    for (const auto& c : longCases) {
        try {
            tools::readPattern("p.txt", c.text);
            ADD_FAILURE() << "read without an error";
        } catch (const tools::InputError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
    // 10,000 set lines repeated 10,000 times, a file of 140 KB: refused before the copies
    // are made, which would take gigabytes.
    std::string manySets = "repeat 10000\nC2\n";
    for (int i = 0; i < 10000; ++i)
        manySets += "set cutoff 40\n";
    try {
        tools::readPattern("p.txt", manySets);
        ADD_FAILURE() << "read without an error";
    } catch (const tools::InputError& e) {
        EXPECT_STREQ(e.what(), "p.txt:1:1: the pattern's set lines grow past 1000000 changes");
    }
}
