// Frequency responses measured by driving sines through the decimator, and the
// ladder's per-sample control update, exactly as the render loop runs them.
#include "EngineTestUtil.h"
#include "engine/FilterControl.h"
#include "engine/LadderFilter.h"
#include "engine/OutputStage.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

using namespace tarvex;
using enginetest::kOversampledRate;
using enginetest::kPi;
using enginetest::sineAmplitude;
using enginetest::toDb;

namespace {

// Gain of the decimation filter at freqHz, measured at the oversampled rate (every
// pass computes its output) so that frequencies above the host Nyquist do not alias.
double decimatorGainDb(double freqHz, int settle, int measure) {
    double state[kDecimatorOrder] = {};
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(settle + measure));
    for (int n = 0; n < settle + measure; ++n) {
        const double x = std::sin(2 * kPi * freqHz * n / kOversampledRate);
        const double u = Decimator::recursion(state, x);
        out.push_back(Decimator::numerator(state, u));
        Decimator::shift(state, u);
    }
    return toDb(sineAmplitude(out, freqHz, kOversampledRate, static_cast<std::size_t>(settle)));
}

// The ladder alone, set up for 44.1 kHz at four times oversampling.
LadderFilter ladderAt44k() {
    LadderFilter f;
    f.setSampleRate(kOversampledRate);
    return f;
}

} // namespace

TEST(Decimator, DcGainIsOne) {
    double state[kDecimatorOrder] = {};
    const double ones[4] = {1, 1, 1, 1};
    double y = 0;
    for (int n = 0; n < 20000; ++n)
        y = Decimator::decimate(state, ones);
    EXPECT_NEAR(y, 1.0, 1e-9);
}

TEST(Decimator, PassbandRippleAndEdge) {
    double worst = 0;
    for (double f = 20; f <= 19000; f += f < 1000 ? 97 : 250) {
        const double g = decimatorGainDb(f, 8820, 8820);
        worst = std::max(worst, std::fabs(g));
    }
    EXPECT_LT(worst, 0.12); // about 0.1 dB of ripple up to 19 kHz
    EXPECT_GT(worst, 0.05); // the ripple is really there: this is the filter we mean
    EXPECT_NEAR(decimatorGainDb(20000, 8820, 8820), -2.2, 0.1);
}

TEST(Decimator, StopbandFromHalfTheHostRate) {
    double worst = -1000, worstF = 0;
    for (double f = 22050; f < 88200; f += 250) {
        const double g = decimatorGainDb(f, 8820, 4410);
        if (g > worst) worst = g, worstF = f;
    }
    EXPECT_LT(worst, -77.0) << "at " << worstF << " Hz";
}

TEST(Decimator, DecimateMatchesTheFullRateFilterOnEveryFourthSample) {
    double full[kDecimatorOrder] = {}, decimated[kDecimatorOrder] = {};
    for (int n = 0; n < 2000; ++n) {
        double x[4], y = 0;
        for (int j = 0; j < 4; ++j) {
            x[j] = std::sin(0.05 * (4 * n + j)) + ((4 * n + j) % 7 == 0 ? 0.5 : 0.0);
            const double u = Decimator::recursion(full, x[j]);
            y = Decimator::numerator(full, u);
            Decimator::shift(full, u);
        }
        ASSERT_EQ(Decimator::decimate(decimated, x), y) << n;
    }
}

// The render loop's decimator: its memories stay in their ring from one output sample
// to the next (the ring wraps every fourth), and every output equals the full-rate
// filter's on every fourth sample, bit for bit.
TEST(Decimator, RingPassesMatchTheFullRateFilterAcrossWraps) {
    double full[kDecimatorOrder] = {};
    DecimatorRing ring;
    for (int n = 0; n < 2000; ++n) {
        DecimatorPasses passes(ring);
        double expected = 0.0, y = 0.0;
        for (int j = 0; j < 4; ++j) {
            const double x = std::sin(0.05 * (4 * n + j)) + ((4 * n + j) % 7 == 0 ? 0.5 : 0.0);
            const double u = Decimator::recursion(full, x);
            expected = Decimator::numerator(full, u);
            Decimator::shift(full, u);
            const double v = passes.push(j, x);
            if (j == 3) y = passes.output(v);
        }
        passes.finish();
        ASSERT_EQ(y, expected) << n;
        for (int k = 0; k < kDecimatorOrder; ++k)
            ASSERT_EQ(ring.memories()[k], full[k]) << n << " memory " << k;
    }
}

// The per-sample control update: modulated cutoff and resonance limit.
TEST(FilterControl, UpdateCapsResonanceNearOneKilohertz) {
    LadderFilter ladder = ladderAt44k();
    FilterControl c;
    c.baseCutoff = c.baseCutoffTarget = 9.965784284662087; // 1 kHz
    c.reso = c.resoTarget = 1.0;
    const LadderTuning t = updateLadderCoefficients(c, ladder, 0.01, 0.0, 0.0, 0.0);
    EXPECT_NEAR(t.fcHz, 1000.0, 0.01);
    EXPECT_NEAR(t.kMax, 17 * (1 + std::exp2(-2.921318)), 2e-4);
    EXPECT_NEAR(t.kMax, 19.24, 0.01);
    EXPECT_EQ(t.k, 17.6);
    EXPECT_DOUBLE_EQ(ladder.feedback, 17.6 * ladder.feedbackNorm);

    // The envelopes add octaves: filterEnv x envModDepth plus sweepEnv x sweepDepth.
    const struct {
        double filterEnv, envModDepth, sweepEnv, sweepDepth, fcHz;
    } cases[] = {
        {1.0, 2.0, 0.0, 0.0, 4000.0},            // depth 2 at full envelope doubles twice
        {0.0, 2.0, 0.5, 2.0, 2000.0},            // the sweep alone
        {0.5, 1.0, 0.25, 4.0, 2828.42712474619}, // both: 1.5 octaves
        {1.0, 0.0, 1.0, 0.0, 1000.0},            // no depth, no move
    };
    for (const auto& m : cases) {
        SCOPED_TRACE(testing::Message() << m.filterEnv << " x " << m.envModDepth << " + "
                                        << m.sweepEnv << " x " << m.sweepDepth);
        c.envModDepth = m.envModDepth;
        c.reso = c.resoTarget = 0.5;
        const LadderTuning up =
            updateLadderCoefficients(c, ladder, 0.01, m.filterEnv, m.sweepEnv, m.sweepDepth);
        EXPECT_NEAR(up.fcHz, m.fcHz, 1e-5 * m.fcHz);
        EXPECT_NEAR(up.k, 0.5 * std::min(0.97 * up.kMax, 17.6), 1e-12);
        EXPECT_NEAR(ladder.g, std::tan(kPi * m.fcHz / kOversampledRate * 0.7071067811865476), 1e-6);
    }
}

// Cutoff, resonance and the gain after the filter glide toward their targets by the
// smoothing coefficient each sample, and snap to them when a voice wakes.
TEST(FilterControl, SmoothsTowardTheTargetsAndSnaps) {
    LadderFilter ladder = ladderAt44k();
    FilterControl c;
    c.baseCutoff = 9.0;
    c.baseCutoffTarget = 11.0;
    c.reso = 0.0;
    c.resoTarget = 1.0;
    c.resoGain = 1.0;
    c.resoGainTarget = 2.0;
    const LadderTuning t = updateLadderCoefficients(c, ladder, 0.25, 0.0, 0.0, 0.0);
    EXPECT_EQ(c.baseCutoff, 9.5);
    EXPECT_EQ(c.reso, 0.25);
    EXPECT_EQ(c.resoGain, 1.25);
    EXPECT_NEAR(t.fcHz, std::exp2(9.5), 1e-5 * t.fcHz); // the smoothed cutoff is in use
    EXPECT_EQ(t.k, 0.25 * std::min(0.97 * t.kMax, 17.6));
    // The targets are settings: the update leaves them alone.
    EXPECT_EQ(c.baseCutoffTarget, 11.0);
    EXPECT_EQ(c.resoTarget, 1.0);
    EXPECT_EQ(c.resoGainTarget, 2.0);

    c.snapToTargets();
    EXPECT_EQ(c.baseCutoff, 11.0);
    EXPECT_EQ(c.reso, 1.0);
    EXPECT_EQ(c.resoGain, 2.0);
}
