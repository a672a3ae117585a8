// setSampleRate: rate-derived counts and coefficients, the fixed filters' responses at
// each rate, and the reset that comes with a rate change.
#include "EngineTestUtil.h"
#include "engine/FilterSections.h"

#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <limits>

using namespace tarvex;
using enginetest::kPi;
using enginetest::makeEngine;
using enginetest::toDb;

namespace {

using Complex = std::complex<double>;

// Response of y = b1 x1 + b0 x + b2 x2 + a1 y1 + a2 y2 at freqHz.
Complex sectionResponse(double b0, double b1, double b2, double a1, double a2, double freqHz,
                        double rateHz) {
    const Complex z1 = std::polar(1.0, -2 * kPi * freqHz / rateHz);
    return (b0 + b1 * z1 + b2 * z1 * z1) / (1.0 - a1 * z1 - a2 * z1 * z1);
}

} // namespace

TEST(SampleRate, CountsAndCoefficientsFollowTheRate) {
    const struct {
        double rate;
        int stage1, retrigger;
    } cases[] = {{44100, 88200, 220}, {48000, 96000, 240}, {96000, 192000, 480}};
    auto e = makeEngine();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        e->setSampleRate(c.rate);
        EXPECT_EQ(e->sampleRate, c.rate);
        EXPECT_EQ(e->oversampledRate, 4 * c.rate);
        EXPECT_EQ(e->envelopes.ampEnvStage1Samples, c.stage1);
        EXPECT_EQ(e->voice.slideRetriggerSamples, c.retrigger);
        EXPECT_DOUBLE_EQ(e->smoothCoef, 1 - std::exp(-1 / (c.rate * 0.012)));
        // Each coefficient is a time constant: (1 - c)^(rate T) = 1/e.
        const struct {
            double coef, seconds;
        } times[] = {{e->envelopes.ampEnvCoef1, 2.4},
                     {e->envelopes.ampEnvCoef2, 0.7},
                     {e->envelopes.releaseCoefNormal, 0.001},
                     {e->envelopes.releaseCoefAccent, 0.05},
                     {e->osc.waveCoef, 0.003},
                     {e->driveControl.energyCoef, 0.4},
                     {e->driveControl.dryPowerCoef, 0.25},
                     {e->driveControl.autoGainCoef, 0.025},
                     {e->envelopes.accentEnvCoef, 0.064},
                     {e->envelopes.punch1Coef, 0.058},
                     {e->envelopes.punch2Coef, 0.006},
                     {e->envelopes.attackCoef, 0.003},
                     {e->amplifier.accentPostCoef, 0.0007},
                     {1 - e->output.limiterRelease, 0.08}};
        for (const auto& t : times) {
            SCOPED_TRACE(t.seconds);
            EXPECT_NEAR(std::pow(1 - t.coef, c.rate * t.seconds), std::exp(-1.0), 1e-9);
        }
        EXPECT_DOUBLE_EQ(e->ladder.prewarp, kPi / (4 * c.rate));
        const double gF = std::tan(kPi * 90 / (4 * c.rate));
        EXPECT_DOUBLE_EQ(e->ladder.feedbackCoef, gF / (1 + gF));
    }
}

TEST(SampleRate, FixedHostRateFiltersHaveTheirResponses) {
    auto e = makeEngine();
    for (double rate : {44100.0, 48000.0}) {
        SCOPED_TRACE(rate);
        e->setSampleRate(rate);
        const auto allpass = [&](double f) {
            return sectionResponse(e->output.allpassB0, e->output.allpassB1, 0, e->output.allpassA1,
                                   0, f, rate);
        };
        const auto dc = [&](double f) {
            return sectionResponse(e->output.dcB0, e->output.dcB1, 0, e->output.dcA1, 0, f, rate);
        };
        const auto notch = [&](double f) {
            return sectionResponse(e->output.notchB0, e->output.notchB1, e->output.notchB2,
                                   e->output.notchA1, e->output.notchA2, f, rate);
        };
        // All-pass: level 1 everywhere, 90 degrees near 14 Hz (first order: -90 there).
        for (double f : {1.0, 14.0, 100.0, 5000.0})
            EXPECT_NEAR(std::abs(allpass(f)), 1.0, 1e-12);
        EXPECT_NEAR(std::abs(std::arg(allpass(14.0))) * 180 / kPi, 90.0, 1.0);
        // DC blocker: zero at DC, pole at 24.17 Hz, transparent in the audible range.
        EXPECT_NEAR(std::abs(dc(0.0)), 0.0, 1e-15);
        EXPECT_NEAR(e->output.dcA1, std::exp(-2 * kPi * 24.167 / rate), 1e-5);
        EXPECT_NEAR(toDb(std::abs(dc(1000.0))), 0.0, 0.01);
        // Notch: deep at 7.5 Hz, -3 dB near 1.5 and 38 Hz (4.7 octaves), a trace
        // left at 200 Hz, transparent from 1 kHz.
        EXPECT_LT(toDb(std::abs(notch(7.5164))), -60.0);
        EXPECT_NEAR(std::abs(notch(0.0)), 1.0, 1e-9);
        EXPECT_NEAR(toDb(std::abs(notch(7.5164 * std::exp2(2.35)))), -3.01, 0.1);
        EXPECT_NEAR(toDb(std::abs(notch(200.0))), -0.15, 0.05);
        EXPECT_NEAR(toDb(std::abs(notch(1000.0))), 0.0, 0.01);
    }
}

TEST(SampleRate, ReappliesControlsAndSilencesTheVoice) {
    auto e = makeEngine();
    ControlRecord rec;
    rec.cutoff = 0;
    rec.decay = 1000;
    e->setParams(rec);
    const double cutoff = e->filterControl.baseCutoffTarget;
    e->triggerNote(60, true);
    e->voice.accentCount = 3;
    std::vector<float> buf(64);
    e->render(buf.data(), nullptr, 64);
    ASSERT_FALSE(e->idle);
    e->driveControl.dryPower = 0.2; // after the render, which moves it while the note is held

    e->setSampleRate(48000);
    EXPECT_TRUE(e->idle);
    EXPECT_FALSE(e->voice.gate);
    EXPECT_EQ(e->voice.notes.noteCount, 0);
    EXPECT_EQ(e->envelopes.ampEnv, 0.0);
    EXPECT_EQ(e->filterControl.baseCutoffTarget, cutoff); // stored controls applied again
    EXPECT_EQ(e->filterControl.baseCutoff, cutoff);       // and snapped
    EXPECT_NEAR(std::pow(e->envelopes.decayPole, 48000 * 1.0), std::exp(-1.0), 1e-9);
    EXPECT_EQ(e->voice.accentCount, 3);
    EXPECT_EQ(e->driveControl.dryPower, 0.2);
    // The coupling high-pass was redesigned for the new oversampled rate.
    EXPECT_NEAR(e->coupling.couplingA1, std::exp(-2 * kPi * 160.0 / 192000.0), 1e-15);
}

// A host that reports no usable rate (0, negative, not a number) must not break the
// engine: such a rate is ignored and the previous one kept.
TEST(SampleRate, UnusableRatesKeepThePreviousRate) {
    auto e = makeEngine();
    e->setSampleRate(48000);
    for (double bad : {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity(), 1e-300, 1e300}) {
        SCOPED_TRACE(bad);
        e->setSampleRate(bad);
        EXPECT_EQ(e->sampleRate, 48000.0);
        EXPECT_EQ(e->voice.slideRetriggerSamples, 240);
        EXPECT_TRUE(std::isfinite(e->smoothCoef));
    }
}
