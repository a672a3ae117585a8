// The queue between the panel's server thread and the audio thread.
#include "tools/panel/SpscQueue.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

// Capacity 4 is small enough that three rounds of four pushes each reuse every slot three times.
// Each round fills the queue, checks that a fifth push is refused, then drains it in push order.
TEST(SpscQueue, KeepsOrderRefusesWhenFullAndWrapsAround) {
    panel::SpscQueue<int, 4> queue;
    int out = 0;
    EXPECT_FALSE(queue.pop(out));
    for (int round = 0; round < 3; ++round) { // the counters pass the end of the array
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(queue.push(round * 10 + i));
        EXPECT_FALSE(queue.push(99)) << "a full queue takes nothing more";
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(queue.pop(out));
            EXPECT_EQ(out, round * 10 + i);
        }
        EXPECT_FALSE(queue.pop(out));
    }
}

// The producer retries each push until the queue accepts it, and the consumer spins on pop.
// Ordering and delivery are therefore tested under real contention between the two threads.
TEST(SpscQueue, TwoThreadsSeeEveryItemOnceInOrder) {
    panel::SpscQueue<long, 64> queue;
    constexpr long kItems = 50000;
    std::thread producer([&] {
        for (long i = 0; i < kItems;)
            if (queue.push(i)) ++i;
    });
    long expected = 0, item = 0, wrong = 0;
    while (expected < kItems) {
        if (!queue.pop(item)) continue;
        // Mismatches are counted rather than asserted one by one, so a fault gives a single
        // failure carrying a count.
        if (item != expected) ++wrong;
        ++expected;
    }
    EXPECT_EQ(wrong, 0);
    producer.join();
    // All 50000 items were popped before the join, so nothing may remain in the queue.
    EXPECT_FALSE(queue.pop(item));
}

} // namespace
