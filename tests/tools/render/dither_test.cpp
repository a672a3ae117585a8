// 16-bit reduction: with TPDF dither the error is unbiased, bounded and of the expected
// power, even for signals smaller than one step; without it, plain rounding to nearest.
#include "tools/render/Dither.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr double kStep = 1.0 / 32768.0;

struct ErrorStats {
    double mean = 0.0;    // in steps
    double rms = 0.0;     // in steps
    double largest = 0.0; // in steps
};

ErrorStats errorOf(tools::Quantizer16& q, const std::vector<float>& signal) {
    ErrorStats s;
    double sum = 0.0, power = 0.0;
    for (const float x : signal) {
        const double e = double(q(x)) - double(x) / kStep;
        sum += e;
        power += e * e;
        s.largest = std::max(s.largest, std::fabs(e));
    }
    s.mean = sum / double(signal.size());
    s.rms = std::sqrt(power / double(signal.size()));
    return s;
}

// A quiet sine over a few steps, where truncation or rounding errors follow the signal.
std::vector<float> quietSine() {
    std::vector<float> x(200000);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = float(3.3 * kStep * std::sin(0.0123 * double(i)) + 0.25 * kStep);
    return x;
}

} // namespace

TEST(Dither, TpdfErrorIsUnbiasedBoundedAndOfOneQuarterStepPower) {
    tools::Quantizer16 q(true);
    const ErrorStats s = errorOf(q, quietSine());
    EXPECT_NEAR(s.mean, 0.0, 0.01);
    EXPECT_LE(s.largest, 1.5);
    // Rounding adds 1/12 step squared, the triangular dither 1/6: 1/4 in all, rms 0.5.
    EXPECT_NEAR(s.rms, 0.5, 0.02);
}

TEST(Dither, WithoutItSamplesAreRoundedToTheNearestStep) {
    tools::Quantizer16 q(false);
    const ErrorStats s = errorOf(q, quietSine());
    EXPECT_LE(s.largest, 0.5 + 1e-9);
    EXPECT_NEAR(s.mean, 0.0, 0.02); // rounding, not truncation (which gives -0.5)
    EXPECT_EQ(q(float(0.3 * kStep)), 0);
    EXPECT_EQ(q(float(0.7 * kStep)), 1);
    EXPECT_EQ(q(float(-0.7 * kStep)), -1);
}

TEST(Dither, KeepsALevelBelowOneStepOnAverage) {
    // Undithered, 0.3 steps is lost; dithered, it survives as the mean of the noise.
    tools::Quantizer16 q(true);
    double sum = 0.0;
    const int n = 100000;
    for (int i = 0; i < n; ++i)
        sum += q(float(0.3 * kStep));
    EXPECT_NEAR(sum / n, 0.3, 0.02);
}

TEST(Dither, ClipsAtFullScaleAndIsReproducible) {
    for (const bool dither : {false, true}) {
        tools::Quantizer16 q(dither);
        EXPECT_EQ(q(1.5f), 32767);
        EXPECT_EQ(q(-1.5f), -32768);
        EXPECT_EQ(q(std::nanf("")), 0);
    }
    tools::Quantizer16 a(true), b(true), other(true, 1);
    int differences = 0;
    for (int i = 0; i < 1000; ++i) {
        const float x = float(i) * 1e-5f;
        const std::int16_t fromA = a(x);
        EXPECT_EQ(fromA, b(x));
        differences += fromA != other(x);
    }
    EXPECT_GT(differences, 100); // the seed really drives the noise
}
