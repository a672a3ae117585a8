// fastExp2, softSat and the exponent helper against their defining values and against
// the library functions they stand in for.
#include "engine/FastMath.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>

using tarvex::binaryExponent;
using tarvex::fastExp2;
using tarvex::softSat;
using tarvex::splitBinary;

TEST(FastExp2, PublishedValueAndExactPowersOfTwo) {
    EXPECT_NEAR(fastExp2(0.5), 1.4142134378, 5e-11);
    for (int n = -60; n <= 60; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(fastExp2(n), std::ldexp(1.0, n)); // r = 0: the polynomial is exactly 1
    }
}

TEST(FastExp2, ScalesTheFractionByTheFloorForNegativeArguments) {
    // floor(-0.5) = -1 with fraction 0.5, so the result is exactly half of fastExp2(0.5);
    // truncation toward zero instead of floor would give fastExp2(0.5) itself.
    const struct {
        double x;
        int shift;
    } cases[] = {{-0.5, -1}, {-1.25, -2}, {-59.5, -60}, {-7.9, -8}, {3.75, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        const double fraction = c.x - c.shift;
        EXPECT_EQ(fastExp2(c.x), std::ldexp(fastExp2(fraction), c.shift));
    }
}

TEST(FastExp2, ClampsToPlusMinusSixtyAndTracksExp2) {
    EXPECT_EQ(fastExp2(100.0), std::ldexp(1.0, 60));
    EXPECT_EQ(fastExp2(-1000.0), std::ldexp(1.0, -60));
    EXPECT_TRUE(std::isnan(fastExp2(std::numeric_limits<double>::quiet_NaN())));
    // Truncating the Taylor series after (ln 2)^6/6! leaves about 8e-6 relative error at
    // the top of each octave and much less below it.
    double worst = 0;
    for (double x = -20.0; x <= 20.0; x += 0.001) {
        worst = std::max(worst, std::fabs(fastExp2(x) / std::exp2(x) - 1.0));
    }
    EXPECT_LT(worst, 1e-5);
    EXPECT_GT(worst, 1e-7); // it is the polynomial, not the library
}

TEST(SoftSat, PublishedValuesOddSymmetryAndLimits) {
    const struct {
        double v, expected;
    } cases[] = {{0.5, 0.4725274725274725}, {1.0, 10.0 / 13.0}, {2.0, 58.0 / 61.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_NEAR(softSat(c.v), c.expected, 1e-15);
        EXPECT_EQ(softSat(-c.v), -softSat(c.v));
    }
    EXPECT_NEAR(softSat(1e-6) / 1e-6, 1.0, 1e-9); // unit slope at 0
    EXPECT_NEAR(softSat(1e6), 1.0, 1e-5);
    for (double v = 0.0; v < 50.0; v += 0.01)
        ASSERT_LT(std::fabs(softSat(v)), 1.0);
}

TEST(BinaryExponent, AgreesWithIlogb) {
    const double cases[] = {1.0,    0.5,      0.49999,  255.999, 256.0, 5.108390022675737,
                            1e-300, 4.9e-324, 2.2e-308, 1e300,   -3.0,  0.0};
    for (double v : cases) {
        SCOPED_TRACE(v);
        EXPECT_EQ(binaryExponent(v), std::ilogb(v));
    }
}

TEST(SplitBinary, AgreesWithFrexp) {
    const double cases[] = {1.0,       0.5,      0.49999, 0.001,  0.7071067811865476,
                            255.999,   256.0,    -3.0,    1e-300, 1e300,
                            2.2e-308,  4.9e-324, 0.0,     -0.0,   INFINITY,
                            -INFINITY, NAN};
    for (double v : cases) {
        SCOPED_TRACE(v);
        int expected = 0;
        const double m = std::frexp(v, &expected);
        int exponent = 0;
        const double got = splitBinary(v, exponent);
        if (std::isnan(v)) {
            EXPECT_TRUE(std::isnan(got));
            continue;
        }
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(m));
        if (std::isfinite(v)) {
            EXPECT_EQ(exponent, expected); // unspecified for infinities
        }
    }
}
