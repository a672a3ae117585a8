// Counts the calls that can make a thread wait, made on the calling thread while
// counting is on: mutex, reader-writer and spin locks (the try forms included),
// semaphore and condition waits, futex system calls and sleeps. The test program
// interposes these functions and exports them, so calls from a dlopen'ed plug-in are
// seen too; std::mutex, std::shared_mutex and friends all end in one of them.
#pragma once

namespace testsupport {

// False in a ThreadSanitizer build, which owns these functions itself; a test that
// needs the counts skips there.
bool lockCountingAvailable();

void startCountingLocks();
// Stops counting and returns the number of calls seen since the start.
long stopCountingLocks();

// Counts for the lifetime of the scope.
class LockScope {
  public:
    LockScope() { startCountingLocks(); }
    ~LockScope() {
        if (!stopped_) stopCountingLocks();
    }
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;
    long stop() {
        stopped_ = true;
        return stopCountingLocks();
    }

  private:
    bool stopped_ = false;
};

} // namespace testsupport
