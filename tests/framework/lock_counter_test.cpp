// The lock counter itself must see every kind of waiting call a plug-in could make, or
// every "no lock on the audio thread" test would pass vacuously.
#include "support/LockCounter.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <linux/futex.h>
#include <mutex>
#include <shared_mutex>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

void skipWithoutLockCounting() {
    if (!testsupport::lockCountingAvailable())
        GTEST_SKIP() << "ThreadSanitizer owns the lock functions in this build";
}

} // namespace

TEST(LockCounter, SeesEveryKindOfWait) {
    skipWithoutLockCounting();
    std::mutex mutex;
    std::timed_mutex timedMutex;
    std::shared_mutex sharedMutex;
    std::condition_variable condition;
    int futexWord = 0;

    struct Case {
        const char* what;
        std::function<void()> action;
    };
    const Case cases[] = {
        {"std::mutex", [&] { std::lock_guard lock(mutex); }},
        {"try_lock",
         [&] {
             if (mutex.try_lock()) mutex.unlock();
         }},
        {"timed try_lock_for",
         [&] {
             if (timedMutex.try_lock_for(std::chrono::microseconds(1))) timedMutex.unlock();
         }},
        {"shared lock", [&] { std::shared_lock lock(sharedMutex); }},
        {"exclusive lock of a shared mutex", [&] { std::unique_lock lock(sharedMutex); }},
        {"sleep", [] { std::this_thread::sleep_for(std::chrono::microseconds(1)); }},
        {"yield", [] { std::this_thread::yield(); }},
        {"futex system call",
         [&] {
             // Waking nobody: the call the C++ library makes to release atomic waiters.
             syscall(SYS_futex, &futexWord, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::LockScope scope;
        c.action();
        EXPECT_GE(scope.stop(), 1);
    }

    // A condition wait on its own, with its mutex taken before counting starts.
    std::unique_lock lock(mutex);
    testsupport::LockScope scope;
    condition.wait_for(lock, std::chrono::microseconds(1));
    EXPECT_GE(scope.stop(), 1);
}

TEST(LockCounter, CountsOnlyTheCountingThreadAndOnlyWhileOn) {
    skipWithoutLockCounting();
    std::mutex mutex;
    {
        std::lock_guard lock(mutex); // not counting yet
    }
    // Another thread locks while this one counts; the hand-over is by atomics alone.
    std::atomic<int> stage{0};
    std::thread other([&] {
        while (stage.load() != 1) {
        }
        for (int i = 0; i < 100; ++i)
            std::lock_guard lock(mutex);
        stage.store(2);
    });
    testsupport::LockScope scope;
    stage.store(1);
    while (stage.load() != 2) {
    }
    EXPECT_EQ(scope.stop(), 0);
    other.join();

    // A system call that does not wait is no lock.
    testsupport::LockScope quiet;
    EXPECT_GT(syscall(SYS_getpid), 0);
    EXPECT_EQ(quiet.stop(), 0);
}
