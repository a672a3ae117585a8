// The handler may only use async-signal-safe calls: the paths sit in fixed arrays, written
// before their slot is marked in use, and unlink, signal and raise are safe.
#include "tools/common/TemporaryFiles.h"

#include <array>
#include <climits>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace tools {
namespace {

constexpr int kSlots = 4;
std::array<std::array<char, PATH_MAX>, kSlots> paths;
std::array<volatile std::sig_atomic_t, kSlots> inUse{};

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void removeAndDie(int signal) {
    for (int i = 0; i < kSlots; ++i)
        if (inUse[std::size_t(i)] != 0) unlink(paths[std::size_t(i)].data());
    // SA_RESETHAND has restored the default action: die by the signal itself.
    raise(signal);
}

} // namespace

void removeTemporaryFilesOnSignals() {
    struct sigaction action {};
    action.sa_handler = removeAndDie;
    action.sa_flags = SA_RESETHAND;
    sigfillset(&action.sa_mask); // no second signal interrupts the clean-up
    for (const int signal : kSignals) {
        struct sigaction previous {};
        sigaction(signal, nullptr, &previous);
        // A signal the caller chose to ignore (nohup, a shell's background job) stays ignored.
        if (previous.sa_handler != SIG_IGN) sigaction(signal, &action, nullptr);
    }
}

bool registerTemporaryFile(const std::string& path) {
    if (path.size() >= PATH_MAX) return false;
    for (int i = 0; i < kSlots; ++i) {
        if (inUse[std::size_t(i)] != 0) continue;
        std::memcpy(paths[std::size_t(i)].data(), path.c_str(), path.size() + 1);
        inUse[std::size_t(i)] = 1;
        return true;
    }
    return false;
}

void forgetTemporaryFile(const std::string& path) {
    for (int i = 0; i < kSlots; ++i)
        if (inUse[std::size_t(i)] != 0 && path == paths[std::size_t(i)].data())
            inUse[std::size_t(i)] = 0;
}

} // namespace tools
