// The step editor on the box: edits reach the sequencer and the file only through the
// notation, saving writes over the file the box loaded as the state is written (a link
// followed, a read-only file refused), new patterns get files of their own beside the
// first, and read-only patterns and notes out of range are refused.
#include "tools/common/FileBytes.h"
#include "tools/jack/StepEditor.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using namespace jackhost;
using RequestKind = panel::PanelRequest::Kind;

std::string readText(const fs::path& path) {
    const std::vector<std::uint8_t> bytes = tools::readFileBytes(path.string());
    return {bytes.begin(), bytes.end()};
}

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

// The editor's rows have no `set` lines; a file loaded at start may (resolved here to a
// fixed value, as the instrument would).
LoopPattern build(const tools::Pattern& pattern, const std::string& name,
                  ClockSource clock = ClockSource::Internal) {
    return makeLoopPattern(pattern, name, timeBaseFor(clock, 0.0), 0.0,
                           [](const std::string&, const std::string&, const std::string&) {
                               return ResolvedParam{1, 0.3f};
                           });
}

panel::PanelRequest request(RequestKind kind, std::int32_t pattern, std::uint32_t value = 0) {
    panel::PanelRequest r;
    r.kind = kind;
    r.index = pattern;
    r.value = value;
    return r;
}

panel::PanelRequest stepRequest(std::int32_t step, int note, int octave, int gate, bool accent,
                                bool slide) {
    panel::PanelRequest r = request(RequestKind::EditStep, 0);
    r.position = step;
    r.note = note;
    r.octave = octave;
    r.gate = gate;
    r.accent = accent;
    r.slide = slide;
    return r;
}

class StepEditorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/tarvex-editor-test-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(folder / "real.txt", fs::perms::owner_all, ignored);
        fs::remove_all(folder, ignored);
    }

    // The sequencer playing `paths` (stopped), with room for `spare` more.
    void open(const std::vector<std::string>& texts, std::size_t spare = 1) {
        std::vector<LoopPattern> loops;
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const fs::path path = folder / ("p" + std::to_string(i) + ".txt");
            writeText(path, texts[i]);
            paths.push_back(path.string());
            loops.push_back(build(tools::parsePattern(path, texts[i]), path));
        }
        sequencer =
            std::make_unique<Sequencer>(std::move(loops), ClockSource::Internal, true, spare);
        editor = std::make_unique<StepEditor>(
            paths, *sequencer,
            [](const tools::Pattern& p, const std::string& name, ClockSource clock) {
                return build(p, name, clock);
            },
            nullptr, ClockSource::Internal);
    }

    // One period of the stopped sequencer: it takes what was offered.
    void period() {
        PeriodEvents events;
        sequencer->begin(64, 48000.0, events);
        sequencer->end();
    }

    fs::path folder;
    std::unique_ptr<Sequencer> sequencer;
    std::unique_ptr<StepEditor> editor;
};

TEST_F(StepEditorTest, EditsPlayAtOnceAndSaveWritesTheNotation) {
    open({"tempo 130\nC2 D#2 G2 C3\n"});
    const std::uint64_t taken = sequencer->patternsTaken();
    const panel::EditOutcome edited = editor->edit(stepRequest(1, 10, 0, 0, true, true));
    ASSERT_TRUE(edited.ok) << edited.error;
    EXPECT_NE(edited.message.find("\"unsaved\":true"), std::string::npos);
    EXPECT_NE(edited.message.find("[0,10,0,1,1]"), std::string::npos) << edited.message;
    ASSERT_TRUE(editor->edit(request(RequestKind::Tempo, 0, 1255)).ok);
    ASSERT_TRUE(editor->edit(request(RequestKind::Length, 0, 6)).ok);
    EXPECT_EQ(readText(folder / "p0.txt"), "tempo 130\nC2 D#2 G2 C3\n") << "not saved yet";
    period();
    EXPECT_EQ(sequencer->patternsTaken(), taken + 1) << "the latest version, once";

    const panel::EditOutcome saved = editor->edit(request(RequestKind::Save, 0));
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_NE(saved.message.find("\"unsaved\":false"), std::string::npos);
    EXPECT_EQ(readText(folder / "p0.txt"), "# written by tarvex-jack's step editor\n"
                                           "tempo 125.5\nsteps 16\ngate 50\n"
                                           "C2 A#1:AS G2 C3 | . .\n");
}

TEST_F(StepEditorTest, SavingFollowsALinkAndRefusesAReadOnlyFile) {
    open({"C2 D2\n"});
    const fs::path link = folder / "p0.txt";
    fs::rename(link, folder / "real.txt");
    fs::create_symlink("real.txt", link);
    ASSERT_TRUE(editor->edit(stepRequest(0, 7, 1, 0, false, false)).ok);
    ASSERT_TRUE(editor->edit(request(RequestKind::Save, 0)).ok);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_NE(readText(folder / "real.txt").find("G2 D2"), std::string::npos);

    ASSERT_TRUE(editor->edit(stepRequest(0, 9, 1, 0, false, false)).ok);
    fs::permissions(folder / "real.txt", fs::perms::owner_read | fs::perms::group_read);
    const std::string before = readText(folder / "real.txt");
    const panel::EditOutcome refused = editor->edit(request(RequestKind::Save, 0));
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find("not saved"), std::string::npos) << refused.error;
    EXPECT_EQ(readText(folder / "real.txt"), before);
    EXPECT_TRUE(fs::is_symlink(link));
}

TEST_F(StepEditorTest, NewPatternsGetFilesBesideTheFirstWhileThereIsRoom) {
    open({"tempo 140\nsteps 8\nC3 . G2 -\n"}, 1);
    writeText(folder / "pattern-2.txt", "C2\n"); // taken: the next free name is used
    const panel::EditOutcome added = editor->edit(request(RequestKind::NewPattern, 0));
    ASSERT_TRUE(added.ok) << added.error;
    EXPECT_EQ(sequencer->patternCount(), 2u);
    EXPECT_EQ(editor->patternCount(), 2);
    EXPECT_EQ(readText(folder / "pattern-2.txt"), "C2\n");
    const std::string text = readText(folder / "pattern-3.txt");
    EXPECT_NE(text.find("tempo 140\nsteps 8\n"), std::string::npos) << text;
    EXPECT_NE(added.message.find("\"name\":\"pattern-3.txt\""), std::string::npos);
    // The new one is edited like any other.
    panel::PanelRequest line = request(RequestKind::Line, 1, 99);
    EXPECT_TRUE(editor->edit(line).ok);

    const panel::EditOutcome full = editor->edit(request(RequestKind::NewPattern, 0));
    EXPECT_FALSE(full.ok);
    EXPECT_FALSE(fs::exists(folder / "pattern-4.txt")) << "no file for a pattern refused";
    EXPECT_EQ(sequencer->patternCount(), 2u);
}

TEST_F(StepEditorTest, ReadOnlyPatternsAndImpossibleEditsChangeNothing) {
    open({"C2 D2\nset cutoff 30\nE2\n", "C9 G9\n"});
    const std::uint64_t taken = sequencer->patternsTaken();
    const panel::EditOutcome readOnly = editor->edit(request(RequestKind::Length, 0, 4));
    EXPECT_FALSE(readOnly.ok);
    EXPECT_NE(readOnly.error.find("read-only"), std::string::npos) << readOnly.error;
    EXPECT_FALSE(editor->edit(request(RequestKind::Save, 0)).ok);
    EXPECT_NE(editor->describe(0).find("\"editable\":false"), std::string::npos);

    panel::PanelRequest tooHigh = stepRequest(0, 8, 2, 0, false, false); // G#10
    tooHigh.index = 1;
    EXPECT_FALSE(editor->edit(tooHigh).ok);
    panel::PanelRequest past = stepRequest(2, 0, 1, 0, false, false); // a third step of two
    past.index = 1;
    EXPECT_FALSE(editor->edit(past).ok);
    EXPECT_FALSE(editor->edit(request(RequestKind::Length, 5, 4)).ok);
    period();
    EXPECT_EQ(sequencer->patternsTaken(), taken);
    EXPECT_EQ(readText(folder / "p1.txt"), "C9 G9\n");
}

TEST_F(StepEditorTest, AClockSwitchPlaysTheRowsAsShownAndRefusesWhatItCannotRead) {
    // An unsaved edit plays on after the switch, as the page shows it; the file on disk
    // is not what switches. A pattern with `set` lines needs the reloader's plug-in:
    // without one the switch is refused and nothing changes.
    open({"tempo 120\nC2 D2\n", "C2\nset cutoff 30\nE2\n"});
    panel::PanelRequest toMidi = request(RequestKind::Clock, 0);
    toMidi.position = 1;
    const panel::EditOutcome refusedSwitch = editor->edit(toMidi);
    EXPECT_FALSE(refusedSwitch.ok);
    EXPECT_NE(refusedSwitch.error.find("set"), std::string::npos) << refusedSwitch.error;
    EXPECT_NE(refusedSwitch.error.find("internal clock"), std::string::npos) << refusedSwitch.error;
    period();
    EXPECT_EQ(sequencer->clocksTaken(), 0u);
    EXPECT_NE(editor->describe(0).find("\"midiClock\":false"), std::string::npos);

    open({"tempo 120\nC2 D2\n", "tempo 120\nE2\n"});
    ASSERT_TRUE(editor->edit(stepRequest(1, 7, 1, 0, false, false)).ok); // D2 -> G2, unsaved
    const std::uint64_t revision = editor->revision();
    const panel::EditOutcome switched = editor->edit(toMidi);
    ASSERT_TRUE(switched.ok) << switched.error;
    EXPECT_GT(editor->revision(), revision) << "the pages hear of it";
    EXPECT_NE(editor->describe(0).find("\"clock\":\"MIDI clock\",\"midiClock\":true"),
              std::string::npos)
        << editor->describe(0);
    period();
    EXPECT_EQ(sequencer->clocksTaken(), 1u);

    // Started by MIDI: six ticks a sixteenth, the edited G2 on the second step.
    PeriodEvents events;
    std::vector<int> notes;
    for (int tick = 0; tick < 12; ++tick) {
        events.clear();
        sequencer->begin(64, 48000.0, events);
        if (tick == 0) sequencer->clockMessage(0, 0xFA, 0, 0);
        sequencer->clockMessage(1, 0xF8, 0, 0);
        sequencer->end();
        for (std::size_t i = 0; i < events.midiCount; ++i)
            if ((events.midi[i].status & 0xF0) == 0x90) notes.push_back(events.midi[i].data1);
    }
    EXPECT_EQ(notes, (std::vector<int>{36, 43}));

    // Stopped, an edit after the switch is made for the new clock and is taken at once.
    events.clear();
    sequencer->begin(64, 48000.0, events);
    sequencer->clockMessage(0, 0xFC, 0, 0);
    sequencer->end();
    const std::uint64_t taken = sequencer->patternsTaken();
    ASSERT_TRUE(editor->edit(stepRequest(0, 4, 1, 0, false, false)).ok);
    period();
    EXPECT_EQ(sequencer->patternsTaken(), taken + 1);
}

TEST_F(StepEditorTest, AReloadedFileBecomesTheRowShown) {
    open({"tempo 120\nC2 D2\n"});
    ASSERT_TRUE(editor->edit(stepRequest(0, 7, 1, 0, false, false)).ok);
    const std::uint64_t revision = editor->revision();
    editor->reloaded(0, "tempo 120\nF2 . A2\n");
    EXPECT_GT(editor->revision(), revision);
    const std::string shown = editor->describe(0);
    EXPECT_NE(shown.find("\"unsaved\":false"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\"steps\":[[0,5,1,0,0],[2,"), std::string::npos) << shown;
}

} // namespace
