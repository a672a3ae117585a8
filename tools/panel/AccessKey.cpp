// Key making, keeping and comparing.
#include "tools/panel/AccessKey.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace panel {
namespace {

// 16 bytes are 128 bits, written as 32 hex digits.
constexpr std::size_t kKeyBytes = 16;

[[noreturn]] void fail(const std::string& path, const std::string& what) {
    throw std::runtime_error(path + ": " + what);
}

} // namespace

std::string makeAccessKey() {
    unsigned char bytes[kKeyBytes];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        // With flags 0, getrandom waits until the system's random source is ready. A call cut
        // short by a signal is retried. A call may also return fewer bytes than asked, hence the
        // loop until all 16 are filled.
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("no random bytes for the panel's key");
        got += std::size_t(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string key;
    // Each byte becomes two lower-case digits, high half first: 0xA7 gives "a7".
    for (unsigned char b : bytes) {
        key += digits[b >> 4];
        key += digits[b & 15];
    }
    return key;
}

bool validAccessKey(std::string_view key) {
    // Upper-case digits are refused, matching the lower-case form makeAccessKey writes.
    if (key.size() != 2 * kKeyBytes) return false;
    for (char c : key)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool sameKey(std::string_view given, std::string_view expected) {
    // A length mismatch seeds the difference with 1, so a given key that is only a prefix still
    // fails. The loop always runs over the expected key's length, and a missing given byte
    // compares as 0. Differences are OR-ed with no early return.
    unsigned difference = given.size() == expected.size() ? 0u : 1u;
    for (std::size_t i = 0; i < expected.size(); ++i)
        difference |= unsigned(static_cast<unsigned char>(i < given.size() ? given[i] : 0) ^
                               static_cast<unsigned char>(expected[i]));
    return difference == 0;
}

std::string loadOrMakeAccessKey(const std::string& path) {
    // O_NOFOLLOW makes the open fail on a symbolic link instead of reading whatever it points to.
    const int existing = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (existing >= 0) {
        struct stat info {};
        char text[64];
        const bool statted = fstat(existing, &info) == 0;
        // A single read of at most 64 bytes is taken. A longer file is cut there and then fails
        // validation.
        const ssize_t n = read(existing, text, sizeof text);
        close(existing);
        if (!statted || !S_ISREG(info.st_mode)) fail(path, "not a regular file");
        // Any group or other permission bit, even read-only, refuses the file.
        if ((info.st_mode & 077) != 0)
            fail(path, "others may read the panel's key: make it private (chmod 600) or "
                       "remove it for a new one");
        std::string key(text, n > 0 ? std::size_t(n) : 0);
        // Trailing line endings, Unix or DOS, are dropped so a key file edited by hand still
        // passes.
        while (!key.empty() && (key.back() == '\n' || key.back() == '\r'))
            key.pop_back();
        if (!validAccessKey(key)) fail(path, "holds no panel key (32 hex digits)");
        return key;
    }
    // Only a missing file leads to a new key. Every other open failure, such as a symbolic link
    // refused by O_NOFOLLOW, stops with the system's reason.
    if (errno != ENOENT) fail(path, std::string("cannot read it: ") + std::strerror(errno));

    const std::string key = makeAccessKey();
    const std::string temporary = path + ".tmp";
    // A temporary left by an interrupted earlier run is removed first, because O_EXCL below
    // refuses to open an existing file.
    unlink(temporary.c_str());
    const int fd =
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) fail(temporary, std::string("cannot write it: ") + std::strerror(errno));
    const std::string line = key + "\n";
    // fsync runs before the rename, so the key's bytes are on disk before the real name points at
    // them.
    const bool written =
        write(fd, line.data(), line.size()) == ssize_t(line.size()) && fsync(fd) == 0;
    close(fd);
    // On failure the temporary is removed and the path itself is never touched.
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        fail(path, std::string("cannot write it: ") + std::strerror(errno));
    }
    return key;
}

} // namespace panel
