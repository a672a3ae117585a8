// The allocation counter itself must see allocations, or every "no allocation" test
// would pass vacuously.
#include "support/AllocCounter.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

TEST(AllocCounter, SeesHeapCallsOnlyWhileCounting) {
    testsupport::AllocationScope scope;
    auto v = std::make_unique<std::vector<int>>(100);
    v.reset();
    EXPECT_GE(scope.stop(), 2); // one allocation and one free at least

    std::vector<int> notCounted(10);
    testsupport::AllocationScope quiet;
    int x = static_cast<int>(notCounted.size());
    EXPECT_EQ(x, 10);
    EXPECT_EQ(quiet.stop(), 0);
}
