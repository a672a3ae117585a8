// State file reading and power-cut-safe writing.
#include "tools/jack/StateFile.h"

#include "tools/common/InputError.h"
#include "tools/common/OutputFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace jackhost {
namespace {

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

} // namespace

StateLoad loadStateFile(const std::string& path, tools::Instrument& instrument) {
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
    if (problem.empty()) {
        // A plug-in may take part of a damaged chunk before it finds the fault; the sound
        // it had comes back whole, so that a refused state leaves no trace.
        std::vector<std::uint8_t> before;
        try {
            before = instrument.stateChunk();
        } catch (const tools::InputError&) {
        }
        try {
            instrument.loadStateChunk(bytes, path);
        } catch (const tools::InputError&) {
            problem = "damaged, or the state of another plug-in (refused)";
            try {
                if (!before.empty()) instrument.loadStateChunk(before, path);
            } catch (const tools::InputError&) {
            }
        }
    }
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
    // The renderer's output files: a link is followed to the file it names, a read-only
    // file is refused, and the bytes replace the old file in one rename once they are on
    // the disk.
    tools::writeWholeFile(tools::inspectOutput(path, "--state", false), bytes);
}

} // namespace jackhost
