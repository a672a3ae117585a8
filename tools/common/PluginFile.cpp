// ELF identification: the magic, the class (32 or 64-bit), the byte order, and e_machine
// at offset 18 of the header, in the file's own byte order.
#include "tools/common/PluginFile.h"

#include "tools/common/InputError.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tools {
namespace {

// e_machine values from the System V ABI's registry.
constexpr unsigned kX86 = 3, kArm = 40, kX86_64 = 62, kAArch64 = 183, kRiscV = 243;
constexpr unsigned kPowerPc = 20, kPowerPc64 = 21, kS390 = 22, kMips = 8;

#if defined(__x86_64__)
constexpr unsigned kThisMachine = kX86_64;
#elif defined(__aarch64__)
constexpr unsigned kThisMachine = kAArch64;
#elif defined(__arm__)
constexpr unsigned kThisMachine = kArm;
#elif defined(__i386__)
constexpr unsigned kThisMachine = kX86;
#else
constexpr unsigned kThisMachine = 0; // unknown: only the class is compared
#endif
// The pointer size gives the class this program was built as: 8 bytes is 64-bit, anything else
// 32-bit.
constexpr bool kThis64Bit = sizeof(void*) == 8;

} // namespace

// A path containing any slash is left as typed; "plugin.so" becomes "./plugin.so", and
// "dir/plugin.so" stays as it is.
std::string pluginPathAsTyped(const std::string& path) {
    return path.find('/') == std::string::npos ? "./" + path : path;
}

// Where one value covers both classes, is64Bit tells them apart; an unlisted value is shown by
// number with its class, so 99 in a 32-bit file gives "machine 99 (32-bit)".
std::string machineName(unsigned machine, bool is64Bit) {
    switch (machine) {
    case kX86:
        return "32-bit x86";
    case kX86_64:
        return is64Bit ? "x86-64" : "x32";
    case kArm:
        return "32-bit ARM";
    case kAArch64:
        return is64Bit ? "AArch64 (64-bit ARM)" : "AArch64 ILP32";
    case kRiscV:
        return is64Bit ? "64-bit RISC-V" : "32-bit RISC-V";
    case kPowerPc:
        return "32-bit PowerPC";
    case kPowerPc64:
        return "64-bit PowerPC";
    case kS390:
        return "IBM Z (s390)";
    case kMips:
        return "MIPS";
    default:
        return std::string("machine ") + std::to_string(machine) +
               (is64Bit ? " (64-bit)" : " (32-bit)");
    }
}

// The checks run from the most basic cause to the most specific, so the message names the first of
// these causes the file has.
void checkPluginFile(const std::string& path, const std::string& shownAs) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        // A name without a slash was looked up in the current folder, so the message says so.
        const bool plainName = shownAs.find('/') == std::string::npos;
        throw InputError(shownAs + ": cannot find the plug-in" +
                         (plainName ? " in the current folder" : "") + ": " + std::strerror(errno));
    }
    if (S_ISDIR(info.st_mode)) throw InputError(shownAs + ": is a folder, not a plug-in library");
    std::ifstream in(path, std::ios::binary);
    // Twenty bytes reach through e_machine at offsets 18 and 19; a shorter file fails the read.
    unsigned char header[20] = {};
    if (!in || !in.read(reinterpret_cast<char*>(header), sizeof header))
        throw InputError(shownAs + ": is not a plug-in library (too short or unreadable)");
    if (std::memcmp(header,
                    "\x7f"
                    "ELF",
                    4) != 0)
        throw InputError(shownAs + ": is not a plug-in library (not an ELF shared object)");
    // Byte 4 is the ELF class and byte 5 the data encoding; 2 means 64-bit and big-endian, and any
    // other value counts as 32-bit and little-endian.
    const bool is64Bit = header[4] == 2;
    const bool bigEndian = header[5] == 2;
    // In a little-endian file, bytes 18 and 19 of 0x3E and 0x00 give 62.
    const unsigned machine =
        bigEndian ? unsigned(header[18]) << 8 | header[19] : unsigned(header[19]) << 8 | header[18];
    // When this build knows no machine value, a file of any machine passes as long as its class
    // matches.
    const bool sameMachine = kThisMachine == 0 || machine == kThisMachine;
    if (!sameMachine || is64Bit != kThis64Bit)
        throw InputError(shownAs + ": is built for " + machineName(machine, is64Bit) +
                         ", but this program runs on " + machineName(kThisMachine, kThis64Bit) +
                         "; use a plug-in built for " + machineName(kThisMachine, kThis64Bit));
}

std::string defaultPluginPath() {
    char path[PATH_MAX];
    // readlink does not terminate the text, so the returned length bounds the string, and one byte
    // is kept spare.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    // If readlink fails, self is "./" and folder becomes ".", so both candidates are looked for
    // relative to the current folder.
    const std::string self = length > 0 ? std::string(path, std::size_t(length)) : "./";
    const std::string folder = self.substr(0, self.find_last_of('/'));
    const std::string candidates[] = {folder + "/tarvex.so", folder + "/../lib/vst/tarvex.so"};
    for (const std::string& candidate : candidates)
        if (access(candidate.c_str(), R_OK) == 0) return candidate;
    // When neither candidate is readable, the second is returned anyway, so the caller still gets
    // a path to report.
    return candidates[1];
}

} // namespace tools
