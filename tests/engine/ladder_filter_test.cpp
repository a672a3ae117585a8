// The diode ladder as a stage of its own: built, set up for a rate and driven here
// without an engine. Responses against analytic expectations, the rate setup swept
// over host rates, and the stability of the loop up to its resonance limit.
#include "SignalMeasures.h"
#include "engine/LadderFilter.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

using namespace tarvex;
using enginetest::kHostRate;
using enginetest::kOversampledRate;
using enginetest::kPi;
using enginetest::sineAmplitude;
using enginetest::toDb;

namespace {

constexpr double kHostRates[] = {44100.0, 48000.0, 96000.0};

// The ladder set up for a host rate at four times oversampling, as the engine runs it.
LadderFilter ladderAt(double hostRateHz) {
    LadderFilter f;
    f.setSampleRate(4.0 * hostRateHz);
    return f;
}

// Small-signal gain of the ladder at freqHz relative to unity, at the oversampled rate
// rateHz (a quarter second to settle, a quarter second measured).
double ladderGainDb(LadderFilter f, double freqHz, double rateHz = kOversampledRate) {
    const double amplitude = 1e-3; // well inside the linear range of the input saturation
    const int settle = static_cast<int>(rateHz / 4), measure = static_cast<int>(rateHz / 4);
    std::vector<double> out;
    for (int n = 0; n < settle + measure; ++n)
        out.push_back(f.process(amplitude * std::sin(2 * kPi * freqHz * n / rateHz)));
    return toDb(sineAmplitude(out, freqHz, rateHz, settle) / amplitude);
}

// Peak magnitude of the output over samples [from, to) after a small impulse.
struct ImpulseTail {
    double early = 0.0; // the first 50 ms
    double late = 0.0;  // the last 50 ms of a second
    bool finite = true;
};

ImpulseTail impulseTail(LadderFilter f, double rateHz) {
    const int total = static_cast<int>(rateHz), window = static_cast<int>(rateHz / 20);
    ImpulseTail t;
    for (int n = 0; n < total; ++n) {
        const double y = f.process(n == 0 ? 1e-2 : 0.0);
        t.finite = t.finite && std::isfinite(y);
        if (n < window) t.early = std::max(t.early, std::fabs(y));
        if (n >= total - window) t.late = std::max(t.late, std::fabs(y));
    }
    return t;
}

} // namespace

TEST(LadderFilter, ResponseAtFiveKilohertz) {
    const struct {
        double k, freqHz, gainDb, toleranceDb;
    } cases[] = {
        {0, 20, 6.02, 0.02},  // twice the last stage at DC
        {0, 1000, -0.8, 0.1}, // the coupled stages fall well below fc
        {0, 2000, -6.8, 0.1},  {0, 5000, -18.6, 0.1}, {15, 5000, 5.0, 0.35}, // resonant peak
        {15, 500, -12.0, 0.5}, // pass band pulled down by the feedback
        {15, 50, -6.4, 0.1},   // the 90 Hz high-pass in the loop gives back the lowest
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "k " << c.k << " at " << c.freqHz << " Hz");
        LadderFilter f = ladderAt(kHostRate);
        f.setCutoff(5000.0, c.k);
        EXPECT_NEAR(ladderGainDb(f, c.freqHz), c.gainDb, c.toleranceDb);
    }
}

TEST(LadderFilter, ZeroResonanceHasNoLoop) {
    LadderFilter f = ladderAt(kHostRate);
    f.setCutoff(3000.0, 0.0);
    EXPECT_EQ(f.feedback, 0.0);
    EXPECT_EQ(f.loopGain, 0.0);
    EXPECT_EQ(f.loopNorm, 1.0);
    EXPECT_EQ(f.outputGain, 1.0);
    f.updateCoefficients(f.g, 17.0);
    EXPECT_EQ(f.outputGain, 2.0);
    EXPECT_DOUBLE_EQ(f.feedback, 17.0 * f.feedbackNorm);
}

TEST(LadderFilter, SaturatingInputBoundsTheOutput) {
    LadderFilter f = ladderAt(kHostRate);
    f.setCutoff(2000.0, 0.0);
    double peak = 0;
    for (int n = 0; n < 20000; ++n)
        peak = std::max(
            peak, std::fabs(f.process(100.0 * std::sin(2 * kPi * 100 * n / kOversampledRate))));
    EXPECT_LT(peak, 2 * 2.5 * 1.01); // 2 x the stage input limit 2.5 softSat(.) < 2.5
    EXPECT_GT(peak, 4.0);
}

TEST(LadderFilter, IntegratorGainFollowsTheTangent) {
    const double prewarp = kPi / kOversampledRate;
    for (double fc : {100.0, 1000.0, 5000.0, 12000.0, 20000.0}) {
        SCOPED_TRACE(fc);
        const double exact = std::tan(prewarp * fc * 0.7071067811865476);
        EXPECT_NEAR(ladderIntegratorGain(prewarp, fc) / exact, 1.0, 1e-6);
    }
    EXPECT_EQ(ladderIntegratorGain(prewarp, 40.0), ladderIntegratorGain(prewarp, 100.0));
    EXPECT_EQ(ladderIntegratorGain(prewarp, 30000.0), ladderIntegratorGain(prewarp, 20000.0));
}

TEST(LadderFilter, CutoffCeilingAndClamp) {
    const double ceiling = 13.288139206719691;
    const struct {
        double in, out;
    } cases[] = {
        {12.0, 12.0}, // 4096 Hz: below the ceiling, unchanged
        {14.0, ceiling + 0.485 * softSat((14.0 - ceiling) / 0.485)},
        {5.0, 6.643856189774724}, // below 100 Hz
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(ladderCutoffLog2(c.in), c.out);
    }
    // However deep the modulation, the bend keeps the cutoff below ceiling + 0.485
    // octaves (about 14 kHz), rising all the way.
    double previous = ceiling;
    for (double x = 13.5; x < 40.0; x += 0.5) {
        const double bent = ladderCutoffLog2(x);
        EXPECT_GT(bent, previous);
        EXPECT_LT(bent, ceiling + 0.485);
        previous = bent;
    }
}

// The rate setup: the cutoff is prewarped, so a response measured in Hz is the same at
// every host rate, and the feedback high-pass sits at 90 Hz whatever the rate.
TEST(LadderFilter, ResponseInHertzDoesNotFollowTheRate) {
    const struct {
        double fcHz, k, freqHz;
    } cases[] = {{2000, 0, 1000}, {2000, 0, 4000}, {800, 12, 800}, {5000, 15, 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "fc " << c.fcHz << " k " << c.k << " at " << c.freqHz);
        LadderFilter reference = ladderAt(kHostRate);
        reference.setCutoff(c.fcHz, c.k);
        const double referenceDb = ladderGainDb(reference, c.freqHz);
        for (const double rate : kHostRates) {
            SCOPED_TRACE(rate);
            LadderFilter f = ladderAt(rate);
            f.setCutoff(c.fcHz, c.k);
            EXPECT_NEAR(ladderGainDb(f, c.freqHz, 4.0 * rate), referenceDb, 0.05);
        }
    }
}

TEST(LadderFilter, RateSetupPlacesTheFeedbackHighPass) {
    for (const double rate : kHostRates) {
        SCOPED_TRACE(rate);
        const LadderFilter f = ladderAt(rate);
        const double g = std::tan(kPi * 90.0 / (4.0 * rate)); // trapezoidal one-pole at 90 Hz
        EXPECT_DOUBLE_EQ(f.prewarp, kPi / (4.0 * rate));
        EXPECT_DOUBLE_EQ(f.feedbackCoef, g / (1.0 + g));
        EXPECT_DOUBLE_EQ(f.feedbackNorm, 1.0 / (1.0 + g));
    }
}

// The resonance limit: up to 0.97 kMax the loop dies away after an impulse, at every
// cutoff and rate; clearState leaves nothing ringing.
TEST(LadderFilter, LoopDecaysUpToItsResonanceLimit) {
    for (const double rate : kHostRates) {
        for (const double fcHz : {100.0, 1000.0, 10000.0}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, fc " << fcHz);
            LadderFilter f = ladderAt(rate);
            f.setCutoff(fcHz, 0.97 * ladderResonanceLimit(std::log2(fcHz)));
            const ImpulseTail t = impulseTail(f, 4.0 * rate);
            EXPECT_TRUE(t.finite);
            EXPECT_GT(t.early, 0.0);
            EXPECT_LT(t.late, 1e-3 * t.early);

            for (int n = 0; n < 100; ++n)
                f.process(1.0);
            f.clearState();
            EXPECT_EQ(f.process(0.0), 0.0);
        }
    }
}
