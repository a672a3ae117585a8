// The panel's access key: made from the random source, kept private, compared fully.
#include "tools/panel/AccessKey.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Creates a fresh uniquely named folder under /tmp, and removes it and everything in it when the
// test ends.
struct TempFolder {
    std::string path;
    TempFolder() {
        char name[] = "/tmp/tarvex-key-XXXXXX";
        path = mkdtemp(name);
    }
    ~TempFolder() {
        // Runs rm -rf through the shell; the result is deliberately ignored.
        [[maybe_unused]] const int removed = std::system(("rm -rf '" + path + "'").c_str());
    }
};

TEST(AccessKey, NewKeysAreValidAndDiffer) {
    // Two keys made one after the other must each pass validAccessKey and must differ.
    const std::string a = panel::makeAccessKey(), b = panel::makeAccessKey();
    EXPECT_TRUE(panel::validAccessKey(a)) << a;
    EXPECT_NE(a, b);
}

TEST(AccessKey, MadeOnceKeptPrivateAndReadBack) {
    TempFolder folder;
    const std::string path = folder.path + "/state.key";
    // The first call creates the file. The second must read the same key back instead of making a
    // new one.
    const std::string key = panel::loadOrMakeAccessKey(path);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // Only the owner may read or write the key file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(panel::loadOrMakeAccessKey(path), key);
    // No file with ".tmp" added to the key's name may remain once the key is in place.
    EXPECT_NE(access((path + ".tmp").c_str(), F_OK), 0) << "no temporary file left";
}

TEST(AccessKey, RefusesAKeyOthersCanReadOrAFileWithoutOne) {
    TempFolder folder;
    const std::string readable = folder.path + "/readable.key";
    std::ofstream(readable) << panel::makeAccessKey() << "\n";
    // Set explicitly, since the mode the stream creates the file with depends on the umask.
    chmod(readable.c_str(), 0644);
    EXPECT_THROW(panel::loadOrMakeAccessKey(readable), std::runtime_error);

    const std::string garbage = folder.path + "/garbage.key";
    std::ofstream(garbage) << "let me in\n";
    chmod(garbage.c_str(), 0600);
    EXPECT_THROW(panel::loadOrMakeAccessKey(garbage), std::runtime_error);
    // The refused file must keep its content: a file that holds no key is neither replaced nor
    // truncated.
    std::ifstream still(garbage);
    std::string line;
    std::getline(still, line);
    EXPECT_EQ(line, "let me in") << "a file that holds no key is left alone";

    const std::string link = folder.path + "/link.key";
    // A link to a file must be refused even though the file behind it has owner-only permissions.
    ASSERT_EQ(symlink(garbage.c_str(), link.c_str()), 0);
    EXPECT_THROW(panel::loadOrMakeAccessKey(link), std::runtime_error) << "links are not followed";
}

// The cases differ from the key in its first character, its last character, its length in either
// direction, or consist entirely of NUL bytes; only the exact key compares equal.
TEST(AccessKey, ComparesEveryCharacterAndTheLength) {
    const std::string key = "0123456789abcdef0123456789abcdef";
    struct Case {
        std::string given;
        bool same;
    } cases[] = {
        {key, true},
        {"", false},
        {key.substr(0, 31), false},
        {key + "0", false},
        {"1123456789abcdef0123456789abcdef", false},
        {"0123456789abcdef0123456789abcdee", false},
        {std::string(32, '\0'), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(panel::sameKey(c.given, key), c.same) << "'" << c.given << "'";
    // Uppercase hex is not a valid key, and neither is a key one character short.
    EXPECT_FALSE(panel::validAccessKey("0123456789ABCDEF0123456789ABCDEF"));
    EXPECT_FALSE(panel::validAccessKey(key.substr(1)));
}

} // namespace
