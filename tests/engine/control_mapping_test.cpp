// setParams: the response curves of the sound controls, their clamps, and the change
// detectors of the coupling high-pass and the bass shelf.
#include "EngineTestUtil.h"
#include "engine/FilterSections.h"
#include "support/AllocCounter.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

using namespace tarvex;
using enginetest::makeEngine;

namespace {

double dbToGain(double db) {
    return std::pow(10.0, db / 20.0);
}

// Reads the field a case checks: an engine member, or a member of one of its records.
using FieldReader = std::function<double(const SynthEngine&)>;

// Each of these six helpers wraps a pointer to a double member into a reader of that member in one
// of the engine's records, so a row of the case table names the field it checks without writing
// its own lambda.
FieldReader filterField(double FilterControl::*f) {
    return [f](const SynthEngine& e) { return e.filterControl.*f; };
}
FieldReader driveField(double DriveControl::*f) {
    return [f](const SynthEngine& e) { return e.driveControl.*f; };
}
FieldReader outputField(double OutputStage::*f) {
    return [f](const SynthEngine& e) { return e.output.*f; };
}
FieldReader couplingField(double CouplingHighPass::*f) {
    return [f](const SynthEngine& e) { return e.coupling.*f; };
}
FieldReader envelopeField(double Envelopes::*f) {
    return [f](const SynthEngine& e) { return e.envelopes.*f; };
}
FieldReader oscillatorField(double Oscillator::*f) {
    return [f](const SynthEngine& e) { return e.osc.*f; };
}
// The readers that several rows share, each built once.
const FieldReader couplingA1 = couplingField(&CouplingHighPass::couplingA1);
const FieldReader lastCouplingHz = couplingField(&CouplingHighPass::lastCouplingHz);
const FieldReader punch1Depth = envelopeField(&Envelopes::punch1Depth);
const FieldReader punch2Depth = envelopeField(&Envelopes::punch2Depth);
const FieldReader sweepDepth = envelopeField(&Envelopes::sweepDepth);
const FieldReader pitchOffsetTarget = oscillatorField(&Oscillator::pitchOffsetTarget);
const FieldReader waveTarget = oscillatorField(&Oscillator::waveTarget);

// One row of the table: set changes a default-constructed ControlRecord, field reads the engine
// after setParams, and the value must lie within tolerance of expected; a tolerance of 0 demands
// the exact value, as EXPECT_NEAR then allows no difference.
struct MappingCase {
    const char* name;
    std::function<void(ControlRecord&)> set;
    FieldReader field;
    double expected;
    double tolerance;
};

} // namespace

// Each row sets a few controls and checks one derived target against a value the mapping should
// reach at that anchor point.
TEST(ControlMapping, ResponseCurvesAtTheirAnchorPoints) {
    // Base of the punch curve at accent 50: 2.9 x 0.5^1.7 is about 2.9 x 0.3078, or 0.893.
    const double half = 0.5;
    const MappingCase cases[] = {
        // Cutoff curve and range (log2 Hz), envelope depth (octaves).
        {"cutoff 0", [](ControlRecord& r) { r.cutoff = 0, r.envMod = 0; },
         filterField(&FilterControl::baseCutoffTarget), std::log2(245.8), 2e-4},
        {"cutoff 0 envmod 0 depth", [](ControlRecord& r) { r.cutoff = 0, r.envMod = 0; },
         filterField(&FilterControl::envModDepth), 0.82, 1e-12},
        {"cutoff 100 range 100",
         [](ControlRecord& r) { r.cutoff = 100, r.envMod = 0, r.cutoffRange = 100; },
         filterField(&FilterControl::baseCutoffTarget), 13.0941, 1e-4},
        {"cutoff 0 range 100",
         [](ControlRecord& r) { r.cutoff = 0, r.envMod = 0, r.cutoffRange = 100; },
         filterField(&FilterControl::baseCutoffTarget), 6.9375, 1e-4},
        {"range above 100 is 100",
         [](ControlRecord& r) { r.cutoff = 0, r.envMod = 0, r.cutoffRange = 400; },
         filterField(&FilterControl::baseCutoffTarget), 6.9375, 1e-4},
        {"negative range is none",
         [](ControlRecord& r) { r.cutoff = 0, r.envMod = 0, r.cutoffRange = -50; },
         filterField(&FilterControl::baseCutoffTarget), std::log2(245.8), 2e-4},
        {"cutoff 50 envmod 100", [](ControlRecord& r) { r.envMod = 100; },
         filterField(&FilterControl::baseCutoffTarget), 7.4674, 1e-4},
        {"envmod 100 depth", [](ControlRecord& r) { r.envMod = 100; },
         filterField(&FilterControl::envModDepth), 5.2018, 1e-4},
        // Resonance curve and level compensation (10^(dB/40)).
        {"reso 50", [](ControlRecord& r) { r.resonance = 50; },
         filterField(&FilterControl::resoTarget), 0.71216, 1e-5},
        {"reso 100", [](ControlRecord& r) { r.resonance = 100; },
         filterField(&FilterControl::resoTarget), 1.0, 1e-12},
        {"reso 0", [](ControlRecord& r) { r.resonance = 0; },
         filterField(&FilterControl::resoTarget), 0.0, 1e-15},
        {"reso 50 gain", [](ControlRecord& r) { r.resonance = 50; },
         filterField(&FilterControl::resoGainTarget), std::pow(10.0, 13.8 / 40), 1e-12},
        {"reso 100 gain", [](ControlRecord& r) { r.resonance = 100; },
         filterField(&FilterControl::resoGainTarget), std::pow(10.0, 15.0 / 40), 1e-12},
        {"reso 92.5 gain", [](ControlRecord& r) { r.resonance = 92.5; },
         filterField(&FilterControl::resoGainTarget), std::pow(10.0, 15.1 / 40), 1e-12},
        {"reso 2.5 gain halfway 0..5.1 dB", [](ControlRecord& r) { r.resonance = 2.5; },
         filterField(&FilterControl::resoGainTarget), std::pow(10.0, 2.55 / 40), 1e-12},
        {"reso above 100 clamps", [](ControlRecord& r) { r.resonance = 180; },
         filterField(&FilterControl::resoGainTarget), std::pow(10.0, 15.0 / 40), 1e-12},
        // Coupling high-pass corner.
        {"coupling reso 0", [](ControlRecord& r) { r.resonance = 0; }, lastCouplingHz, 70.0, 1e-12},
        {"coupling reso 50", [](ControlRecord& r) { r.resonance = 50; }, lastCouplingHz, 160.0,
         1e-12},
        {"coupling reso 80", [](ControlRecord& r) { r.resonance = 80; }, lastCouplingHz, 214.0,
         1e-9},
        {"coupling reso 100", [](ControlRecord& r) { r.resonance = 100; }, lastCouplingHz, 400.0,
         1e-9},
        {"coupling pole", [](ControlRecord& r) { r.resonance = 100; }, couplingA1,
         std::exp(-2 * enginetest::kPi * 400.0 / 176400.0), 1e-15},
        // Tuning, waveform, drive.
        {"tune clamps", [](ControlRecord& r) { r.tune = 30; }, pitchOffsetTarget, 24.0, 0},
        {"square", [](ControlRecord& r) { r.waveform = 1; }, waveTarget, 1.0, 0},
        {"any non-zero waveform is square", [](ControlRecord& r) { r.waveform = 5; }, waveTarget,
         1.0, 0},
        {"drive", [](ControlRecord& r) { r.drive = 40; }, driveField(&DriveControl::driveTarget),
         0.4, 1e-15},
        {"drive clamps", [](ControlRecord& r) { r.drive = -3; },
         driveField(&DriveControl::driveTarget), 0.0, 0},
        {"tone", [](ControlRecord& r) { r.driveTone = 75; }, driveField(&DriveControl::toneAmount),
         0.75, 1e-15},
        // Accent sweep and punch.
        {"sweep depth reso 100",
         [](ControlRecord& r) { r.resonance = 100, r.accent = 100, r.accentSweep = 100; },
         sweepDepth, 2.4, 1e-12},
        {"sweep depth reso 0",
         [](ControlRecord& r) { r.resonance = 0, r.accent = 100, r.accentSweep = 100; }, sweepDepth,
         3.80625, 1e-12},
        {"sweep depth no accent", [](ControlRecord& r) { r.accent = 0; }, sweepDepth, 0.0, 0},
        {"punch 1", [](ControlRecord& r) { r.accent = 100; }, punch1Depth, 2.9, 1e-12},
        {"punch 2", [](ControlRecord& r) { r.accent = 100; }, punch2Depth, 0.4, 1e-12},
        {"punch half accent", [](ControlRecord& r) { r.accent = 50; }, punch1Depth,
         2.9 * std::pow(half, 1.7), 1e-12},
        // Output level: the dB value with a fixed -4.35 dB.
        {"volume 0", [](ControlRecord& r) { r.volume = 0; }, outputField(&OutputStage::levelTarget),
         0.6060382005270664, 1e-15},
        {"volume -80 counts as -60", [](ControlRecord& r) { r.volume = -80; },
         outputField(&OutputStage::levelTarget), 0.000606038, 1e-9},
        {"volume +6", [](ControlRecord& r) { r.volume = 6; },
         outputField(&OutputStage::levelTarget), dbToGain(6 - 4.35), 1e-6},
    };
    // One engine serves every row in table order, while each row starts from a fresh record, so
    // fields a row leaves unset take the record's defaults, and change detectors keep state from
    // the rows before.
    auto e = makeEngine();
    for (const MappingCase& c : cases) {
        // Tags any failure inside this iteration with the row's name.
        SCOPED_TRACE(c.name);
        ControlRecord rec;
        c.set(rec);
        e->setParams(rec);
        EXPECT_NEAR(c.field(*e), c.expected, c.tolerance);
    }
}

// One-pole coefficients and poles become time constants: after T seconds of samples
// the remaining share is 1/e.
TEST(ControlMapping, TimesOfDecaySlideAndSweep) {
    auto e = makeEngine();
    const double rate = 44100.0;
    // A one-pole with time constant T has pole exp(-1/(rate x T)); raising it to rate x T samples
    // leaves exactly 1/e. For decay 3000 that is 132300 samples at 44.1 kHz.
    const auto remainingAfter = [&](double pole, double seconds) {
        return std::pow(pole, rate * seconds);
    };
    const double invE = std::exp(-1.0);

    ControlRecord rec;
    rec.decay = 3000;
    e->setParams(rec);
    EXPECT_NEAR(remainingAfter(e->envelopes.decayPole, 3.0), invE, 1e-9);
    // Even at a 3 s decay, the accent decay may take no longer than 68 ms.
    EXPECT_NEAR(remainingAfter(e->envelopes.accentDecayPole, 0.068), invE, 1e-9); // accent limit
    rec.decay = 30;
    e->setParams(rec);
    // At a 30 ms decay, the accent decay follows it down, as 30 ms is below the 68 ms limit.
    EXPECT_NEAR(remainingAfter(e->envelopes.accentDecayPole, 0.030), invE, 1e-9); // shorter wins
    rec.decay = 1;
    e->setParams(rec);
    // A 1 ms decay is raised to the 10 ms floor.
    EXPECT_NEAR(remainingAfter(e->envelopes.decayPole, 0.010), invE, 1e-9); // clamped to 10 ms

    // Slide: a fifth of the Slide Time; below 1 ms it counts as 1 ms.
    rec.slideTime = 110;
    e->setParams(rec);
    // slideCoef is the share moved per sample, so 1 - slideCoef acts as the pole; 110 ms / 5 = 22
    // ms.
    EXPECT_NEAR(remainingAfter(1 - e->osc.slideCoef, 0.022), invE, 1e-9);
    rec.slideTime = 0.5;
    e->setParams(rec);
    // 0.5 ms counts as 1 ms, and a fifth of that is 0.2 ms.
    EXPECT_NEAR(remainingAfter(1 - e->osc.slideCoef, 0.0002), invE, 1e-9);

    // Sweep discharge (Sweep + 0.5) x 140 ms; smoothing max(18 q^3, 0.05) ms.
    rec.accentSweep = 50;
    rec.resonance = 100;
    e->setParams(rec);
    // Sweep 50 enters the formula as 0.5, so (0.5 + 0.5) x 140 ms = 140 ms. At resonance 100 (q =
    // 1) the smoothing is 18 ms.
    EXPECT_NEAR(remainingAfter(1 - e->envelopes.sweepChargeCoef, 0.140), invE, 1e-9);
    EXPECT_NEAR(remainingAfter(1 - e->envelopes.sweepSmoothCoef, 0.018), invE, 1e-9);
    rec.resonance = 0;
    e->setParams(rec);
    // At resonance 0, 18 q^3 is 0, so the 0.05 ms floor applies.
    EXPECT_NEAR(remainingAfter(1 - e->envelopes.sweepSmoothCoef, 0.00005), invE, 1e-9);
}

// The rows show accentThreshold clamped to 1..127 and driveMode to 0..3: {0, -1} becomes {1, 0},
// and {200, 7} becomes {127, 3}.
TEST(ControlMapping, IntegerControlsAreClampedAndTheRecordKept) {
    const struct {
        int threshold, mode, wantThreshold, wantMode;
    } cases[] = {{0, -1, 1, 0}, {200, 7, 127, 3}, {64, 2, 64, 2}};
    auto e = makeEngine();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.threshold);
        ControlRecord rec;
        rec.accentThreshold = c.threshold;
        rec.driveMode = c.mode;
        rec.glideBack = true;
        e->setParams(rec);
        EXPECT_EQ(e->voice.accentThreshold, c.wantThreshold);
        EXPECT_EQ(e->driveControl.driveMode, c.wantMode);
        EXPECT_TRUE(e->voice.glideBack);
        // The engine keeps the record as given; only the working copies in voice and driveControl
        // are clamped.
        EXPECT_EQ(e->controls.accentThreshold, c.threshold); // the stored copy is unclamped
    }
}

// Resonance 50 maps to a 160 Hz corner, and the steps here assume 1.8 Hz per resonance unit around
// it. The coefficients are redesigned only when the corner moves by more than half a hertz from
// the last design.
TEST(ControlMapping, CouplingHighPassIgnoresChangesOfHalfAHertz) {
    auto e = makeEngine();
    ControlRecord rec;
    rec.resonance = 50; // 160 Hz
    e->setParams(rec);
    const double pole = e->coupling.couplingA1;
    rec.resonance = 50 + 0.4 / 1.8; // +0.4 Hz
    e->setParams(rec);
    EXPECT_EQ(e->coupling.couplingA1, pole);
    // The stored corner stays at the last designed value, so many small moves below the threshold
    // are still measured from 160 Hz.
    EXPECT_EQ(e->coupling.lastCouplingHz, 160.0);
    rec.resonance = 50 + 0.6 / 1.8; // +0.6 Hz
    e->setParams(rec);
    EXPECT_NE(e->coupling.couplingA1, pole);
    EXPECT_NEAR(e->coupling.lastCouplingHz, 160.6, 1e-9);
    // b1 = -b0 puts a zero at DC, and b0 = (1 + a1)/2 gives a gain of 1 at Nyquist, the usual
    // one-pole high-pass.
    EXPECT_EQ(e->coupling.couplingB0, (1 + e->coupling.couplingA1) / 2);
    EXPECT_EQ(e->coupling.couplingB1, -(1 + e->coupling.couplingA1) / 2);
}

// The shelf's response at DC and at the oversampled Nyquist rate, from its coefficients.
TEST(ControlMapping, BassShelfIsIdentityAtZeroAndTwelveDbAtFull) {
    auto e = makeEngine();
    // Boost maps linearly to a DC gain of 0.12 dB per unit: 50 gives 6 dB and 100 gives 12 dB.
    const struct { double boost, dcGainDb; } cases[] = {{0, 0}, {50, 6}, {100, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.boost);
        ControlRecord rec;
        rec.bassBoost = c.boost;
        e->setParams(rec);
        // Gains of y = b0 x + b1 x1 + a1 y1 at z = 1 and z = -1. The shelf must leave Nyquist at
        // unity whatever the boost.
        const double dc = (e->shelf.shelfB0 + e->shelf.shelfB1) / (1 - e->shelf.shelfA1);
        const double nyquist = (e->shelf.shelfB0 - e->shelf.shelfB1) / (1 + e->shelf.shelfA1);
        EXPECT_NEAR(enginetest::toDb(dc), c.dcGainDb, 1e-9);
        EXPECT_NEAR(nyquist, 1.0, 1e-12);
    }

    // Boost 0 passes any signal through unchanged.
    ControlRecord rec;
    rec.bassBoost = 0;
    e->setParams(rec);
    EXPECT_EQ(e->shelf.shelfB0, 1.0);
    // With b0 = 1 and b1 = -a1, numerator and denominator are equal, so the filter is the identity
    // at every frequency, whatever a1 is.
    EXPECT_EQ(e->shelf.shelfB1, -e->shelf.shelfA1);
    double x1 = 0, y1 = 0, worst = 0;
    for (int n = 0; n < 2000; ++n) {
        // A sine plus a chirp (its phase grows with n squared) sweeps many frequencies through the
        // filter, and the largest deviation from the input must stay below 1e-14.
        const double x = std::sin(0.37 * n) + 0.3 * std::cos(0.011 * n * n);
        worst = std::max(worst, std::fabs(firstOrderStep(e->shelf.shelfB0, e->shelf.shelfB1,
                                                         e->shelf.shelfA1, x1, y1, x) -
                                          x));
    }
    EXPECT_LT(worst, 1e-14);
}

// The shelf is redesigned when its boost changes. The test plants 123 in b0 to show that the same
// boost leaves the coefficients untouched.
TEST(ControlMapping, BassShelfIsRedesignedOnlyWhenItsGainChanges) {
    auto e = makeEngine();
    ControlRecord rec;
    rec.bassBoost = 30;
    e->setParams(rec);
    const double b0 = e->shelf.shelfB0;
    e->shelf.shelfB0 = 123.0; // a redesign would overwrite this
    e->setParams(rec);
    EXPECT_EQ(e->shelf.shelfB0, 123.0);
    rec.bassBoost = 31;
    e->setParams(rec);
    EXPECT_NE(e->shelf.shelfB0, 123.0);
    // A larger boost gives a larger b0.
    EXPECT_GT(e->shelf.shelfB0, b0);
}

// Engine and record are built before the scope opens, so only allocations inside setParams count.
// The second call changes resonance, which crosses the coupling redesign threshold.
TEST(ControlMapping, AllocatesNothing) {
    auto e = makeEngine();
    ControlRecord rec;
    rec.cutoff = 12, rec.resonance = 91, rec.bassBoost = 44;
    testsupport::AllocationScope scope;
    e->setParams(rec);
    rec.resonance = 12;
    e->setParams(rec);
    EXPECT_EQ(scope.stop(), 0);
}

// Values outside every range, and values that are not numbers, are clamped; nothing
// becomes infinite or NaN and nothing is converted from a NaN to an integer.
TEST(ControlMapping, WildValuesStayFinite) {
    // Each wild value goes to every double control at once, while the integer controls keep their
    // defaults.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double wild : {nan, inf, -inf, 1e300, -1e300}) {
        SCOPED_TRACE(wild);
        ControlRecord rec;
        rec.volume = rec.cutoff = rec.resonance = rec.envMod = rec.decay = rec.accent = wild;
        rec.tune = rec.drive = rec.driveTone = rec.cutoffRange = rec.bassBoost = wild;
        rec.slideTime = rec.accentSweep = wild;
        // A fresh engine for each value, so change detectors hold no state from the previous wild
        // value.
        auto e = makeEngine();
        e->setParams(rec);
        // Every target and coefficient that setParams derives from the double controls must come
        // out finite.
        for (double v :
             {e->filterControl.baseCutoffTarget, e->filterControl.envModDepth,
              e->filterControl.resoTarget, e->filterControl.resoGainTarget, e->coupling.couplingA1,
              e->envelopes.decayPole, e->envelopes.accentDecayPole, e->osc.pitchOffsetTarget,
              e->osc.slideCoef, e->driveControl.driveTarget, e->driveControl.toneAmount,
              e->shelf.shelfB0, e->shelf.shelfB1, e->envelopes.sweepDepth,
              e->envelopes.sweepChargeCoef, e->envelopes.sweepSmoothCoef, e->envelopes.punch1Depth,
              e->output.levelTarget}) {
            EXPECT_TRUE(std::isfinite(v)) << v;
        }
    }
}
