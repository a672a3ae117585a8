/*
 * Reads an input whole into memory, refusing folders and anything past kMaxInputBytes;
 * readFileBytes opens the path and hands the descriptor to readDescriptorBytes, closing it on
 * every exit.
 */
#include "tools/common/FileBytes.h"

#include "tools/common/InputError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tools {

std::vector<std::uint8_t> readDescriptorBytes(int fd, const std::string& name) {
    struct stat info {};
    // If fstat fails, info stays zeroed, neither the folder check nor the size check applies, and
    // reading goes ahead.
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode))
        throw InputError(name + ": is a folder, not a file");
    const auto tooBig = [&] {
        return InputError(name + ": holds more than " + std::to_string(kMaxInputBytes >> 20) +
                          " MB, more than any input it reads");
    };
    // A regular file is refused by its size before reading; pipes and devices are checked as bytes
    // arrive, so /dev/zero stops after 16 MB.
    if (S_ISREG(info.st_mode) && std::uint64_t(info.st_size) > kMaxInputBytes) throw tooBig();
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is simply retried.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw InputError(name + ": reading failed: " + std::strerror(errno));
        if (got == 0) return bytes;
        if (bytes.size() + std::size_t(got) > kMaxInputBytes) throw tooBig();
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
}

std::vector<std::uint8_t> readFileBytes(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw InputError(path + ": cannot open it for reading: " + std::strerror(errno));
    try {
        std::vector<std::uint8_t> bytes = readDescriptorBytes(fd, path);
        close(fd);
        return bytes;
    } catch (...) {
        close(fd);
        throw;
    }
}

} // namespace tools
