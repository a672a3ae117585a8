// The page's folder: only plain files directly in it, whatever a request names.
#include "tools/panel/StaticFiles.h"

#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A temporary directory made by mkdtemp, which fills in the XXXXXX in place. It is removed with rm
// -rf when the Folder is destroyed.
struct Folder {
    std::string path;
    Folder() {
        char name[] = "/tmp/tarvex-www-XXXXXX";
        path = mkdtemp(name);
    }
    ~Folder() {
        [[maybe_unused]] const int removed = std::system(("rm -rf '" + path + "'").c_str());
    }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(path + "/" + name) << text;
    }
};

TEST(StaticFiles, ServesOnlyPlainFilesOfTheFolder) {
    // A second folder holds the target that the symlinks point out to.
    Folder outside;
    outside.write("secret.txt", "secret");
    Folder www;
    www.write("index.html", "<p>page</p>");
    www.write("panel.css", "p{}");
    www.write(".hidden", "hidden");
    mkdir((www.path + "/sub").c_str(), 0755);
    www.write("sub/inner.html", "inner");
    ASSERT_EQ(symlink((outside.path + "/secret.txt").c_str(), (www.path + "/link.txt").c_str()), 0);
    ASSERT_EQ(symlink(outside.path.c_str(), (www.path + "/out").c_str()), 0);
    // The files are read only after the folder is fully set up: a hidden file, a subfolder, a link
    // to a file outside and a link to the outside folder.
    const panel::StaticFiles files(www.path);
    const std::string outsidePath = outside.path + "/secret.txt";

    struct Case {
        const char* path;
        const char* body; // null: refused
    } cases[] = {
        {"/", "<p>page</p>"},
        {"/index.html", "<p>page</p>"},
        {"/panel.css", "p{}"},
        {"/.hidden", nullptr},
        {"/sub/inner.html", nullptr},
        {"/sub", nullptr},
        {"/link.txt", nullptr},
        {"/out/secret.txt", nullptr},
        {"/../index.html", nullptr},
        {"/..", nullptr},
        {"/%2e%2e/secret.txt", nullptr},
        {"//index.html", nullptr},
        {"index.html", nullptr},
        {"/index.html/", nullptr},
        {"/index.html\\..\\x", nullptr},
        {outsidePath.c_str(), nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const panel::StaticFile* file = files.find(c.path);
        if (c.body == nullptr) {
            EXPECT_EQ(file, nullptr) << c.path;
        } else {
            ASSERT_NE(file, nullptr) << c.path;
            EXPECT_EQ(file->bytes, c.body);
        }
    }
    EXPECT_EQ(files.find("/panel.css")->contentType, "text/css; charset=utf-8");
    // Only the two accepted files count: 11 + 3 = 14 bytes. The hidden file, the subfolder's file
    // and the links add nothing.
    EXPECT_EQ(files.totalBytes(), std::string("<p>page</p>p{}").size());
}

TEST(StaticFiles, AFolderWithoutAnIndexIsRefused) {
    Folder www;
    www.write("panel.css", "p{}");
    // A folder with no index.html is refused, and so is a folder that does not exist.
    EXPECT_THROW(panel::StaticFiles{www.path}, std::runtime_error);
    EXPECT_THROW(panel::StaticFiles{www.path + "/none"}, std::runtime_error);
}

} // namespace
