// Counts heap calls (malloc, calloc, realloc, free and the aligned forms) made on the
// calling thread while counting is on. The test program replaces the C allocator and
// exports it, so allocations inside a dlopen'ed plug-in are counted too; under a
// sanitizer, which owns the allocator, its allocation hooks do the counting.
#pragma once

namespace testsupport {

void startCountingAllocations();
// Stops counting and returns the number of heap calls seen since the start.
long stopCountingAllocations();

// Counts for the lifetime of the scope.
class AllocationScope {
  public:
    AllocationScope() { startCountingAllocations(); }
    ~AllocationScope() {
        if (!stopped_) stopCountingAllocations();
    }
    long stop() {
        stopped_ = true;
        return stopCountingAllocations();
    }

  private:
    bool stopped_ = false;
};

} // namespace testsupport
