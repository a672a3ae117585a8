// The drive's control record: block prologue, per-sample control and auto-gain
// restart, resonance equalisers, the wet/dry path and the energy update. The records
// are driven step by step in the order render uses, without an engine.
#include "SignalMeasures.h"
#include "engine/DriveControl.h"
#include "support/AllocCounter.h"

#include <cmath>
#include <complex>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace tarvex;
using enginetest::kHostRate;
using enginetest::kOversampledRate;
using enginetest::kPi;
using enginetest::toDb;

double coefFor(double seconds) {
    return 1.0 - std::exp(-1.0 / (kHostRate * seconds));
}

// The ladder's values of one sample, as render hands them to the equalisers.
struct Ladder {
    double fcHz = 1000.0;
    double kMax = 20.0;
    double k = 0.0;
};

// The drive's records as render holds them at 44.1 kHz: its control, the shaper and
// the resonance equalisers, with the engine's control smoothing and gate.
struct DriveRig {
    DriveControl control;
    DriveStage stage;
    DriveEqualisers eq;
    double smoothCoef = coefFor(0.012);
    bool gate = true; // a key is held

    DriveRig(int mode, double drive) {
        stage.setSampleRate(kOversampledRate);
        eq.setSampleRate(kOversampledRate);
        control.setSampleRate(kHostRate);
        control.driveMode = mode;
        control.driveTarget = drive;
        control.driveAtBlockEnd = drive;
    }

    void prologue(int count, DriveBlock& block) {
        control.blockPrologue(count, smoothCoef, stage, block);
    }

    // One oversampled pass, with the mode and path picked at run time as render picks
    // them (once per block and once per sample).
    double pass(const DriveSample& s, const DriveBlock& block, double x, double driveInGain,
                double& drySum, double& wetSum) {
        return withDriveMode(control.driveMode, [&]<int Mode>() {
            switch (drivePath(s)) {
            case DrivePath::Dry:
                return control.drivePass<Mode, DrivePath::Dry>(stage, eq, s, block, x, driveInGain,
                                                               drySum, wetSum);
            case DrivePath::Wet:
                return control.drivePass<Mode, DrivePath::Wet>(stage, eq, s, block, x, driveInGain,
                                                               drySum, wetSum);
            default:
                return control.drivePass<Mode, DrivePath::WetEq>(stage, eq, s, block, x,
                                                                 driveInGain, drySum, wetSum);
            }
        });
    }

    void energy(double w, double drySum, double wetSum) {
        control.updateEnergy(gate, w, drySum, wetSum);
    }
};

// One output sample of the drive steps in render's order; x holds the four
// oversampled inputs, y receives the four outputs.
DriveSample runSample(DriveRig& e, const DriveBlock& block, int i, int count, const Ladder& ladder,
                      double driveInGain, const double* x, double* y) {
    DriveSample s;
    e.control.sampleControl(block, i, count, s);
    e.control.updateEqualisers(e.eq, s, block.eqCutScale, ladder.fcHz, ladder.kMax, ladder.k);
    driveSampleGains(block, s, driveInGain);
    double drySum = 0.0;
    double wetSum = 0.0;
    for (int j = 0; j < 4; ++j)
        y[j] = e.pass(s, block, x[j], driveInGain, drySum, wetSum);
    e.energy(s.w, drySum, wetSum);
    return s;
}

// Four oversampled samples of a sine at freqHz, starting at oversampled index 4n.
void sineFrame(int n, double freqHz, double amplitude, double* x) {
    for (int j = 0; j < 4; ++j)
        x[j] = amplitude * std::sin(2.0 * kPi * freqHz * (4.0 * n + j) / kOversampledRate);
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
    return toDb(std::abs((b0 + b1 * z1 + b2 * z2) / (1.0 - a1 * z1 - a2 * z2)));
}
double preEqDb(const DriveRig& e, double om) {
    return biquadDb(e.eq.preEqB0, e.eq.preEqB1, e.eq.preEqB2, e.eq.preEqA1, e.eq.preEqA2, om);
}
double postEqDb(const DriveRig& e, double om) {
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

// A sample-rate change retunes the time constants and leaves every setting and every
// piece of state alone; the resets touch only what they name.
TEST(DriveControl, SampleRateAndResetsKeepSettingsApartFromState) {
    DriveControl c;
    c.driveTarget = 0.7;
    c.driveMode = kDriveClip;
    c.toneAmount = 0.9;
    c.driveAtBlockEnd = 0.3;
    c.lastDriveMode = kDriveClip;
    c.driveWasOn = true;
    c.dryPower = 0.2;
    c.dryEnergy = 0.5;
    c.wetEnergy = 0.25;
    c.autoGain = 1.3;
    const auto settingsAndState = [](const DriveControl& d) {
        return std::vector<double>{d.driveTarget,     d.driveMode + 0.0,     d.toneAmount,
                                   d.driveAtBlockEnd, d.lastDriveMode + 0.0, d.driveWasOn + 0.0,
                                   d.dryPower,        d.dryEnergy,           d.wetEnergy,
                                   d.autoGain};
    };
    const std::vector<double> before = settingsAndState(c);

    for (double rate : {96000.0, 22050.0}) {
        SCOPED_TRACE(rate);
        c.setSampleRate(rate);
        // Each coefficient is a time constant: (1 - c)^(rate T) = 1/e.
        const struct {
            double coef, seconds;
        } times[] = {{c.dryPowerCoef, 0.25}, {c.energyCoef, 0.4}, {c.autoGainCoef, 0.025}};
        for (const auto& t : times)
            EXPECT_NEAR(std::pow(1 - t.coef, rate * t.seconds), std::exp(-1.0), 1e-9) << t.seconds;
        EXPECT_EQ(settingsAndState(c), before);
    }

    const double energyCoef = c.energyCoef;
    c.resetLevelMatch();
    EXPECT_EQ(c.autoGain, 1.0);
    EXPECT_EQ(c.dryEnergy, 0.0);
    EXPECT_EQ(c.wetEnergy, 0.0);
    EXPECT_FALSE(c.driveWasOn);
    EXPECT_EQ(c.dryPower, 0.2); // the slow level survives resets
    EXPECT_EQ(c.lastDriveMode, kDriveClip);
    EXPECT_EQ(c.driveAtBlockEnd, 0.3);
    EXPECT_EQ(c.energyCoef, energyCoef);

    c.snapToTarget();
    EXPECT_EQ(c.driveAtBlockEnd, 0.7);
    EXPECT_EQ(c.driveTarget, 0.7);
}

// The route of a sample: dry whenever the wet share is not above 0 (also when it is
// not a number), through the equalisers only while they are on.
TEST(DriveControl, PathFollowsWetShareAndEqualisers) {
    const double nan = std::nan("");
    const struct {
        double w;
        bool eqOn;
        DrivePath path;
    } cases[] = {
        {0.0, false, DrivePath::Dry},  {0.0, true, DrivePath::Dry},   {-0.5, true, DrivePath::Dry},
        {nan, true, DrivePath::Dry},   {0.2, false, DrivePath::Wet},  {1.0, false, DrivePath::Wet},
        {0.2, true, DrivePath::WetEq}, {1.0, true, DrivePath::WetEq},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "w " << c.w << " eq " << c.eqOn);
        DriveSample s;
        s.w = c.w;
        s.eqOn = c.eqOn;
        EXPECT_EQ(drivePath(s), c.path);
    }
}

TEST(DriveControl, PrologueReadsTablesAtBothEndsOfTheBlock) {
    DriveRig e(kDriveTube, 0.01);
    DriveBlock block;
    e.prologue(64, block);
    EXPECT_DOUBLE_EQ(block.dStart, 0.01);
    EXPECT_DOUBLE_EQ(block.dEnd, 0.01);
    EXPECT_NEAR(toDb(block.inStart), -24.9394457, 1e-9);
    EXPECT_NEAR(toDb(block.inEnd), -24.9394457, 1e-9);
    EXPECT_NEAR(block.postStart, 8.008484, 1e-12);
    EXPECT_NEAR(block.postEnd, 8.008484, 1e-12);
    EXPECT_NEAR(toDb(block.wetGain), 0.1 * -0.013197, 1e-9);
    for (int i = 0; i < 64; ++i) {
        DriveSample s;
        e.control.sampleControl(block, i, 64, s);
        EXPECT_NEAR(s.w, 0.2, 1e-12) << i;
    }

    // A ramp: start from the last block's end, end where the smoothing got to.
    e = DriveRig(kDriveClip, 0.6);
    e.control.driveAtBlockEnd = 0.2;
    e.prologue(32, block);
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
    EXPECT_NEAR(toDb(e.stage.levelTilt), 2.0 * block.dEnd, 1e-9);
    // The shapers' block values are taken after the amount and the tone are set: what
    // the stage itself derives from its fields now.
    e.control.toneAmount = 0.9;
    e.control.driveAtBlockEnd = 0.05;
    e.prologue(16, block);
    const DriveShapeConstants now = e.stage.shapeConstants();
    EXPECT_EQ(block.shape.tubeReturn, now.tubeReturn);
    EXPECT_EQ(block.shape.tubeHighGain, now.tubeHighGain);
    EXPECT_EQ(block.shape.tubeLowGain, now.tubeLowGain);
    EXPECT_EQ(block.shape.tubeBiasLevel, now.tubeBiasLevel);
    EXPECT_EQ(block.shape.fuzzNegativeInverse, now.fuzzNegativeInverse);
    EXPECT_NE(now.tubeHighGain, 1.0);
}

// A block that repeats the last one's length, start and settings reuses its values; any
// change computes them afresh. Either way the block values, the stage's amount-dependent
// fields and the block's end are bit for bit those of a prologue that remembers nothing.
TEST(DriveControl, RememberedPrologueEqualsAFreshOne) {
    DriveRig e(kDriveFuzz, 0.6);
    const auto fields = [](const DriveBlock& b) {
        return std::vector<double>{b.dStart,
                                   b.dEnd,
                                   b.inStart,
                                   b.inEnd,
                                   b.postStart,
                                   b.postEnd,
                                   b.wetGain,
                                   b.inputNorm,
                                   b.shape.tubeBiasLevel,
                                   b.shape.tubeReturn,
                                   b.shape.fuzzNegativeInverse,
                                   b.shape.tubeHighGain,
                                   b.shape.tubeLowGain};
    };
    const struct {
        const char* what;
        std::function<void(DriveRig&)> change;
        int count;
    } steps[] = {
        {"first block", [](DriveRig&) {}, 64},
        {"steady", [](DriveRig&) {}, 64},
        {"steady again", [](DriveRig&) {}, 64},
        {"new target: a ramp", [](DriveRig& r) { r.control.driveTarget = 0.3; }, 64},
        {"ramp goes on", [](DriveRig&) {}, 64},
        {"shorter block", [](DriveRig&) {}, 17},
        {"tone", [](DriveRig& r) { r.control.toneAmount = 0.8; }, 17},
        {"mode", [](DriveRig& r) { r.control.driveMode = kDriveClip; }, 17},
        {"smoothing", [](DriveRig& r) { r.smoothCoef *= 0.5; }, 17},
        {"snapped to the target", [](DriveRig& r) { r.control.snapToTarget(); }, 17},
        {"steady after the snap", [](DriveRig&) {}, 17},
        {"new rate",
         [](DriveRig& r) {
             r.stage.setSampleRate(4.0 * 48000.0);
             r.control.setSampleRate(48000.0);
         },
         17},
        {"dry level moved", [](DriveRig& r) { r.control.dryPower = 0.3; }, 17},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(e);
        DriveRig fresh = e;
        fresh.control.memo = DriveBlockMemo{};
        DriveBlock remembered, computed;
        e.prologue(step.count, remembered);
        fresh.prologue(step.count, computed);
        EXPECT_EQ(fields(remembered), fields(computed));
        EXPECT_EQ(e.stage.levelTilt, fresh.stage.levelTilt);
        EXPECT_EQ(e.stage.fuzzLowCoef, fresh.stage.fuzzLowCoef);
        EXPECT_EQ(e.stage.toneHighGain, fresh.stage.toneHighGain);
        e.control.driveAtBlockEnd = remembered.dEnd;
    }
}

TEST(DriveControl, BlockEndMatchesPerSampleSmoothing) {
    for (int count : {0, 1, 7, 64, 512, 4096}) {
        for (double target : {0.0, 0.35, 1.0}) {
            SCOPED_TRACE(testing::Message() << "count " << count << " target " << target);
            DriveRig e(kDriveFuzz, target);
            e.control.driveAtBlockEnd = 0.8;
            DriveBlock block;
            e.prologue(count, block);
            double d = 0.8;
            for (int i = 0; i < count; ++i)
                d += e.smoothCoef * (target - d);
            EXPECT_NEAR(block.dEnd, d, 1e-12);
        }
    }
}

TEST(DriveControl, AmountMovesLinearlyAcrossTheBlock) {
    DriveRig e(kDriveFold, 0.5);
    DriveBlock block;
    block.dStart = 0.02;
    block.dEnd = 0.06;
    DriveSample s;
    e.control.sampleControl(block, 0, 5, s);
    EXPECT_EQ(s.d, 0.02);
    EXPECT_NEAR(s.w, 0.4, 1e-12);
    e.control.sampleControl(block, 2, 5, s);
    EXPECT_DOUBLE_EQ(s.pos, 0.5);
    EXPECT_NEAR(s.d, 0.04, 1e-15);
    EXPECT_NEAR(s.w, 0.8, 1e-12);
    e.control.sampleControl(block, 4, 5, s);
    EXPECT_EQ(s.d, 0.06);
    EXPECT_EQ(s.w, 1.0);
    // A one-sample block sits at the end value.
    e.control.sampleControl(block, 0, 1, s);
    EXPECT_EQ(s.pos, 1.0);
    EXPECT_EQ(s.d, 0.06);

    // The gains of the sample follow the same position.
    block.inStart = 0.5;
    block.inEnd = 1.5;
    block.postStart = 2.0;
    block.postEnd = 4.0;
    e.control.sampleControl(block, 1, 5, s);
    driveSampleGains(block, s, 0.5);
    EXPECT_DOUBLE_EQ(s.inGain, 0.75);
    EXPECT_DOUBLE_EQ(s.postGain, 2.5 / 0.5);
}

// A block whose ramps start and end alike gives every sample exactly the values the
// ramp's formula gives, though it does not work out the sample's place.
TEST(DriveControl, SteadyBlockGivesTheRampsValues) {
    for (const int mode : {kDriveTube, kDriveFuzz, kDriveClip, kDriveFold}) {
        SCOPED_TRACE(mode);
        DriveRig e(mode, 0.6);
        DriveBlock block;
        e.prologue(64, block);
        e.prologue(64, block); // the amount has reached its target: nothing moves
        ASSERT_TRUE(block.steady);
        DriveBlock ramp = block;
        ramp.steady = false;
        for (const int i : {0, 1, 31, 63}) {
            DriveSample steady;
            DriveSample moving;
            e.control.sampleControl(block, i, 64, steady);
            e.control.sampleControl(ramp, i, 64, moving);
            driveSampleGains(block, steady, 1.3);
            driveSampleGains(ramp, moving, 1.3);
            EXPECT_EQ(steady.d, moving.d);
            EXPECT_EQ(steady.w, moving.w);
            EXPECT_EQ(steady.inGain, moving.inGain);
            EXPECT_EQ(steady.postGain, moving.postGain);
        }
    }
    // A moving amount is not steady.
    DriveRig e(kDriveFuzz, 0.6);
    e.control.driveAtBlockEnd = 0.1;
    DriveBlock block;
    e.prologue(64, block);
    EXPECT_FALSE(block.steady);
}

TEST(DriveControl, ToneAndInputNormalisationFromTheEngine) {
    struct Case {
        double tone;
        double highDb;
    };
    for (const Case c : {Case{0.0, -4.5}, Case{0.25, -2.25}, Case{0.5, 0.0}, Case{1.0, 4.5},
                         Case{-2.0, -4.5}, Case{3.0, 4.5}}) {
        SCOPED_TRACE(c.tone);
        DriveRig e(kDriveFuzz, 0.4);
        e.control.toneAmount = c.tone;
        DriveBlock block;
        e.prologue(16, block);
        EXPECT_NEAR(toDb(e.stage.toneHighGain), c.highDb, 1e-9);
        EXPECT_NEAR(e.stage.toneLowGain * e.stage.toneHighGain, 1.0, 1e-15);
    }
    struct NormCase {
        double dryPower;
        double norm;
    };
    for (const NormCase c :
         {NormCase{0.0625, 1.0}, NormCase{0.25, 0.5}, NormCase{1.0, 0.25}, NormCase{9.0, 0.25},
          NormCase{0.01, 2.5}, NormCase{1e-5, 4.0}, NormCase{0.0, 4.0}}) {
        SCOPED_TRACE(c.dryPower);
        DriveRig e(kDriveFuzz, 0.4);
        e.control.dryPower = c.dryPower;
        DriveBlock block;
        e.prologue(16, block);
        EXPECT_NEAR(block.inputNorm, c.norm, 1e-9);
    }
}

TEST(DriveControl, DriveZeroLeavesSignalAndDriveStateUntouched) {
    DriveRig e(kDriveClip, 0.0);
    e.stage.tubeLow = 0.11;
    e.stage.fuzzEnv = 0.22;
    e.stage.clipOut2 = 0.33;
    e.stage.foldOut1 = 0.44;
    e.stage.toneLow = 0.55;
    e.stage.dcLow = 0.66;
    e.control.dryEnergy = 0.3;
    e.control.wetEnergy = 0.4;
    e.control.autoGain = 1.2;
    const std::vector<double> before = memoriesOf(e.stage);
    const double dryPowerBefore = e.control.dryPower;

    const Ladder hot{2000.0, 20.0, 19.0}; // resonance that would switch the equalisers on
    for (int block = 0; block < 3; ++block) {
        DriveBlock b;
        e.prologue(64, b);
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
    EXPECT_EQ(memoriesOf(e.stage), before);
    EXPECT_EQ(e.control.dryEnergy, 0.3);
    EXPECT_EQ(e.control.wetEnergy, 0.4);
    EXPECT_EQ(e.control.autoGain, 1.2);
    EXPECT_FALSE(e.eq.eqActive);
    EXPECT_FALSE(e.control.driveWasOn);
    // The slow dry level still follows the held note.
    EXPECT_NE(e.control.dryPower, dryPowerBefore);
}

TEST(DriveControl, LowDriveMixesCleanAndDistorted) {
    struct Case {
        double drive;
        double wet;
    };
    for (const Case c :
         {Case{0.01, 0.2}, Case{0.025, 0.5}, Case{0.04, 0.8}, Case{0.05, 1.0}, Case{0.6, 1.0}}) {
        SCOPED_TRACE(c.drive);
        DriveRig e(kDriveFuzz, c.drive);
        DriveBlock block;
        e.prologue(8, block);
        DriveSample s;
        e.control.sampleControl(block, 3, 8, s);
        EXPECT_NEAR(s.w, c.wet, 1e-12);
        e.control.updateEqualisers(e.eq, s, block.eqCutScale, 1000.0, 20.0, 0.0);
        const double driveInGain = 1.3;
        driveSampleGains(block, s, driveInGain);

        const double x = 0.4;
        const DriveStage saved = e.stage;
        double drySum = 0.0;
        double wetSum = 0.0;

        // Without auto-gain only the clean share is left.
        e.control.autoGain = 0.0;
        EXPECT_NEAR(e.pass(s, block, x, driveInGain, drySum, wetSum), (1.0 - c.wet) * x, 1e-15);

        // The distorted share: the stage's output at the sample's gains, scaled by the
        // wet share, the wet gain and the auto-gain.
        DriveStage reference = saved;
        const double shaped =
            reference.process(kDriveFuzz, s.inGain * driveInGain * x) * s.postGain;
        for (double autoGain : {1.0, 0.7}) {
            e.stage = saved;
            e.control.autoGain = autoGain;
            drySum = wetSum = 0.0;
            const double out = e.pass(s, block, x, driveInGain, drySum, wetSum);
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
            DriveRig e(mode, 0.3);
            for (int n = 0; n < blocks; ++n) {
                DriveBlock block;
                e.prologue(count, block);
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
        DriveRig e(c.mode, c.drive);
        e.control.driveWasOn = c.wasOn;
        e.control.lastDriveMode = c.lastMode;
        e.control.autoGain = 1.4;
        e.control.dryEnergy = 0.5;
        e.control.wetEnergy = 0.25;
        DriveBlock block;
        e.prologue(4, block);
        DriveSample s;
        e.control.sampleControl(block, 0, 4, s);
        EXPECT_EQ(e.control.autoGain, c.restart ? 1.0 : 1.4);
        EXPECT_EQ(e.control.dryEnergy, c.restart ? 0.0 : 0.5);
        EXPECT_EQ(e.control.wetEnergy, c.restart ? 0.0 : 0.25);
        EXPECT_EQ(e.control.driveWasOn, c.drive > 0.0);
        EXPECT_EQ(e.control.lastDriveMode, c.mode);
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
        DriveRig e(kDriveFuzz, 0.5);
        e.control.energyCoef = 1.0;
        e.control.autoGainCoef = 1.0;
        e.control.autoGain = 1.2;
        e.energy(1.0, c.drySum, c.wetSum);
        EXPECT_EQ(e.control.dryEnergy, c.drySum);
        EXPECT_EQ(e.control.wetEnergy, c.wetSum);
        EXPECT_NEAR(e.control.autoGain, c.expectedGain, 1e-15);
    }

    // The slow dry power follows the mean of the four passes, only while a note is held.
    DriveRig e(kDriveFuzz, 0.5);
    e.control.dryPowerCoef = 0.5;
    e.control.dryPower = 0.1;
    e.energy(0.0, 2.0, 0.0);
    EXPECT_DOUBLE_EQ(e.control.dryPower, 0.1 + 0.5 * (0.5 - 0.1));
    EXPECT_EQ(e.control.dryEnergy, 0.0); // drive off: the energies rest
    e.gate = false;
    e.energy(1.0, 2.0, 1.0);
    EXPECT_DOUBLE_EQ(e.control.dryPower, 0.1 + 0.5 * (0.5 - 0.1));
    EXPECT_GT(e.control.dryEnergy, 0.0);
}

TEST(DriveControl, AutoGainSettlesOnTheEnergyRatio) {
    for (int mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(mode);
        DriveRig e(mode, 0.6);
        const int count = 128;
        for (int n = 0; n < 3 * 44100 / count; ++n) {
            DriveBlock block;
            e.prologue(count, block);
            for (int i = 0; i < count; ++i) {
                double x[4];
                double y[4];
                sineFrame(n * count + i, 110.0, 0.25, x);
                runSample(e, block, i, count, Ladder{}, block.inputNorm, x, y);
            }
            e.control.driveAtBlockEnd = block.dEnd;
        }
        const double ratio = std::sqrt(e.control.dryEnergy / e.control.wetEnergy);
        EXPECT_NEAR(e.control.autoGain, std::fmin(std::fmax(ratio, 0.63), 1.58), 1e-3);
        // The slow dry level has found the sine's power (0.25^2 / 2).
        EXPECT_NEAR(e.control.dryPower, 0.03125, 3e-4);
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
        DriveRig e(c.mode, 1.0);
        DriveBlock block;
        e.prologue(8, block);
        for (int i = 0; i < 8; ++i) {
            DriveSample s;
            e.control.sampleControl(block, i, 8, s);
            e.control.updateEqualisers(e.eq, s, block.eqCutScale, 1500.0, 18.0, c.kOverKMax * 18.0);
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
        DriveRig e(c.mode, c.drive);
        DriveBlock block;
        e.prologue(1, block);
        DriveSample s;
        e.control.sampleControl(block, 0, 1, s);
        e.control.updateEqualisers(e.eq, s, block.eqCutScale, c.fcHz, 16.0, c.kOverKMax * 16.0);
        ASSERT_TRUE(s.eqOn);
        EXPECT_TRUE(e.eq.eqActive);

        // How far the resonance is from its limit, in dB, less a 1.5 dB dead zone.
        const double r = std::fmax(1.0 - c.kOverKMax, 0.001);
        const double cutDb = std::fmin(c.cutScale * (-20.0 * std::log10(r) - 1.5), 24.0) *
                             std::fmin(1.25 * c.drive, 1.0);
        const double om = 2.0 * kPi * c.centreHz / kOversampledRate;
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

// The equalisers' on/off decision taken without the logarithm must be the one the full
// cut gives, on both sides of the dead zone's edge and at the clamps.
TEST(DriveControl, QuickEqualiserDecisionAgreesWithTheCut) {
    const double scales[] = {0.0, 0.01, 1.1, 1.4, 1e-9};
    const double drives[] = {0.0, 1e-300, 0.0009, 0.001, 0.05, 0.8, 1.0, 3.0};
    int quick = 0; // cases decided without the logarithm
    for (const double scale : scales) {
        for (const double d : drives) {
            for (int n = -200; n <= 1400; ++n) {
                // r through the clamp at 0.001, the edge near 0.8414 and past 1.
                const double r = n < 0 ? n * 1e-5 : n * 0.001;
                const bool on = equaliserCutDb(r, scale, d) > 0.0;
                switch (quickEqualiserDecision(r, scale, d)) {
                case EqualiserDecision::On:
                    ASSERT_TRUE(on) << "r " << r << " scale " << scale << " d " << d;
                    ++quick;
                    break;
                case EqualiserDecision::Off:
                    ASSERT_FALSE(on) << "r " << r << " scale " << scale << " d " << d;
                    ++quick;
                    break;
                case EqualiserDecision::Unsure:
                    break;
                }
            }
        }
    }
    // A playing voice's cases are decided quickly; a NaN never is.
    EXPECT_GT(quick, 0);
    EXPECT_EQ(quickEqualiserDecision(0.5, 1.1, 0.6), EqualiserDecision::On);
    EXPECT_EQ(quickEqualiserDecision(0.95, 1.4, 0.6), EqualiserDecision::Off);
    EXPECT_EQ(quickEqualiserDecision(0.01, 0.0, 0.6), EqualiserDecision::Off); // Tube
    EXPECT_EQ(quickEqualiserDecision(std::nan(""), 1.1, 0.5), EqualiserDecision::Unsure);
    EXPECT_TRUE(equaliserCutDb(std::nan(""), 1.1, 0.5) > 0.0); // a NaN ratio cuts fully
}

TEST(DriveControl, EqualisersRefreshEveryFourthSampleAndStartClean) {
    DriveRig e(kDriveFuzz, 0.7);
    e.eq.preEqX1 = e.eq.preEqX2 = e.eq.preEqY1 = e.eq.preEqY2 = 0.7;
    e.eq.postEqX1 = e.eq.postEqX2 = e.eq.postEqY1 = e.eq.postEqY2 = -0.7;
    DriveBlock block;
    const int count = 13;
    e.prologue(count, block);
    double lastB1 = e.eq.preEqB1;
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        DriveSample s;
        e.control.sampleControl(block, i, count, s);
        // The cutoff moves on every sample; the coefficients follow only every fourth.
        const double fc = 1000.0 + 150.0 * i;
        e.control.updateEqualisers(e.eq, s, block.eqCutScale, fc, 16.0, 14.0);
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
            const double om = 2.0 * kPi * fc / kOversampledRate;
            EXPECT_LT(preEqDb(e, om), preEqDb(e, om * 1.02));
            EXPECT_LT(preEqDb(e, om), preEqDb(e, om / 1.02));
        }
        lastB1 = e.eq.preEqB1;
    }
    // While on, the memories are kept from sample to sample.
    EXPECT_EQ(e.eq.preEqX1, 0.25);

    // Off for one sample (no resonance), then on again: memories cleared, fresh coefficients.
    DriveSample s;
    e.control.sampleControl(block, count - 1, count, s);
    e.control.updateEqualisers(e.eq, s, block.eqCutScale, 1000.0, 16.0, 0.0);
    EXPECT_FALSE(e.eq.eqActive);
    EXPECT_EQ(e.eq.preEqX1, 0.25); // switching off leaves them alone
    e.eq.eqHold = 3;               // a refresh would otherwise be three samples away
    e.control.sampleControl(block, count - 1, count, s);
    e.control.updateEqualisers(e.eq, s, block.eqCutScale, 5000.0, 16.0, 14.0);
    EXPECT_TRUE(e.eq.eqActive);
    EXPECT_EQ(e.eq.preEqX1, 0.0);
    EXPECT_EQ(e.eq.eqHold, 4);
    // The centre now sits at the new cutoff.
    const double om = 2.0 * kPi * 5000.0 / kOversampledRate;
    EXPECT_LT(preEqDb(e, om), preEqDb(e, om * 1.1));
    EXPECT_LT(preEqDb(e, om), preEqDb(e, om / 1.1));
}

TEST(DriveControl, EqualisersSitAroundTheShaper) {
    // With a cut before and a boost after, the path differs from the plain one
    // exactly by the two filters: run a tiny sine (linear regime) both ways.
    DriveRig withEq(kDriveClip, 0.6);
    DriveRig plain(kDriveClip, 0.6);
    withEq.control.autoGainCoef = 0.0; // the two would otherwise level themselves differently
    plain.control.autoGainCoef = 0.0;
    double energyWith = 0.0;
    double energyPlain = 0.0;
    const double fc = kOversampledRate / 64.0; // whole periods in the measured stretch
    for (int n = 0; n < 64; ++n) {
        DriveBlock bw;
        DriveBlock bp;
        withEq.prologue(64, bw);
        plain.prologue(64, bp);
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
    DriveRig e(kDriveClip, 0.7);
    testsupport::AllocationScope scope;
    for (int n = 0; n < 8; ++n) {
        DriveBlock block;
        e.prologue(32, block);
        for (int i = 0; i < 32; ++i) {
            double x[4];
            double y[4];
            sineFrame(n * 32 + i, 440.0, 0.5, x);
            runSample(e, block, i, 32, Ladder{1200.0, 18.0, 16.0}, block.inputNorm, x, y);
        }
        e.control.driveAtBlockEnd = block.dEnd;
    }
    EXPECT_EQ(scope.stop(), 0);
}

} // namespace
