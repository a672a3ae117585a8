// Loading and creating plug-ins: every way it can fail says what went wrong.
#include "FakePlugin.h"
#include "host/PluginLibrary.h"
#include "host/VstPlugin.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

using vsthost::HostOptions;
using vsthost::LoadError;
using vsthost::PluginLibrary;
using vsthost::VstPlugin;

namespace {

// The message of the LoadError that f throws; fails the test if none is thrown.
template <class F> std::string loadErrorOf(F&& f) {
    try {
        f();
    } catch (const LoadError& e) {
        return e.what();
    }
    ADD_FAILURE() << "no LoadError thrown";
    return {};
}

class FakeConfig : public ::testing::Test {
  protected:
    void SetUp() override { fake::resetConfig(); }
    void TearDown() override { fake::resetConfig(); }
};

} // namespace

TEST(PluginLibrary, MissingFileNamesThePath) {
    const std::string path = "/nonexistent/dir/missing-plugin.so";
    const std::string message = loadErrorOf([&] { PluginLibrary library(path); });
    EXPECT_NE(message.find("cannot open"), std::string::npos) << message;
    EXPECT_NE(message.find(path), std::string::npos) << message;
    // The same error reaches a caller of the instance class.
    EXPECT_EQ(loadErrorOf([&] { VstPlugin plugin(path); }), message);
}

TEST(PluginLibrary, FileThatIsNotALibraryCannotBeOpened) {
    const std::string path = ::testing::TempDir() + "not-a-plugin.so";
    {
        std::ofstream file(path);
        file << "this is text, not an ELF shared object\n";
    }
    const std::string message = loadErrorOf([&] { VstPlugin plugin(path); });
    EXPECT_NE(message.find("cannot open"), std::string::npos) << message;
    EXPECT_NE(message.find(path), std::string::npos) << message;
    std::remove(path.c_str());
}

TEST(PluginLibrary, SharedLibraryWithoutEntryPointIsRefused) {
    // The maths library is a real shared object that is certainly not a plug-in.
    const std::string message = loadErrorOf([] { VstPlugin plugin("libm.so.6"); });
    EXPECT_NE(message.find("VSTPluginMain"), std::string::npos) << message;
    EXPECT_NE(message.find("libm.so.6"), std::string::npos) << message;
    EXPECT_EQ(message.find("cannot open"), std::string::npos) << message;
}

TEST(PluginLibrary, MoveHandsOverTheEntryPoint) {
    PluginLibrary library(TARVEX_PLUGIN_PATH);
    ASSERT_NE(library.entry(), nullptr);
    const auto entry = library.entry();
    PluginLibrary moved(std::move(library));
    EXPECT_EQ(moved.entry(), entry);
    EXPECT_EQ(moved.path(), TARVEX_PLUGIN_PATH);
    EXPECT_EQ(library.entry(), nullptr);
}

TEST_F(FakeConfig, EntryReturningNullIsReported) {
    fake::config().returnNull = true;
    const std::string message = loadErrorOf([] { VstPlugin plugin(&fake::entry, "fake.so"); });
    EXPECT_NE(message.find("returned null"), std::string::npos) << message;
    EXPECT_NE(message.find("fake.so"), std::string::npos) << message;
}

TEST_F(FakeConfig, VersionAnswerReachesThePluginDuringCreation) {
    // The effect pointer is still null while VSTPluginMain runs; the answer must come
    // from the host object of the instance being created, not from a default.
    for (std::intptr_t version : {2400, 2300, 1}) {
        SCOPED_TRACE(version);
        VstPlugin plugin(&fake::entry, "fake", HostOptions{.vstVersion = version});
        EXPECT_EQ(fake::instanceOf(plugin.rawEffect())->versionSeen, version);
        EXPECT_EQ(plugin.host().requestCount(audioMasterVersion), 1);
    }
}

TEST_F(FakeConfig, VersionAnswerZeroRefusesThePlugin) {
    const int liveBefore = fake::liveInstances();
    const std::string message =
        loadErrorOf([] { VstPlugin plugin(&fake::entry, "fake", HostOptions{.vstVersion = 0}); });
    EXPECT_NE(message.find("returned null"), std::string::npos) << message;
    EXPECT_EQ(fake::liveInstances(), liveBefore);
}

namespace {
// The host leaves a record with a bad magic alone; only the test knows it is sound and
// closes it afterwards.
AEffect* lastBadRecord = nullptr;
AEffect* badMagicEntry(audioMasterCallback host) {
    lastBadRecord = fake::entry(host);
    return lastBadRecord;
}
} // namespace

TEST_F(FakeConfig, BadMagicIsReportedWithBothValues) {
    fake::config().magic = vstFourCC('N', 'o', 'p', 'e');
    const std::string message = loadErrorOf([] { VstPlugin plugin(&badMagicEntry, "fake"); });
    EXPECT_NE(message.find("bad magic"), std::string::npos) << message;
    EXPECT_NE(message.find("0x4E6F7065"), std::string::npos) << message; // what it gave
    EXPECT_NE(message.find("0x56737450"), std::string::npos) << message; // "VstP"
    ASSERT_NE(lastBadRecord, nullptr);
    lastBadRecord->dispatcher(lastBadRecord, effClose, 0, 0, nullptr, 0.0f);
}

TEST_F(FakeConfig, ImpossibleChannelCountIsRefusedAndTheEffectClosed) {
    const int closesBefore = fake::closeCount();
    fake::config().numOutputs = -2;
    const std::string message = loadErrorOf([] { VstPlugin plugin(&fake::entry, "fake"); });
    EXPECT_NE(message.find("channel"), std::string::npos) << message;
    EXPECT_EQ(fake::closeCount(), closesBefore + 1);
}
