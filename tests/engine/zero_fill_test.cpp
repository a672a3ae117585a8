// writeZeros: every length through each step size of the hand-written store loops and
// every remainder, at aligned and misaligned starts, writes +0.0 exactly over its range
// and nothing before or after it.
#include "engine/ZeroFill.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr std::uint32_t kSentinel = 0x7fc0dead; // a NaN: no store of zeros makes it

std::vector<float> guarded(std::size_t size) {
    return std::vector<float>(size, std::bit_cast<float>(kSentinel));
}

// +0.0 in [from, from + n), the sentinel everywhere else.
void expectZerosExactlyIn(const std::vector<float>& buffer, int from, int n) {
    int wrongInside = 0;
    int wrongOutside = 0;
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        const auto at = static_cast<std::ptrdiff_t>(i) - from;
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(buffer[i]);
        if (at >= 0 && at < n)
            wrongInside += bits != 0u;
        else
            wrongOutside += bits != kSentinel;
    }
    EXPECT_EQ(wrongInside, 0);
    EXPECT_EQ(wrongOutside, 0);
}

TEST(ZeroFill, WritesExactlyTheRangeInPositiveZeros) {
    // Around each step (8, 32, 64, 256 and 512 floats: 32 bytes to 2 KiB) and its
    // remainders, and the block sizes hosts use.
    const int lengths[] = {0,   1,   7,   8,   9,    31,   32,   33,   63,   64,  65,
                           127, 128, 192, 255, 256,  257,  288,  320,  511,  512, 513,
                           543, 767, 768, 800, 1023, 1024, 1025, 1536, 2048, 2111};
    const int guard = 80; // floats on each side that must stay as they were
    for (const int offset : {0, 1, 2, 3, 5}) {
        for (const int n : lengths) {
            SCOPED_TRACE(testing::Message() << "offset " << offset << ", length " << n);
            // The left channel alone, then both: the right one is written the same.
            for (const bool stereo : {false, true}) {
                SCOPED_TRACE(stereo ? "two channels" : "one channel");
                std::vector<float> left = guarded(guard + offset + n + guard);
                std::vector<float> right = guarded(left.size());
                float* const l = left.data() + guard + offset;
                float* const r = right.data() + guard + offset;
                tarvex::writeZeros(l, stereo ? r : nullptr, n);
                expectZerosExactlyIn(left, guard + offset, n);
                if (stereo)
                    expectZerosExactlyIn(right, guard + offset, n);
                else
                    expectZerosExactlyIn(right, 0, 0);
            }
        }
    }
}

TEST(ZeroFill, EmptyAndNegativeLengthsWriteNothing) {
    std::vector<float> buffer = guarded(64);
    tarvex::writeZeros(buffer.data() + 8, buffer.data() + 40, -40);
    tarvex::writeZeros(buffer.data() + 8, buffer.data() + 40, 0);
    expectZerosExactlyIn(buffer, 0, 0);
}

} // namespace
