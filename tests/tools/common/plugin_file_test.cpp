// What the renderer says about a plug-in file before the loader sees it: a plain name means
// the current folder; a missing file, a file that is no library and a library built for
// another machine are told apart, the machine named from the ELF header.
#include "tools/common/InputError.h"
#include "tools/common/PluginFile.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

#if defined(__x86_64__)
// The name this test expects the plug-in check to give the machine it runs on. It must read
// exactly as in one case's message below, because the case whose message names it is expected to
// pass.
const std::string here = "x86-64";
#elif defined(__aarch64__)
const std::string here = "AArch64 (64-bit ARM)";
#elif defined(__arm__)
const std::string here = "32-bit ARM";
#else
// Here no case's message matches, so every library case below is expected to be refused, and each
// refusal must mention "this machine".
const std::string here = "this machine";
#endif

// The first 20 bytes of an ELF header: magic, class, byte order, and e_machine at 18.
std::string elfHeader(unsigned char elfClass, unsigned char order, unsigned machine) {
    // A 64-byte buffer of zeros in which only the fields below are set.
    std::string h(64, '\0');
    h.replace(0, 4,
              "\x7f"
              "ELF");
    // EI_CLASS: the cases pass 1 where their message names a 32-bit machine and 2 for a 64-bit
    // one.
    h[4] = char(elfClass);
    h[5] = char(order);
    // EI_VERSION, which the ELF format sets to 1.
    h[6] = 1;
    h[16] = 3; // a shared object
    // e_machine is two bytes in the file's own byte order. Order 1 puts the low byte first and any
    // other value puts the high byte first; for example the PowerPC case, order 2 and machine 21,
    // writes 0x00 then 0x15.
    if (order == 1) {
        h[18] = char(machine & 0xFF);
        h[19] = char(machine >> 8);
    } else {
        h[18] = char(machine >> 8);
        h[19] = char(machine & 0xFF);
    }
    return h;
}

// Returns the check's error text, or an empty string when checkPluginFile throws nothing. Only
// InputError is caught, so any other exception fails the test instead of producing a message.
std::string messageOf(const std::string& path) {
    try {
        tools::checkPluginFile(path, path);
    } catch (const tools::InputError& e) {
        return e.what();
    }
    return "";
}

} // namespace

// Only a bare name with no slash gains "./". A path that already holds a slash, whether relative
// or absolute, comes back unchanged.
TEST(PluginFile, APlainNameMeansTheCurrentFolder) {
    EXPECT_EQ(tools::pluginPathAsTyped("tarvex.so"), "./tarvex.so");
    EXPECT_EQ(tools::pluginPathAsTyped("./tarvex.so"), "./tarvex.so");
    EXPECT_EQ(tools::pluginPathAsTyped("/usr/lib/vst/tarvex.so"), "/usr/lib/vst/tarvex.so");
    EXPECT_EQ(tools::pluginPathAsTyped("vst/tarvex.so"), "vst/tarvex.so");
}

TEST(PluginFile, NamesTheCauseOfAFileThatCannotBeAPlugin) {
    // The process id in the name gives two test processes running at once different folders.
    const fs::path dir =
        fs::temp_directory_path() / ("tarvex-plugin-file-" + std::to_string(getpid()));
    fs::create_directories(dir);
    struct Case {
        const char* name;
        std::string bytes;
        std::string message; // after "<path>: "
    };
    const Case cases[] = {
        {"text.so", "not a library at all, but long enough",
         "is not a plug-in library (not an ELF shared object)"},
        {"short.so",
         "\x7f"
         "EL",
         "is not a plug-in library (too short or unreadable)"},
        {"aarch64.so", elfHeader(2, 1, 183), "is built for AArch64 (64-bit ARM)"},
        {"armhf.so", elfHeader(1, 1, 40), "is built for 32-bit ARM"},
        {"amd64.so", elfHeader(2, 1, 62), "is built for x86-64"},
        {"i386.so", elfHeader(1, 1, 3), "is built for 32-bit x86"},
        {"ppc64.so", elfHeader(2, 2, 21), "is built for 64-bit PowerPC"},
        {"riscv.so", elfHeader(2, 1, 243), "is built for 64-bit RISC-V"},
    };
    for (const Case& c : cases) {
        const std::string path = (dir / c.name).string();
        // The temporary stream is flushed and closed at the end of this statement, before
        // messageOf opens the file.
        std::ofstream(path, std::ios::binary) << c.bytes;
        const std::string message = messageOf(path);
        SCOPED_TRACE(message);
        // On x86-64, AArch64 and 32-bit ARM exactly one case names the running machine, and that
        // library must pass silently.
        if (c.message == "is built for " + here) {
            EXPECT_EQ(message, "") << "a library for this machine passes";
            continue;
        }
        // rfind(..., 0) == 0 holds only when the message starts with the path and the expected
        // cause. Text may follow it.
        EXPECT_EQ(message.rfind(path + ": " + c.message, 0), 0u);
        if (c.message.rfind("is built for", 0) == 0) {
            // A wrong-machine refusal must also name the machine this program runs on.
            EXPECT_NE(message.find("but this program runs on " + here), std::string::npos);
        }
    }
    // A missing file is reported with the system's error text after the cause.
    EXPECT_EQ(messageOf((dir / "missing.so").string()),
              (dir / "missing.so").string() +
                  ": cannot find the plug-in: No such file or directory");
    EXPECT_EQ(messageOf(dir.string()), dir.string() + ": is a folder, not a plug-in library");
    try {
        // The first argument is the path opened and the second the name as typed. When the typed
        // name had "./" added, the message names the typed form and says the current folder was
        // searched.
        tools::checkPluginFile("./nothing-here.so", "nothing-here.so");
        ADD_FAILURE();
    } catch (const tools::InputError& e) {
        EXPECT_STREQ(e.what(),
                     "nothing-here.so: cannot find the plug-in in the current folder: No such file "
                     "or directory");
    }
    fs::remove_all(dir);
}
