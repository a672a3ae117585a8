// The state file: what loads, what is refused and kept aside, how it is written, and when
// the saver writes it.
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

class StateFileTest : public testing::Test {
  protected:
    void SetUp() override {
        char folder[] = "/tmp/tarvex-state-test-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        dir_ = folder;
        plugin_.emplace(TARVEX_PLUGIN_PATH);
        plugin_->open();
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::string read(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    vsthost::VstPlugin& plugin() { return *plugin_; }

    fs::path dir_;
    std::optional<vsthost::VstPlugin> plugin_;
};

TEST_F(StateFileTest, SavedStateLoadsBack) {
    plugin().setParameter(1, 0.125f);
    const std::vector<std::uint8_t> chunk = plugin().getChunk();
    saveStateFile(path("state"), chunk);
    EXPECT_FALSE(fs::exists(path("state.tmp")));

    vsthost::VstPlugin fresh(TARVEX_PLUGIN_PATH);
    fresh.open();
    const StateLoad load = loadStateFile(path("state"), fresh);
    EXPECT_EQ(load.outcome, StateLoad::Outcome::Loaded);
    EXPECT_EQ(fresh.parameter(1), 0.125f);
}

TEST_F(StateFileTest, AMissingFileMeansDefaults) {
    const float before = plugin().parameter(1);
    const StateLoad load = loadStateFile(path("state"), plugin());
    EXPECT_EQ(load.outcome, StateLoad::Outcome::Missing);
    EXPECT_NE(load.message.find("no saved state yet"), std::string::npos);
    EXPECT_EQ(plugin().parameter(1), before);
}

TEST_F(StateFileTest, ARefusedFileIsKeptAsBadAndDefaultsStay) {
    const std::string contents[] = {"", "MPCP garbage", std::string("\0\0\0\0", 4)};
    for (const std::string& bytes : contents) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        write("state", bytes);
        const float before = plugin().parameter(1);
        const StateLoad load = loadStateFile(path("state"), plugin());
        EXPECT_EQ(load.outcome, StateLoad::Outcome::Refused);
        EXPECT_NE(load.message.find("kept as " + path("state.bad")), std::string::npos)
            << load.message;
        EXPECT_EQ(load.message.find('\n'), std::string::npos);
        EXPECT_FALSE(fs::exists(path("state")));
        EXPECT_EQ(read("state.bad"), bytes);
        EXPECT_EQ(plugin().parameter(1), before);
    }
}

TEST_F(StateFileTest, SavingReplacesTheFileWholeAndIgnoresALeftoverTemporary) {
    write("state", "old");
    write("state.tmp", "half-written by a save that a power cut stopped");
    saveStateFile(path("state"), {1, 2, 3});
    EXPECT_EQ(read("state"), std::string("\1\2\3"));
    EXPECT_FALSE(fs::exists(path("state.tmp")));
}

TEST_F(StateFileTest, SavingWhereNothingCanBeWrittenSaysWhere) {
    try {
        saveStateFile(path("no-such-folder/state"), {1});
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("no-such-folder/state.tmp: cannot create it"),
                  std::string::npos)
            << e.what();
    }
}

TEST_F(StateFileTest, SaverWaitsForQuietThenSavesAndSavesAtTheEnd) {
    std::atomic<std::uint64_t> changes{0};
    std::vector<std::string> said;
    StateSaver saver(
        path("state"), plugin(), [&] { return changes.load(); }, 1.0,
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
    EXPECT_TRUE(fs::exists(path("state")));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(saver.saves(), 1u);

    plugin().setParameter(1, 0.75f);
    saver.finish();
    EXPECT_EQ(saver.saves(), 2u);
    vsthost::VstPlugin fresh(TARVEX_PLUGIN_PATH);
    fresh.open();
    EXPECT_EQ(loadStateFile(path("state"), fresh).outcome, StateLoad::Outcome::Loaded);
    EXPECT_EQ(fresh.parameter(1), 0.75f);
    EXPECT_TRUE(said.empty());
}

TEST_F(StateFileTest, SaverReportsARepeatedFailureOnce) {
    std::atomic<std::uint64_t> changes{0};
    std::vector<std::string> said;
    StateSaver saver(
        path("gone/state"), plugin(), [&] { return changes.load(); }, 0.02,
        [&](const std::string& line) { said.push_back(line); });
    saver.start();
    // Three changes, each followed by enough quiet for an attempt, then the last one.
    for (int i = 0; i < 3; ++i) {
        changes.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    saver.finish();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("cannot save the state: " + path("gone/state.tmp")), std::string::npos)
        << said[0];
    EXPECT_EQ(saver.saves(), 0u);
}

} // namespace
