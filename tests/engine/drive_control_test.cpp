// The drive's engine-level steps: block prologue, per-sample control and auto-gain
// restart, resonance equalisers, the wet/dry path and the energy update. The engine
// is driven step by step in the order render uses.
#include "engine/DriveControl.h"
#include "engine/SynthEngine.h"
#include "support/AllocCounter.h"

#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace tarvex;

constexpr double kHostRate = 44100.0;
constexpr double kOsRate = 4.0 * kHostRate;
constexpr double kPi = 3.141592653589793;

double coefFor(double seconds) {
    return 1.0 - std::exp(-1.0 / (kHostRate * seconds));
}
double dbOf(double ratio) {
    return 20.0 * std::log10(ratio);
}

// The ladder's values of one sample, as render hands them to the equalisers.
struct Ladder {
    double fcHz = 1000.0;
    double kMax = 20.0;
    double k = 0.0;
};

// Puts every field the drive steps read into a known state at 44.1 kHz.
void prepare(SynthEngine& e, int mode, double drive) {
    e.sampleRate = kHostRate;
    e.oversampledRate = kOsRate;
    e.driveStage.setSampleRate(kOsRate);
    e.driveStage.clearState();
    e.smoothCoef = coefFor(0.012);
    e.energyCoef = coefFor(0.4);
    e.dryPowerCoef = coefFor(0.25);
    e.autoGainCoef = coefFor(0.025);
    e.driveMode = mode;
    e.driveTarget = drive;
    e.driveAtBlockEnd = drive;
    e.lastDriveMode = -1;
    e.driveWasOn = false;
    e.toneAmount = 0.5;
    e.dryPower = 0.0625;
    e.dryEnergy = 0.0;
    e.wetEnergy = 0.0;
    e.autoGain = 1.0;
    e.gate = true;
    e.eq.eqActive = false;
    e.eq.eqHold = 0;
    e.eq.preEqX1 = e.eq.preEqX2 = e.eq.preEqY1 = e.eq.preEqY2 = 0.0;
    e.eq.postEqX1 = e.eq.postEqX2 = e.eq.postEqY1 = e.eq.postEqY2 = 0.0;
}

// One output sample of the drive steps in render's order; x holds the four
// oversampled inputs, y receives the four outputs.
DriveSample runSample(SynthEngine& e, const DriveBlock& block, int i, int count,
                      const Ladder& ladder, double driveInGain, const double* x, double* y) {
    DriveSample s;
    e.driveSampleControl(block, i, count, s);
    e.updateEqualisers(s, ladder.fcHz, ladder.kMax, ladder.k);
    e.driveSampleGains(block, s, driveInGain);
    double drySum = 0.0;
    double wetSum = 0.0;
    for (int j = 0; j < 4; ++j)
        y[j] = e.driveOversampled(s, block, x[j], driveInGain, drySum, wetSum);
    e.updateDriveEnergy(s.w, drySum, wetSum);
    return s;
}

// Four oversampled samples of a sine at freqHz, starting at oversampled index 4n.
void sineFrame(int n, double freqHz, double amplitude, double* x) {
    for (int j = 0; j < 4; ++j)
        x[j] = amplitude * std::sin(2.0 * kPi * freqHz * (4.0 * n + j) / kOsRate);
}

std::vector<double> memoriesOf(const DriveStage& st) {
    return {st.tubeLow, st.tubeFeedbackLow, st.fuzzLow,   st.fuzzEnv,  st.fuzzOut,
            st.clipLow, st.clipBandA,       st.clipBandB, st.clipOut1, st.clipOut2,
            st.foldLow, st.foldOut1,        st.foldOut2,  st.toneLow,  st.dcLow};
}

// Gain in dB at om of y = B0 x + B1 x1 + B2 x2 + A1 y1 + A2 y2.
double biquadDb(double b0, double b1, double b2, double a1, double a2, double om) {
    const std::complex<double> z1 = std::polar(1.0, -om);
    const std::complex<double> z2 = z1 * z1;
    return dbOf(std::abs((b0 + b1 * z1 + b2 * z2) / (1.0 - a1 * z1 - a2 * z2)));
}
double preEqDb(const SynthEngine& e, double om) {
    return biquadDb(e.eq.preEqB0, e.eq.preEqB1, e.eq.preEqB2, e.eq.preEqA1, e.eq.preEqA2, om);
}
double postEqDb(const SynthEngine& e, double om) {
    return biquadDb(e.eq.postEqB0, e.eq.postEqB1, e.eq.postEqB2, e.eq.postEqA1, e.eq.postEqA2, om);
}

TEST(DriveControl, SeriesLog2MatchesLibrary) {
    for (double r = 0.001; r < 1.0; r *= 1.07) {
        SCOPED_TRACE(r);
        EXPECT_NEAR(seriesLog2(r), std::log2(r), 5e-8);
    }
    for (double r : {0.5, 0.25, 1.0, 0.70710678118654746, 0.70710678118654757, 1e-300, 3e5}) {
        SCOPED_TRACE(r);
        EXPECT_NEAR(seriesLog2(r), std::log2(r), 5e-8);
    }
}

TEST(DriveControl, PrologueReadsTablesAtBothEndsOfTheBlock) {
    SynthEngine e;
    prepare(e, kDriveTube, 0.01);
    DriveBlock block;
    e.driveBlockPrologue(64, block);
    EXPECT_DOUBLE_EQ(block.dStart, 0.01);
    EXPECT_DOUBLE_EQ(block.dEnd, 0.01);
    EXPECT_NEAR(dbOf(block.inStart), -24.9394457, 1e-9);
    EXPECT_NEAR(dbOf(block.inEnd), -24.9394457, 1e-9);
    EXPECT_NEAR(block.postStart, 8.008484, 1e-12);
    EXPECT_NEAR(block.postEnd, 8.008484, 1e-12);
    EXPECT_NEAR(dbOf(block.wetGain), 0.1 * -0.013197, 1e-9);
    for (int i = 0; i < 64; ++i) {
        DriveSample s;
        e.driveSampleControl(block, i, 64, s);
        EXPECT_NEAR(s.w, 0.2, 1e-12) << i;
    }

    // A ramp: start from the last block's end, end where the smoothing got to.
    prepare(e, kDriveClip, 0.6);
    e.driveAtBlockEnd = 0.2;
    e.driveBlockPrologue(32, block);
    EXPECT_EQ(block.dStart, 0.2);
    EXPECT_GT(block.dEnd, 0.2);
    EXPECT_LT(block.dEnd, 0.6);
    EXPECT_NEAR(
        block.inStart,
        std::exp(driveTableLookup(kDriveInputGainDb, kDriveClip, 0.2) * std::log(10.0) / 20.0),
        1e-12);
    EXPECT_NEAR(block.inEnd,
                std::exp(driveTableLookup(kDriveInputGainDb, kDriveClip, block.dEnd) *
                         std::log(10.0) / 20.0),
                1e-12);
    EXPECT_EQ(block.postStart, driveTableLookup(kDriveOutputGain, kDriveClip, 0.2));
    EXPECT_EQ(block.postEnd, driveTableLookup(kDriveOutputGain, kDriveClip, block.dEnd));
    // The stage's filters follow the amount reached at the block's end.
    EXPECT_NEAR(dbOf(e.driveStage.levelTilt), 2.0 * block.dEnd, 1e-9);
}

TEST(DriveControl, BlockEndMatchesPerSampleSmoothing) {
    for (int count : {0, 1, 7, 64, 512, 4096}) {
        for (double target : {0.0, 0.35, 1.0}) {
            SCOPED_TRACE(testing::Message() << "count " << count << " target " << target);
            SynthEngine e;
            prepare(e, kDriveFuzz, target);
            e.driveAtBlockEnd = 0.8;
            DriveBlock block;
            e.driveBlockPrologue(count, block);
            double d = 0.8;
            for (int i = 0; i < count; ++i)
                d += e.smoothCoef * (target - d);
            EXPECT_NEAR(block.dEnd, d, 1e-12);
        }
    }
}

TEST(DriveControl, AmountMovesLinearlyAcrossTheBlock) {
    SynthEngine e;
    prepare(e, kDriveFold, 0.5);
    DriveBlock block;
    block.dStart = 0.02;
    block.dEnd = 0.06;
    DriveSample s;
    e.driveSampleControl(block, 0, 5, s);
    EXPECT_EQ(s.d, 0.02);
    EXPECT_NEAR(s.w, 0.4, 1e-12);
    e.driveSampleControl(block, 2, 5, s);
    EXPECT_DOUBLE_EQ(s.pos, 0.5);
    EXPECT_NEAR(s.d, 0.04, 1e-15);
    EXPECT_NEAR(s.w, 0.8, 1e-12);
    e.driveSampleControl(block, 4, 5, s);
    EXPECT_EQ(s.d, 0.06);
    EXPECT_EQ(s.w, 1.0);
    // A one-sample block sits at the end value.
    e.driveSampleControl(block, 0, 1, s);
    EXPECT_EQ(s.pos, 1.0);
    EXPECT_EQ(s.d, 0.06);

    // The gains of the sample follow the same position.
    block.inStart = 0.5;
    block.inEnd = 1.5;
    block.postStart = 2.0;
    block.postEnd = 4.0;
    e.driveSampleControl(block, 1, 5, s);
    e.driveSampleGains(block, s, 0.5);
    EXPECT_DOUBLE_EQ(s.inGain, 0.75);
    EXPECT_DOUBLE_EQ(s.postGain, 2.5 / 0.5);
}

TEST(DriveControl, ToneAndInputNormalisationFromTheEngine) {
    struct Case {
        double tone;
        double highDb;
    };
    for (const Case c : {Case{0.0, -4.5}, Case{0.25, -2.25}, Case{0.5, 0.0}, Case{1.0, 4.5},
                         Case{-2.0, -4.5}, Case{3.0, 4.5}}) {
        SCOPED_TRACE(c.tone);
        SynthEngine e;
        prepare(e, kDriveFuzz, 0.4);
        e.toneAmount = c.tone;
        DriveBlock block;
        e.driveBlockPrologue(16, block);
        EXPECT_NEAR(dbOf(e.driveStage.toneHighGain), c.highDb, 1e-9);
        EXPECT_NEAR(e.driveStage.toneLowGain * e.driveStage.toneHighGain, 1.0, 1e-15);
    }
    struct NormCase {
        double dryPower;
        double norm;
    };
    for (const NormCase c :
         {NormCase{0.0625, 1.0}, NormCase{0.25, 0.5}, NormCase{1.0, 0.25}, NormCase{9.0, 0.25},
          NormCase{0.01, 2.5}, NormCase{1e-5, 4.0}, NormCase{0.0, 4.0}}) {
        SCOPED_TRACE(c.dryPower);
        SynthEngine e;
        prepare(e, kDriveFuzz, 0.4);
        e.dryPower = c.dryPower;
        DriveBlock block;
        e.driveBlockPrologue(16, block);
        EXPECT_NEAR(block.inputNorm, c.norm, 1e-9);
    }
}

TEST(DriveControl, DriveZeroLeavesSignalAndDriveStateUntouched) {
    SynthEngine e;
    prepare(e, kDriveClip, 0.0);
    e.driveStage.tubeLow = 0.11;
    e.driveStage.fuzzEnv = 0.22;
    e.driveStage.clipOut2 = 0.33;
    e.driveStage.foldOut1 = 0.44;
    e.driveStage.toneLow = 0.55;
    e.driveStage.dcLow = 0.66;
    e.dryEnergy = 0.3;
    e.wetEnergy = 0.4;
    e.autoGain = 1.2;
    const std::vector<double> before = memoriesOf(e.driveStage);
    const double dryPowerBefore = e.dryPower;

    const Ladder hot{2000.0, 20.0, 19.0}; // resonance that would switch the equalisers on
    for (int block = 0; block < 3; ++block) {
        DriveBlock b;
        e.driveBlockPrologue(64, b);
        for (int i = 0; i < 64; ++i) {
            double x[4];
            double y[4];
            sineFrame(block * 64 + i, 220.0, 0.7, x);
            const DriveSample s = runSample(e, b, i, 64, hot, b.inputNorm, x, y);
            EXPECT_EQ(s.w, 0.0);
            EXPECT_FALSE(s.eqOn);
            for (int j = 0; j < 4; ++j)
                ASSERT_EQ(y[j], x[j]);
        }
    }
    EXPECT_EQ(memoriesOf(e.driveStage), before);
    EXPECT_EQ(e.dryEnergy, 0.3);
    EXPECT_EQ(e.wetEnergy, 0.4);
    EXPECT_EQ(e.autoGain, 1.2);
    EXPECT_FALSE(e.eq.eqActive);
    EXPECT_FALSE(e.driveWasOn);
    // The slow dry level still follows the held note.
    EXPECT_NE(e.dryPower, dryPowerBefore);
}

TEST(DriveControl, LowDriveMixesCleanAndDistorted) {
    struct Case {
        double drive;
        double wet;
    };
    for (const Case c :
         {Case{0.01, 0.2}, Case{0.025, 0.5}, Case{0.04, 0.8}, Case{0.05, 1.0}, Case{0.6, 1.0}}) {
        SCOPED_TRACE(c.drive);
        SynthEngine e;
        prepare(e, kDriveFuzz, c.drive);
        DriveBlock block;
        e.driveBlockPrologue(8, block);
        DriveSample s;
        e.driveSampleControl(block, 3, 8, s);
        EXPECT_NEAR(s.w, c.wet, 1e-12);
        e.updateEqualisers(s, 1000.0, 20.0, 0.0);
        const double driveInGain = 1.3;
        e.driveSampleGains(block, s, driveInGain);

        const double x = 0.4;
        const DriveStage saved = e.driveStage;
        double drySum = 0.0;
        double wetSum = 0.0;

        // Without auto-gain only the clean share is left.
        e.autoGain = 0.0;
        EXPECT_NEAR(e.driveOversampled(s, block, x, driveInGain, drySum, wetSum), (1.0 - c.wet) * x,
                    1e-15);

        // The distorted share: the stage's output at the sample's gains, scaled by the
        // wet share, the wet gain and the auto-gain.
        DriveStage reference = saved;
        const double shaped =
            reference.process(kDriveFuzz, s.inGain * driveInGain * x) * s.postGain;
        for (double autoGain : {1.0, 0.7}) {
            e.driveStage = saved;
            e.autoGain = autoGain;
            drySum = wetSum = 0.0;
            const double out = e.driveOversampled(s, block, x, driveInGain, drySum, wetSum);
            EXPECT_NEAR(out - (1.0 - c.wet) * x, block.wetGain * c.wet * shaped * autoGain, 1e-12);
            EXPECT_NEAR(drySum, x * x, 1e-15);
            EXPECT_NEAR(wetSum, shaped * shaped, 1e-12);
        }
    }
}

TEST(DriveControl, OutputGainCancelsTheInputNormalisationForSmallSignals) {
    // For small signals every mode is linear, so scaling the drive input by
    // driveInGain and its output by 1 / driveInGain leaves the level unchanged.
    for (int mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(mode);
        // Fold's bias leaves an offset that scales with 1 / driveInGain until the DC
        // blocker has removed it, so only the settled end is compared.
        const int count = 256;
        const int blocks = 96; // about 28 time constants of the 8 Hz blocker
        std::vector<double> outputs[2];
        const double gains[2] = {0.5, 2.0};
        for (int g = 0; g < 2; ++g) {
            SynthEngine e;
            prepare(e, mode, 0.3);
            for (int n = 0; n < blocks; ++n) {
                DriveBlock block;
                e.driveBlockPrologue(count, block);
                for (int i = 0; i < count; ++i) {
                    double x[4];
                    double y[4];
                    sineFrame(n * count + i, 330.0, 1e-6, x);
                    runSample(e, block, i, count, Ladder{}, gains[g], x, y);
                    if (n == blocks - 1) outputs[g].insert(outputs[g].end(), y, y + 4);
                }
            }
        }
        double peak = 0.0;
        for (double v : outputs[0])
            peak = std::fmax(peak, std::fabs(v));
        ASSERT_GT(peak, 1e-8);
        for (size_t n = 0; n < outputs[0].size(); ++n)
            ASSERT_NEAR(outputs[0][n], outputs[1][n], 1e-3 * peak) << n;
    }
}

TEST(DriveControl, AutoGainRestartsWhenDriveStartsOrModeChanges) {
    struct Case {
        const char* what;
        bool wasOn;
        int lastMode;
        int mode;
        double drive;
        bool restart;
    };
    const Case cases[] = {
        {"drive switches on", false, kDriveFuzz, kDriveFuzz, 0.3, true},
        {"first sample ever", false, -1, kDriveTube, 0.3, true},
        {"mode changes while on", true, kDriveFuzz, kDriveClip, 0.3, true},
        {"steady", true, kDriveClip, kDriveClip, 0.3, false},
        {"mode changes while off", true, kDriveFuzz, kDriveClip, 0.0, false},
        {"stays off", false, kDriveFuzz, kDriveFuzz, 0.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SynthEngine e;
        prepare(e, c.mode, c.drive);
        e.driveWasOn = c.wasOn;
        e.lastDriveMode = c.lastMode;
        e.autoGain = 1.4;
        e.dryEnergy = 0.5;
        e.wetEnergy = 0.25;
        DriveBlock block;
        e.driveBlockPrologue(4, block);
        DriveSample s;
        e.driveSampleControl(block, 0, 4, s);
        EXPECT_EQ(e.autoGain, c.restart ? 1.0 : 1.4);
        EXPECT_EQ(e.dryEnergy, c.restart ? 0.0 : 0.5);
        EXPECT_EQ(e.wetEnergy, c.restart ? 0.0 : 0.25);
        EXPECT_EQ(e.driveWasOn, c.drive > 0.0);
        EXPECT_EQ(e.lastDriveMode, c.mode);
    }
}

TEST(DriveControl, EnergyUpdateMatchesWetToDry) {
    struct Case {
        double drySum;
        double wetSum;
        double expectedGain;
    };
    // With immediate smoothing the auto-gain jumps to sqrt(dry / wet), within 0.63..1.58.
    for (const Case c : {Case{1.0, 1.21, 1.0 / 1.1}, Case{2.25, 1.0, 1.5}, Case{4.0, 1.0, 1.58},
                         Case{1.0, 4.0, 0.63}, Case{0.0, 1.0, 1.2}, Case{1.0, 0.0, 1.2}}) {
        SCOPED_TRACE(testing::Message() << c.drySum << " / " << c.wetSum);
        SynthEngine e;
        prepare(e, kDriveFuzz, 0.5);
        e.energyCoef = 1.0;
        e.autoGainCoef = 1.0;
        e.autoGain = 1.2;
        e.updateDriveEnergy(1.0, c.drySum, c.wetSum);
        EXPECT_EQ(e.dryEnergy, c.drySum);
        EXPECT_EQ(e.wetEnergy, c.wetSum);
        EXPECT_NEAR(e.autoGain, c.expectedGain, 1e-15);
    }

    // The slow dry power follows the mean of the four passes, only while a note is held.
    SynthEngine e;
    prepare(e, kDriveFuzz, 0.5);
    e.dryPowerCoef = 0.5;
    e.dryPower = 0.1;
    e.updateDriveEnergy(0.0, 2.0, 0.0);
    EXPECT_DOUBLE_EQ(e.dryPower, 0.1 + 0.5 * (0.5 - 0.1));
    EXPECT_EQ(e.dryEnergy, 0.0); // drive off: the energies rest
    e.gate = false;
    e.updateDriveEnergy(1.0, 2.0, 1.0);
    EXPECT_DOUBLE_EQ(e.dryPower, 0.1 + 0.5 * (0.5 - 0.1));
    EXPECT_GT(e.dryEnergy, 0.0);
}

TEST(DriveControl, AutoGainSettlesOnTheEnergyRatio) {
    for (int mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(mode);
        SynthEngine e;
        prepare(e, mode, 0.6);
        const int count = 128;
        for (int n = 0; n < 3 * 44100 / count; ++n) {
            DriveBlock block;
            e.driveBlockPrologue(count, block);
            for (int i = 0; i < count; ++i) {
                double x[4];
                double y[4];
                sineFrame(n * count + i, 110.0, 0.25, x);
                runSample(e, block, i, count, Ladder{}, block.inputNorm, x, y);
            }
            e.driveAtBlockEnd = block.dEnd;
        }
        const double ratio = std::sqrt(e.dryEnergy / e.wetEnergy);
        EXPECT_NEAR(e.autoGain, std::fmin(std::fmax(ratio, 0.63), 1.58), 1e-3);
        // The slow dry level has found the sine's power (0.25^2 / 2).
        EXPECT_NEAR(e.dryPower, 0.03125, 3e-4);
    }
}

TEST(DriveControl, ResonanceZeroOrTubeKeepsEqualisersOff) {
    struct Case {
        int mode;
        double kOverKMax;
    };
    for (const Case c :
         {Case{kDriveFuzz, 0.0}, Case{kDriveClip, 0.0}, Case{kDriveFold, 0.0},
          Case{kDriveTube, 0.0}, Case{kDriveTube, 0.99}, Case{kDriveTube, 1.0},
          Case{kDriveFuzz, 0.1}}) { // a mild resonance stays below the 1.5 dB dead zone
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " k/kMax " << c.kOverKMax);
        SynthEngine e;
        prepare(e, c.mode, 1.0);
        DriveBlock block;
        e.driveBlockPrologue(8, block);
        for (int i = 0; i < 8; ++i) {
            DriveSample s;
            e.driveSampleControl(block, i, 8, s);
            e.updateEqualisers(s, 1500.0, 18.0, c.kOverKMax * 18.0);
            EXPECT_FALSE(s.eqOn);
            EXPECT_FALSE(e.eq.eqActive);
        }
        EXPECT_EQ(e.eq.preEqB0, 1.0);
        EXPECT_EQ(e.eq.postEqB0, 1.0);
        EXPECT_EQ(e.eq.eqHold, 0);
    }
}

TEST(DriveControl, EqualiserCutFollowsResonanceAndBoostGivesBackAShare) {
    struct Case {
        int mode;
        double kOverKMax;
        double drive;
        double fcHz;
        double cutScale;
        double boostShare;
        double centreHz;
    };
    const Case cases[] = {
        {kDriveFuzz, 0.9, 0.6, 1000.0, 1.1, 0.7, 1000.0},
        {kDriveFold, 0.5, 0.4, 3000.0, 1.1, 0.7, 3000.0},  // faded in: half of the cut
        {kDriveClip, 0.9, 0.6, 500.0, 1.4, 0.5, 500.0},    // 25.9 dB, capped at 24
        {kDriveClip, 0.8, 0.95, 800.0, 1.4, 0.375, 800.0}, // Clip hands back less near the top
        {kDriveClip, 0.8, 1.0, 800.0, 1.4, 0.25, 800.0},
        {kDriveFuzz, 1.0, 0.6, 1000.0, 1.1, 0.7, 1000.0},   // at the limit: capped
        {kDriveFuzz, 1.3, 0.6, 1000.0, 1.1, 0.7, 1000.0},   // beyond it: capped
        {kDriveFuzz, 0.7, 0.8, 10.0, 1.1, 0.7, 40.0},       // centre kept at 40 Hz or more
        {kDriveFold, 0.7, 0.8, 30000.0, 1.1, 0.7, 20000.0}, // and at 20 kHz or less
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " k/kMax " << c.kOverKMax
                                        << " drive " << c.drive << " fc " << c.fcHz);
        SynthEngine e;
        prepare(e, c.mode, c.drive);
        DriveBlock block;
        e.driveBlockPrologue(1, block);
        DriveSample s;
        e.driveSampleControl(block, 0, 1, s);
        e.updateEqualisers(s, c.fcHz, 16.0, c.kOverKMax * 16.0);
        ASSERT_TRUE(s.eqOn);
        EXPECT_TRUE(e.eq.eqActive);

        // How far the resonance is from its limit, in dB, less a 1.5 dB dead zone.
        const double r = std::fmax(1.0 - c.kOverKMax, 0.001);
        const double cutDb = std::fmin(c.cutScale * (-20.0 * std::log10(r) - 1.5), 24.0) *
                             std::fmin(1.25 * c.drive, 1.0);
        const double om = 2.0 * kPi * c.centreHz / kOsRate;
        // The gains go through fastExp2, whose polynomial is good to 1.5e-5 (3e-4 dB).
        EXPECT_NEAR(preEqDb(e, om), -cutDb, 3e-4);
        EXPECT_NEAR(postEqDb(e, om), c.boostShare * cutDb, 3e-4);
        // Peaking filters: nothing changes far from the centre.
        EXPECT_NEAR(preEqDb(e, 0.0), 0.0, 1e-9);
        EXPECT_NEAR(postEqDb(e, 0.0), 0.0, 1e-9);
        EXPECT_NEAR(preEqDb(e, kPi), 0.0, 1e-9);
        // The cut is deepest at the centre.
        EXPECT_LT(preEqDb(e, om), preEqDb(e, om * 1.2));
        EXPECT_LT(preEqDb(e, om), preEqDb(e, om / 1.2));
    }
}

TEST(DriveControl, EqualisersRefreshEveryFourthSampleAndStartClean) {
    SynthEngine e;
    prepare(e, kDriveFuzz, 0.7);
    e.eq.preEqX1 = e.eq.preEqX2 = e.eq.preEqY1 = e.eq.preEqY2 = 0.7;
    e.eq.postEqX1 = e.eq.postEqX2 = e.eq.postEqY1 = e.eq.postEqY2 = -0.7;
    DriveBlock block;
    const int count = 13;
    e.driveBlockPrologue(count, block);
    double lastB1 = e.eq.preEqB1;
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        DriveSample s;
        e.driveSampleControl(block, i, count, s);
        // The cutoff moves on every sample; the coefficients follow only every fourth.
        const double fc = 1000.0 + 150.0 * i;
        e.updateEqualisers(s, fc, 16.0, 14.0);
        ASSERT_TRUE(s.eqOn);
        if (i == 0) {
            // Switching on starts from empty memories.
            EXPECT_EQ(e.eq.preEqX1, 0.0);
            EXPECT_EQ(e.eq.preEqY2, 0.0);
            EXPECT_EQ(e.eq.postEqX2, 0.0);
            EXPECT_EQ(e.eq.postEqY1, 0.0);
            e.eq.preEqX1 = 0.25; // as if a pass had run
        }
        const bool refreshed = e.eq.preEqB1 != lastB1;
        EXPECT_EQ(refreshed, i % 4 == 0);
        if (refreshed) {
            // The cut is centred on this sample's cutoff.
            const double om = 2.0 * kPi * fc / kOsRate;
            EXPECT_LT(preEqDb(e, om), preEqDb(e, om * 1.02));
            EXPECT_LT(preEqDb(e, om), preEqDb(e, om / 1.02));
        }
        lastB1 = e.eq.preEqB1;
    }
    // While on, the memories are kept from sample to sample.
    EXPECT_EQ(e.eq.preEqX1, 0.25);

    // Off for one sample (no resonance), then on again: memories cleared, fresh coefficients.
    DriveSample s;
    e.driveSampleControl(block, count - 1, count, s);
    e.updateEqualisers(s, 1000.0, 16.0, 0.0);
    EXPECT_FALSE(e.eq.eqActive);
    EXPECT_EQ(e.eq.preEqX1, 0.25); // switching off leaves them alone
    e.eq.eqHold = 3;               // a refresh would otherwise be three samples away
    e.driveSampleControl(block, count - 1, count, s);
    e.updateEqualisers(s, 5000.0, 16.0, 14.0);
    EXPECT_TRUE(e.eq.eqActive);
    EXPECT_EQ(e.eq.preEqX1, 0.0);
    EXPECT_EQ(e.eq.eqHold, 4);
    // The centre now sits at the new cutoff.
    const double om = 2.0 * kPi * 5000.0 / kOsRate;
    EXPECT_LT(preEqDb(e, om), preEqDb(e, om * 1.1));
    EXPECT_LT(preEqDb(e, om), preEqDb(e, om / 1.1));
}

TEST(DriveControl, EqualisersSitAroundTheShaper) {
    // With a cut before and a boost after, the path differs from the plain one
    // exactly by the two filters: run a tiny sine (linear regime) both ways.
    SynthEngine withEq;
    SynthEngine plain;
    prepare(withEq, kDriveClip, 0.6);
    prepare(plain, kDriveClip, 0.6);
    withEq.autoGainCoef = 0.0; // the two would otherwise level themselves differently
    plain.autoGainCoef = 0.0;
    double energyWith = 0.0;
    double energyPlain = 0.0;
    const double fc = kOsRate / 64.0; // whole periods in the measured stretch
    for (int n = 0; n < 64; ++n) {
        DriveBlock bw;
        DriveBlock bp;
        withEq.driveBlockPrologue(64, bw);
        plain.driveBlockPrologue(64, bp);
        for (int i = 0; i < 64; ++i) {
            double x[4];
            double yw[4];
            double yp[4];
            sineFrame(n * 64 + i, fc, 1e-5, x);
            runSample(withEq, bw, i, 64, Ladder{fc, 16.0, 15.0}, 1.0, x, yw);
            runSample(plain, bp, i, 64, Ladder{fc, 16.0, 0.0}, 1.0, x, yp);
            if (n >= 32) {
                for (int j = 0; j < 4; ++j) {
                    energyWith += yw[j] * yw[j];
                    energyPlain += yp[j] * yp[j];
                }
            }
        }
    }
    // At the centre the net change is the cut less the boost share: -(1 - 0.5) x cut,
    // with the cut capped at 24 dB and faded to 0.75 of it at drive 0.6.
    const double cutDb =
        std::fmin(1.4 * (-20.0 * std::log10(1.0 / 16.0) - 1.5), 24.0) * (1.25 * 0.6);
    EXPECT_NEAR(10.0 * std::log10(energyWith / energyPlain), -0.5 * cutDb, 0.05);
}

TEST(DriveControl, DrivePathDoesNotAllocate) {
    SynthEngine e;
    prepare(e, kDriveClip, 0.7);
    testsupport::AllocationScope scope;
    for (int n = 0; n < 8; ++n) {
        DriveBlock block;
        e.driveBlockPrologue(32, block);
        for (int i = 0; i < 32; ++i) {
            double x[4];
            double y[4];
            sineFrame(n * 32 + i, 440.0, 0.5, x);
            runSample(e, block, i, 32, Ladder{1200.0, 18.0, 16.0}, block.inputNorm, x, y);
        }
        e.driveAtBlockEnd = block.dEnd;
    }
    EXPECT_EQ(scope.stop(), 0);
}

} // namespace
