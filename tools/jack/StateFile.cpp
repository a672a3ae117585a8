// State file reading and power-cut-safe writing.
#include "tools/jack/StateFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace jackhost {
namespace {

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// read() and write() may move fewer bytes than asked, and a signal may interrupt them.
bool readAll(int fd, std::vector<std::uint8_t>& bytes) {
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

[[noreturn]] void fail(const std::string& path, const std::string& what, int error) {
    throw std::runtime_error(path + ": " + what + ": " + std::strerror(error));
}

} // namespace

StateLoad loadStateFile(const std::string& path, vsthost::VstPlugin& plugin) {
    StateLoad result;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        result.message = path + ": no saved state yet, starting from the defaults";
        return result;
    }
    std::vector<std::uint8_t> bytes;
    std::string problem;
    if (fd < 0) {
        problem = std::string("cannot read it (") + std::strerror(errno) + ")";
    } else {
        if (!readAll(fd, bytes))
            problem = std::string("cannot read it (") + std::strerror(errno) + ")";
        close(fd);
    }
    if (problem.empty() && bytes.empty()) problem = "it is empty";
    if (problem.empty() && !plugin.setChunk(bytes))
        problem = "damaged, or the state of another plug-in (refused)";
    if (problem.empty()) {
        result.outcome = StateLoad::Outcome::Loaded;
        return result;
    }
    result.outcome = StateLoad::Outcome::Refused;
    const std::string aside = path + ".bad";
    if (std::rename(path.c_str(), aside.c_str()) == 0)
        result.message =
            path + ": " + problem + "; kept as " + aside + ", starting from the defaults";
    else
        result.message = path + ": " + problem + "; could not move it to " + aside + " (" +
                         std::strerror(errno) + "), starting from the defaults";
    return result;
}

void saveStateFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    const std::string temporary = path + ".tmp";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fail(temporary, "cannot create it", errno);
    if (!writeAll(fd, bytes.data(), bytes.size()) || fsync(fd) != 0) {
        const int error = errno;
        close(fd);
        unlink(temporary.c_str());
        fail(temporary, "cannot write it", error);
    }
    if (close(fd) != 0) {
        const int error = errno;
        unlink(temporary.c_str());
        fail(temporary, "cannot write it", error);
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        unlink(temporary.c_str());
        fail(path, "cannot move the new state into place", error);
    }
    // The rename itself is only on the disk once the folder is.
    const std::string folder = folderOf(path);
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) fail(folder, "cannot open the folder to flush it", errno);
    const int synced = fsync(dir);
    const int error = errno;
    close(dir);
    if (synced != 0) fail(folder, "cannot flush the folder", error);
}

} // namespace jackhost
