// Pattern files edited while the sequencer plays: a changed file is offered to the
// sequencer, a file with a mistake is reported with its line and changes nothing, and an
// unchanged or vanished file is left alone.
#include "tools/common/FileBytes.h"
#include "tools/common/Pattern.h"
#include "tools/jack/PatternReloader.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using namespace jackhost;

LoopPattern load(const std::string& path, const std::string& text, ClockSource clock) {
    return makeLoopPattern(tools::parsePattern(path, text), path, timeBaseFor(clock, 0.0), 0.0,
                           nullptr);
}

LoopPattern loadFile(const std::string& path) {
    const std::vector<std::uint8_t> bytes = tools::readFileBytes(path);
    return load(path, std::string(bytes.begin(), bytes.end()), ClockSource::Internal);
}

// The first note the sequencer plays in the next bar.
int firstNoteOfNextBar(Sequencer& sequencer) {
    PeriodEvents events;
    for (int period = 0; period < 2000; ++period) {
        events.clear();
        sequencer.begin(64, 48000.0, events);
        sequencer.end();
        for (std::size_t i = 0; i < events.midiCount; ++i)
            if ((events.midi[i].status & 0xF0) == 0x90 && events.midi[i].data2 > 0)
                return events.midi[i].data1;
    }
    return -1;
}

TEST(PatternReloaderTest, AnEditedFileIsOfferedAndAMistakeKeepsThePlayingVersion) {
    char folder[] = "/tmp/tarvex-reload-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/bass.pat";
    const auto write = [&](const std::string& text) { std::ofstream(path) << text; };
    // One step per bar at 240 bpm: each bar line is 3000 frames away.
    write("tempo 240\nC2\n");
    Sequencer sequencer({loadFile(path)}, ClockSource::Internal);
    PatternReloader reloader({path}, load);
    EXPECT_EQ(firstNoteOfNextBar(sequencer), 36);

    EXPECT_TRUE(reloader.check(sequencer).empty()); // nothing changed

    write("tempo 240\nG2:A\n");
    std::vector<std::string> lines = reloader.check(sequencer);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("reloaded"), std::string::npos) << lines[0];
    EXPECT_EQ(firstNoteOfNextBar(sequencer), 43);
    EXPECT_EQ(sequencer.patternsTaken(), 1u);

    write("tempo 240\nG2 X9 C2\n");
    lines = reloader.check(sequencer);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(path + ":2:"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("kept"), std::string::npos) << lines[0];
    EXPECT_TRUE(reloader.check(sequencer).empty()); // said once
    EXPECT_EQ(firstNoteOfNextBar(sequencer), 43);
    EXPECT_EQ(sequencer.patternsTaken(), 1u);

    // Gone while an editor replaces it: nothing happens until it is back.
    fs::remove(path);
    EXPECT_TRUE(reloader.check(sequencer).empty());
    write("tempo 240\nD#2\n");
    lines = reloader.check(sequencer);
    ASSERT_EQ(lines.size(), 1u);
    (void)firstNoteOfNextBar(sequencer);
    EXPECT_EQ(firstNoteOfNextBar(sequencer), 39);
    fs::remove_all(folder);
}

} // namespace
