// tarvex-jack with every period counted: allocator calls and calls that can wait, made on
// the audio thread. Prints the counts at exit and fails unless both are zero.
#include "support/AllocCounter.h"
#include "support/LockCounter.h"
#include "tools/jack/App.h"

#include <atomic>
#include <cstdio>

namespace {

std::atomic<long> allocations{0};
std::atomic<long> locks{0};
std::atomic<long> periods{0};

void begin() {
    testsupport::startCountingAllocations();
    testsupport::startCountingLocks();
}

void end() {
    locks.fetch_add(testsupport::stopCountingLocks(), std::memory_order_relaxed);
    allocations.fetch_add(testsupport::stopCountingAllocations(), std::memory_order_relaxed);
    periods.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

int main(int argc, char** argv) {
    const jackhost::RealtimeProbe probe{begin, end};
    const int status = jackhost::runJack(argc, argv, &probe);
    std::printf("real-time check: %ld periods on the audio thread: %ld allocations, %ld lock or "
                "wait calls\n",
                periods.load(), allocations.load(), locks.load());
    if (periods.load() == 0) return 4;
    return allocations.load() != 0 || locks.load() != 0 ? 3 : status;
}
