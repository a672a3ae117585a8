// DriveStage on its own: rate set-up, amount-dependent filters, the four shapers,
// the DC blocker and the tone tilt.
#include "SignalMeasures.h"
#include "engine/DriveStage.h"
#include "engine/FastMath.h"

#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace tarvex;
using enginetest::kOversampledRate;
using enginetest::kPi;
using enginetest::toDb;

// The corner frequency a one-pole coefficient c = 1 - exp(-2 pi f / rate) stands for.
double cornerHz(double coef, double rate) {
    return -std::log(1.0 - coef) * rate / (2.0 * kPi);
}

double smoothstepOfAmount(double amount) {
    const double y = std::fmin(std::fmax(amount / 0.5, 0.0), 1.0);
    return y * y * (3.0 - 2.0 * y);
}

// A stage whose mode filters, DC blocker and tone are all transparent, so that
// process() returns the bare shaper curve of its input.
DriveStage bareShaper() {
    DriveStage st;
    st.setSampleRate(kOversampledRate);
    st.tubeCoef = 0.0; // tubeLow and tubeFeedbackLow stay 0
    st.fuzzLowCoef = 0.0;
    st.fuzzEnvCoef = 0.0; // no envelope bias
    st.fuzzOutCoef = 1.0;
    st.clipLowCoef = 0.0;
    st.clipEmphasis = 0.0;
    st.clipOutCoef = 1.0;
    st.foldLowCoef = 0.0;
    st.foldBias = 0.0;
    st.foldOutCoef = 1.0;
    st.dcCoef = 0.0;
    st.toneCoef = 0.0; // the tone low band stays 0: result = out x hi
    st.toneHighGain = 1.0;
    st.toneLowGain = 1.0;
    st.levelTilt = 1.0;
    return st;
}

TEST(DriveStage, SampleRateSetsFixedCornersBelowTheLimit) {
    for (double rate : {176400.0, 192000.0, 4000.0}) {
        SCOPED_TRACE(rate);
        DriveStage st;
        st.setSampleRate(rate);
        EXPECT_EQ(st.rate, rate);
        const double limit = 0.45 * rate;
        const struct {
            double coef;
            double hz;
        } corners[] = {{st.tubeCoef, 220.0},      {st.fuzzEnvCoef, 15.915494309189533},
                       {st.clipBandACoef, 600.0}, {st.clipBandBCoef, 2500.0},
                       {st.toneCoef, 900.0},      {st.dcCoef, 8.0}};
        for (const auto& c : corners) {
            SCOPED_TRACE(c.hz);
            EXPECT_NEAR(cornerHz(c.coef, rate), std::fmin(c.hz, limit), 1e-6 * c.hz);
        }
        // It ends at full drive with a flat tone.
        EXPECT_EQ(st.lastShapedAmount, 1.0);
        EXPECT_EQ(st.tubeFeedback, 1.0);
        EXPECT_NEAR(toDb(st.levelTilt), 2.0, 1e-9);
        EXPECT_EQ(st.toneHighGain, 1.0);
        EXPECT_EQ(st.toneLowGain, 1.0);
    }
}

TEST(DriveStage, AmountMovesModeFiltersUpToTheKnee) {
    for (double amount : {0.0, 0.1, 0.25, 0.4, 0.5, 0.8, 1.0, 1.7, -0.3}) {
        SCOPED_TRACE(amount);
        DriveStage st;
        st.setSampleRate(kOversampledRate);
        st.lastShapedAmount = -1.0; // force a recompute even where s equals the last one
        st.setAmount(amount);
        const double s = smoothstepOfAmount(amount);
        EXPECT_NEAR(st.lastShapedAmount, s, 1e-15);
        EXPECT_NEAR(cornerHz(st.fuzzLowCoef, kOversampledRate), 30.0 + 70.0 * s, 1e-6);
        EXPECT_NEAR(cornerHz(st.fuzzOutCoef, kOversampledRate), 12000.0 - 7000.0 * s, 1e-5);
        EXPECT_NEAR(cornerHz(st.clipLowCoef, kOversampledRate), 40.0 + 110.0 * s, 1e-6);
        EXPECT_NEAR(cornerHz(st.clipOutCoef, kOversampledRate), 12000.0 - 5500.0 * s, 1e-5);
        EXPECT_NEAR(cornerHz(st.foldLowCoef, kOversampledRate), 30.0 + 50.0 * s, 1e-6);
        EXPECT_NEAR(cornerHz(st.foldOutCoef, kOversampledRate), 16000.0 - 7000.0 * s, 1e-5);
        EXPECT_NEAR(st.tubeFeedback, s, 1e-15);
        EXPECT_NEAR(st.foldBias, 0.15 * s, 1e-15);
        EXPECT_NEAR(st.clipEmphasis, s, 1e-15);
        EXPECT_NEAR(toDb(st.levelTilt), 2.0 * std::fmin(std::fmax(amount, 0.0), 1.0), 1e-9);
    }
}

TEST(DriveStage, AmountFiltersStayWithinRateLimitAndAboveOneHertz) {
    DriveStage st;
    st.setSampleRate(20000.0); // limit 9000 Hz
    st.clipLowHz = -200.0;     // pushes the Clip high-pass corner below 1 Hz at full drive
    st.lastShapedAmount = -1.0;
    st.setAmount(0.0);
    EXPECT_NEAR(cornerHz(st.fuzzOutCoef, 20000.0), 9000.0, 1e-6);
    EXPECT_NEAR(cornerHz(st.foldOutCoef, 20000.0), 9000.0, 1e-6);
    st.setAmount(1.0);
    EXPECT_NEAR(cornerHz(st.clipLowCoef, 20000.0), 1.0, 1e-9);
    EXPECT_NEAR(cornerHz(st.fuzzOutCoef, 20000.0), 5000.0, 1e-6);
}

TEST(DriveStage, SmallAmountStepsKeepTheFiltersUntilTheyAddUp) {
    DriveStage st;
    st.setSampleRate(kOversampledRate);
    st.setAmount(0.25); // s = 0.5, where ds/d(amount) = 3
    const double fuzzLow = st.fuzzLowCoef;
    const double last = st.lastShapedAmount;

    st.setAmount(0.2506); // s moves by about 0.0018: filters kept
    EXPECT_EQ(st.fuzzLowCoef, fuzzLow);
    EXPECT_EQ(st.lastShapedAmount, last);
    EXPECT_NEAR(toDb(st.levelTilt), 2.0 * 0.2506, 1e-9); // the tilt always follows

    st.setAmount(0.2512); // 0.0036 from the last recompute, though only 0.0018 from the call before
    EXPECT_NE(st.fuzzLowCoef, fuzzLow);
    EXPECT_NEAR(st.lastShapedAmount, smoothstepOfAmount(0.2512), 1e-15);

    const double recomputed = st.fuzzLowCoef;
    st.setAmount(0.2506); // back down by 0.0018: kept again
    EXPECT_EQ(st.fuzzLowCoef, recomputed);
    st.setAmount(0.2505); // 0.0021 below: recomputed
    EXPECT_NEAR(st.lastShapedAmount, smoothstepOfAmount(0.2505), 1e-15);
}

double fuzzCurve(double v) {
    return v >= 0.0 ? softSat(v) : 0.55 * softSat(v / 0.55);
}

TEST(DriveStage, FuzzNegativeHalfSaturatesAtLowerLevel) {
    for (double x : {0.05, 0.5, 2.0, 40.0, -0.05, -0.5, -2.0, -40.0, -1e4}) {
        SCOPED_TRACE(x);
        DriveStage st = bareShaper();
        EXPECT_NEAR(st.process(kDriveFuzz, x), fuzzCurve(x), 1e-12);
    }
    DriveStage st = bareShaper();
    EXPECT_GT(st.process(kDriveFuzz, 1e4), 0.999);
    const double low = st.process(kDriveFuzz, -100.0);
    EXPECT_LT(low, -0.549);
    EXPECT_GT(low, -0.55);
    // Small signals pass with slope 1 on both sides.
    EXPECT_NEAR(st.process(kDriveFuzz, -1e-6) / -1e-6, 1.0, 1e-5);

    // With the envelope following the signal at once, the bias shifts the curve by
    // 0.35 x min(envelope, 3).
    for (double x : {0.4, -0.4, -2.0, -8.0}) {
        SCOPED_TRACE(x);
        DriveStage follow = bareShaper();
        follow.fuzzEnvCoef = 1.0;
        EXPECT_NEAR(follow.process(kDriveFuzz, x),
                    fuzzCurve(x + std::fmin(std::fabs(x), 3.0) * 0.35), 1e-12);
    }
}

TEST(DriveStage, ClipCubicReachesOneAtOneAndAHalfAndClamps) {
    DriveStage st = bareShaper();
    EXPECT_EQ(st.process(kDriveClip, 1.5), 1.0);
    EXPECT_EQ(st.process(kDriveClip, -1.5), -1.0);
    EXPECT_EQ(st.process(kDriveClip, 2.0), 1.0);
    EXPECT_EQ(st.process(kDriveClip, 1e6), 1.0);
    EXPECT_EQ(st.process(kDriveClip, -7.0), -1.0);
    for (double v : {0.01, 0.3, 0.75, 1.2, 1.49, -0.9}) {
        SCOPED_TRACE(v);
        EXPECT_NEAR(st.process(kDriveClip, v), v - 4.0 / 27.0 * v * v * v, 1e-14);
    }
    // Monotonic up to the clamp, flat at it.
    double previous = -1.0;
    for (int i = -149; i <= 150; ++i) {
        const double y = st.process(kDriveClip, i / 100.0);
        EXPECT_GT(y, previous) << i;
        previous = y;
    }
}

TEST(DriveStage, FoldIsARoundedTriangleOfPeriodFour) {
    DriveStage st = bareShaper();
    const struct {
        double x;
        double expected;
    } points[] = {{0.0, 0.0},
                  {1.0, 1.0},
                  {2.0, 0.0},
                  {3.0, -1.0},
                  {4.0, 0.0},
                  {-1.0, -1.0},
                  {0.5, 1.5 * 0.5 - 0.5 * 0.125},
                  {1.5, 1.5 * 0.5 - 0.5 * 0.125}};
    for (const auto& p : points) {
        SCOPED_TRACE(p.x);
        EXPECT_NEAR(st.process(kDriveFold, p.x), p.expected, 1e-12);
    }
    for (int i = -300; i <= 300; ++i) {
        const double x = i * 0.0137;
        SCOPED_TRACE(x);
        const double y = st.process(kDriveFold, x);
        EXPECT_LE(std::fabs(y), 1.0);
        EXPECT_NEAR(st.process(kDriveFold, x + 4.0), y, 1e-12); // period 4
        EXPECT_NEAR(st.process(kDriveFold, -x), -y, 1e-12);     // odd
        EXPECT_NEAR(st.process(kDriveFold, 2.0 - x), y, 1e-12); // folds back at the peak
    }
}

TEST(DriveStage, FoldBiasShiftsTheTriangle) {
    DriveStage st = bareShaper();
    st.foldBias = 0.15;
    DriveStage plain = bareShaper();
    for (double x : {-0.7, 0.0, 0.4, 1.3}) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(st.process(kDriveFold, x), plain.process(kDriveFold, x + 0.15), 1e-12);
    }
}

TEST(DriveStage, TubeCurveIsAsymmetric) {
    DriveStage st = bareShaper();
    EXPECT_EQ(st.process(kDriveTube, 0.0), 0.0);
    for (double x : {0.3, 1.0, 3.0, 30.0}) {
        SCOPED_TRACE(x);
        const double up = st.process(kDriveTube, x);
        const double down = st.process(kDriveTube, -x);
        EXPECT_NEAR(up, softSat(x + 0.4) - softSat(0.4), 1e-14);
        EXPECT_GT(up, 0.0);
        EXPECT_LT(down, 0.0);
        EXPECT_GT(-down, up); // the negative swing goes further
    }
    // The swings end at 1 - softSat(0.4) and -1 - softSat(0.4).
    EXPECT_NEAR(st.process(kDriveTube, 1e6), 1.0 - softSat(0.4), 1e-5);
    EXPECT_NEAR(st.process(kDriveTube, -1e6), -1.0 - softSat(0.4), 1e-5);
}

// Settled output for a constant input x, with the DC blocker off and a flat tone.
double tubeSettled(double feedback, double x) {
    DriveStage st;
    st.setSampleRate(kOversampledRate);
    st.tubeFeedback = feedback;
    st.dcCoef = 0.0;
    st.toneCoef = 0.0;
    st.levelTilt = 1.0;
    double y = 0.0;
    for (int i = 0; i < 20000; ++i)
        y = st.process(kDriveTube, x);
    return y;
}

TEST(DriveStage, TubeLowFeedbackDrivesHarderWithoutChangingSmallSignalGain) {
    const double h = 1e-6;
    const double slope = (softSat(0.4 + h) - softSat(0.4 - h)) / (2.0 * h);
    for (double feedback : {0.0, 0.5, 1.0}) {
        SCOPED_TRACE(feedback);
        EXPECT_NEAR(tubeSettled(feedback, 1e-4) / 1e-4, slope, 1e-3);
    }
    // A large low-frequency signal is pushed further into the curve by the feedback.
    EXPECT_LT(std::fabs(tubeSettled(1.0, 1.5)), std::fabs(tubeSettled(0.0, 1.5)));
}

TEST(DriveStage, DcBlockerRemovesConstantInput) {
    for (int mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(mode);
        DriveStage st;
        st.setSampleRate(kOversampledRate);
        st.setAmount(0.6);
        double y = 1.0;
        for (int i = 0; i < static_cast<int>(kOversampledRate); ++i)
            y = st.process(mode, 0.3);
        EXPECT_NEAR(y, 0.0, 1e-9);
    }
    // Tube has no high-pass of its own: without the blocker DC comes through.
    DriveStage open;
    open.setSampleRate(kOversampledRate);
    open.setAmount(0.6);
    open.dcCoef = 0.0;
    double y = 0.0;
    for (int i = 0; i < static_cast<int>(kOversampledRate); ++i)
        y = open.process(kDriveTube, 0.3);
    EXPECT_GT(std::fabs(y), 0.05);
}

// Level of a small sine at freqHz through the stage, in rms over whole periods.
double sineRms(DriveStage st, int mode, double freqHz) {
    const int warm = static_cast<int>(0.25 * kOversampledRate);
    const int measure =
        static_cast<int>(kOversampledRate / 4.0); // whole periods at 40 Hz and 20 kHz
    double sum = 0.0;
    for (int i = 0; i < warm + measure; ++i) {
        const double x = 0.01 * std::sin(2.0 * kPi * freqHz * i / kOversampledRate);
        const double y = st.process(mode, x);
        if (i >= warm) sum += y * y;
    }
    return std::sqrt(sum / measure);
}

// Gain at freqHz of the tilt (h - low) hi + low lo, where low is the one-pole
// low-pass low += c (h - low): H(z) = c / (1 - (1 - c) z^-1).
double tiltDb(double hi, double lo, double coef, double freqHz) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * freqHz / kOversampledRate);
    const std::complex<double> lowPass = coef / (1.0 - (1.0 - coef) * z1);
    return toDb(std::abs(hi - (hi - lo) * lowPass));
}

TEST(DriveStage, ToneTiltsAroundNineHundredHertz) {
    const double g = std::pow(10.0, 4.5 / 20.0);
    const double toneCoef = 1.0 - std::exp(-2.0 * kPi * 900.0 / kOversampledRate);
    for (int mode = 0; mode < 4; ++mode) {
        for (double hi : {g, 1.0 / g}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " hi " << hi);
            DriveStage flat = bareShaper();
            flat.toneCoef = toneCoef;
            flat.dcCoef = 1.0 - std::exp(-2.0 * kPi * 8.0 / kOversampledRate);
            DriveStage tilted = flat;
            tilted.toneHighGain = hi;
            tilted.toneLowGain = 1.0 / hi;
            const double sign = hi > 1.0 ? 1.0 : -1.0;
            for (double freqHz : {40.0, 900.0, 20000.0}) {
                SCOPED_TRACE(freqHz);
                const double db = toDb(sineRms(tilted, mode, freqHz) / sineRms(flat, mode, freqHz));
                EXPECT_NEAR(db, tiltDb(hi, 1.0 / hi, toneCoef, freqHz), 0.01);
                // Near +-4.5 dB at the ends.
                if (freqHz == 40.0) {
                    EXPECT_NEAR(db, -sign * 4.5, 0.1);
                } else if (freqHz == 20000.0) {
                    EXPECT_NEAR(db, sign * 4.5, 0.35);
                }
            }
        }
    }
}

TEST(DriveStage, TubeAloneTiltsWithTheAmount) {
    const double tiltDb = 2.0;
    for (int mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(mode);
        DriveStage flat = bareShaper();
        flat.toneCoef = 1.0 - std::exp(-2.0 * kPi * 900.0 / kOversampledRate);
        DriveStage tilted = flat;
        tilted.levelTilt = std::pow(10.0, tiltDb / 20.0);
        const double expected = mode == kDriveTube ? tiltDb : 0.0;
        EXPECT_NEAR(toDb(sineRms(tilted, mode, 20000.0) / sineRms(flat, mode, 20000.0)), expected,
                    0.1);
        EXPECT_NEAR(toDb(sineRms(tilted, mode, 40.0) / sineRms(flat, mode, 40.0)), -expected, 0.1);
    }
}

TEST(DriveStage, ClearStateForgetsTheSignal) {
    for (int mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(mode);
        DriveStage fresh;
        fresh.setSampleRate(kOversampledRate);
        fresh.setAmount(0.7);
        DriveStage used = fresh;
        for (int i = 0; i < 5000; ++i)
            used.process(mode, 0.8 * std::sin(0.01 * i) + 0.2);
        used.clearState();
        for (int i = 0; i < 64; ++i) {
            const double x = 0.5 * std::sin(0.05 * i);
            ASSERT_EQ(used.process(mode, x), fresh.process(mode, x)) << i;
        }
    }
}

} // namespace
