// The state file: what loads, what is refused and kept aside, how it is written, and when
// the saver writes it.
#include "tools/common/VstInstrument.h"
#include "tools/jack/StateFile.h"
#include "tools/jack/StateSaver.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <thread>

namespace fs = std::filesystem;

namespace {

using namespace jackhost;

// Fixture with a fresh temporary folder per test; path, read and write work on names inside it.
class StateFileTest : public testing::Test {
  protected:
    void SetUp() override {
        char folder[] = "/tmp/tarvex-state-test-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        dir_ = folder;
        instrument_ = std::make_unique<tools::VstInstrument>(TARVEX_PLUGIN_PATH, 4096);
    }
    // remove_all also clears what the tests leave behind, .bad and leftover temporary files
    // included.
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::string read(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        // The istreambuf_iterator pair copies the file unformatted, so zero bytes survive the
        // compares.
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void write(const std::string& name, const std::string& bytes) const {
        // The ofstream temporary flushes and closes at the end of the statement, so the bytes are
        // on disk before the next call.
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    tools::VstInstrument& instrument() { return *instrument_; }
    vsthost::VstPlugin& plugin() { return instrument_->plugin(); }

    fs::path dir_;
    std::unique_ptr<tools::VstInstrument> instrument_;
};

TEST_F(StateFileTest, SavedStateLoadsBack) {
    plugin().setParameter(1, 0.125f);
    // getChunk takes the plug-in's state as bytes, and saveStateFile writes them as the file's
    // contents.
    const std::vector<std::uint8_t> chunk = plugin().getChunk();
    saveStateFile(path("state"), chunk);
    EXPECT_FALSE(fs::exists(path("state.tmp")));

    tools::VstInstrument freshInstrument(TARVEX_PLUGIN_PATH, 4096);
    vsthost::VstPlugin& fresh = freshInstrument.plugin();
    // A second instrument shows that the value came from the file, not from the plug-in that saved
    // it.
    const StateLoad load = loadStateFile(path("state"), freshInstrument);
    EXPECT_EQ(load.outcome, StateLoad::Outcome::Loaded);
    EXPECT_EQ(fresh.parameter(1), 0.125f);
}

TEST_F(StateFileTest, AMissingFileMeansDefaults) {
    const float before = plugin().parameter(1);
    const StateLoad load = loadStateFile(path("state"), instrument());
    EXPECT_EQ(load.outcome, StateLoad::Outcome::Missing);
    // A missing file is not an error: the outcome is Missing, the message says so and no parameter
    // is touched.
    EXPECT_NE(load.message.find("no saved state yet"), std::string::npos);
    EXPECT_EQ(plugin().parameter(1), before);
}

TEST_F(StateFileTest, ARefusedFileIsKeptAsBadAndDefaultsStay) {
    // The zero-byte case is built with an explicit length because the literal-only constructor
    // would stop at the first NUL.
    const std::string contents[] = {"", "MPCP garbage", std::string("\0\0\0\0", 4)};
    for (const std::string& bytes : contents) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        write("state", bytes);
        const float before = plugin().parameter(1);
        const StateLoad load = loadStateFile(path("state"), instrument());
        EXPECT_EQ(load.outcome, StateLoad::Outcome::Refused);
        // A refused file is renamed, not deleted: the original path is gone and state.bad holds
        // exactly the bytes written.
        EXPECT_NE(load.message.find("kept as " + path("state.bad")), std::string::npos)
            << load.message;
        // The message must fit on one line.
        EXPECT_EQ(load.message.find('\n'), std::string::npos);
        EXPECT_FALSE(fs::exists(path("state")));
        EXPECT_EQ(read("state.bad"), bytes);
        EXPECT_EQ(plugin().parameter(1), before);
    }
}

TEST_F(StateFileTest, SavingReplacesTheFileWholeAndIgnoresALeftoverTemporary) {
    write("state", "old");
    // A leftover partial file sits beside the state; the save must neither read it nor remove it.
    write(".state.partial-AbC123", "half-written by a save that a power cut stopped");
    saveStateFile(path("state"), {1, 2, 3});
    // The three new bytes replace "old" whole, with nothing of the old contents left.
    EXPECT_EQ(read("state"), std::string("\1\2\3"));
    // Only the leftover: the save's own temporary file is gone.
    std::size_t partials = 0;
    // rfind(prefix, 0) == 0 tests whether a name starts with the prefix, and the bool adds as 0 or
    // 1.
    for (const auto& entry : fs::directory_iterator(dir_))
        partials += entry.path().filename().string().rfind(".state.partial-", 0) == 0;
    EXPECT_EQ(partials, 1u);
}

TEST_F(StateFileTest, SavingWhereNothingCanBeWrittenSaysWhere) {
    try {
        // The parent folder does not exist, so the save must throw runtime_error naming the target
        // path.
        saveStateFile(path("no-such-folder/state"), {1});
        // Reached only if no exception was thrown.
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("no-such-folder/state: cannot create a file in"),
                  std::string::npos)
            << e.what();
    }
}

// The renderer's rules for files it replaces: a link is followed and its target gets the
// new bytes; a read-only file is refused and keeps its own.
TEST_F(StateFileTest, SavingFollowsALinkAndRefusesAReadOnlyFile) {
    write("real.state", "old");
    // state is a link to real.state: after the save the link stays a link and its target holds the
    // new bytes.
    fs::create_symlink(path("real.state"), path("state"));
    saveStateFile(path("state"), {4, 5});
    EXPECT_TRUE(fs::is_symlink(path("state")));
    EXPECT_EQ(read("real.state"), std::string("\4\5"));

    write("locked.state", "keep me");
    // Only the owner read bit is left, so the save must throw and the old contents stay.
    fs::permissions(path("locked.state"), fs::perms::owner_read);
    EXPECT_THROW(saveStateFile(path("locked.state"), {6}), std::runtime_error);
    EXPECT_EQ(read("locked.state"), "keep me");
}

// A chunk cut short can carry whole values before the cut; none of them may stay.
TEST_F(StateFileTest, ADamagedStateIsAppliedWholeOrNotAtAll) {
    // Three parameters are set so the chunk carries several changed values that a cut could split.
    plugin().setParameter(0, 0.2f);
    plugin().setParameter(1, 0.3f);
    plugin().setParameter(2, 0.4f);
    const std::vector<std::uint8_t> full = plugin().getChunk();
    // 60 bytes is the shortest cut tried below, so the chunk must be longer for every cut to be a
    // true prefix.
    ASSERT_GT(full.size(), 60u);

    tools::VstInstrument freshInstrument(TARVEX_PLUGIN_PATH, 4096);
    vsthost::VstPlugin& fresh = freshInstrument.plugin();
    // The fresh plug-in's chunk before any load is the baseline each refused cut must leave
    // unchanged.
    const std::vector<std::uint8_t> before = fresh.getChunk();
    for (std::size_t keep : {std::size_t(60), full.size() / 2, full.size() - 1}) {
        SCOPED_TRACE(keep);
        write("state", std::string(full.begin(), full.begin() + std::ptrdiff_t(keep)));
        const StateLoad load = loadStateFile(path("state"), freshInstrument);
        if (load.outcome == StateLoad::Outcome::Loaded) continue; // a prefix it takes whole
        // A refused cut must leave the whole state equal to the baseline, not partly applied.
        EXPECT_EQ(fresh.getChunk(), before);
    }
}

TEST_F(StateFileTest, SaverWaitsForQuietThenSavesAndSavesAtTheEnd) {
    // The counter the saver reads to learn of changes; the test adds to it directly.
    std::atomic<std::uint64_t> changes{0};
    std::vector<std::string> said;
    // The arguments are the target path, the instrument the chunk comes from, the change counter,
    // 1.0 s of quiet before saving, and a sink for report lines.
    StateSaver saver(
        path("state"), instrument(), [&] { return changes.load(); }, 1.0,
        [&](const std::string& line) { said.push_back(line); });
    saver.start();
    for (int i = 0; i < 3; ++i)
        changes.fetch_add(1);
    // Nothing yet: a second of quiet has not passed.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fs::exists(path("state")));
    // Then saved once (counted once the folder is flushed too).
    for (int i = 0; i < 500 && saver.saves() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop above polled up to 500 times at 10 ms, five seconds in all, for the first counted
    // save.
    EXPECT_TRUE(fs::exists(path("state")));
    // Another 100 ms with no new change must bring no second save.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(saver.saves(), 1u);

    // This change is not added to the counter, yet finish saves it: finish writes once more at the
    // end, which is why saves reaches 2.
    plugin().setParameter(1, 0.75f);
    EXPECT_TRUE(saver.finish());
    EXPECT_EQ(saver.saves(), 2u);
    tools::VstInstrument freshInstrument(TARVEX_PLUGIN_PATH, 4096);
    vsthost::VstPlugin& fresh = freshInstrument.plugin();
    EXPECT_EQ(loadStateFile(path("state"), freshInstrument).outcome, StateLoad::Outcome::Loaded);
    EXPECT_EQ(fresh.parameter(1), 0.75f);
    // A run with no failure reports nothing.
    EXPECT_TRUE(said.empty());
}

TEST_F(StateFileTest, SaverReportsARepeatedFailureOnce) {
    std::atomic<std::uint64_t> changes{0};
    std::vector<std::string> said;
    // The folder "gone" does not exist, so every attempt fails; 0.02 s of quiet makes each 150 ms
    // pause long enough for an attempt.
    StateSaver saver(
        path("gone/state"), instrument(), [&] { return changes.load(); }, 0.02,
        [&](const std::string& line) { said.push_back(line); });
    saver.start();
    // Three changes, each followed by enough quiet for an attempt, then the last one.
    for (int i = 0; i < 3; ++i) {
        changes.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    // finish returns false when its final save fails, on each call.
    EXPECT_FALSE(saver.finish());
    EXPECT_FALSE(saver.finish());
    // Several failed attempts and two finishes still give a single report line.
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("cannot save the state: " + path("gone/state")), std::string::npos)
        << said[0];
    // Failed attempts are never counted as saves.
    EXPECT_EQ(saver.saves(), 0u);
}

} // namespace
