// The four drive shapers (Tube, Fuzz, Clip, Fold) with their band-limiting filters,
// the 8 Hz DC blocker and the tone tilt. Runs at the oversampled rate.
#pragma once

#include "engine/ControlMath.h"
#include "engine/FastMath.h"

#include <cmath>

namespace tarvex {

enum DriveMode : int { kDriveTube = 0, kDriveFuzz = 1, kDriveClip = 2, kDriveFold = 3 };

// Calls f.template operator()<Mode>() with the drive mode as a compile-time constant, so
// that code specialised per shaper is chosen once; a mode above Clip is Fold.
template <class F> inline decltype(auto) withDriveMode(int mode, F&& f) {
    switch (mode) {
    case kDriveTube:
        return f.template operator()<kDriveTube>();
    case kDriveFuzz:
        return f.template operator()<kDriveFuzz>();
    case kDriveClip:
        return f.template operator()<kDriveClip>();
    default:
        return f.template operator()<kDriveFold>();
    }
}

// Values the shapers derive from the stage's fields. They move only when those fields
// do (setAmount, the tone gains), so the render loop works them out once per block
// rather than in every oversampled sample; each is the very same operation on the same
// operands, so the result is bit for bit what the shaper would compute in place.
struct DriveShapeConstants {
    double tubeBiasLevel = 0.0;       // softSat(tubeBias): the curve's output at rest
    double tubeReturn = 0.0;          // -tubeFeedback / (tubeFeedback + 1)
    double fuzzNegativeInverse = 1.0; // 1 / fuzzNegativeScale
    double tubeHighGain = 1.0;        // toneHighGain x levelTilt
    double tubeLowGain = 1.0;         // toneLowGain / levelTilt
};

struct DriveStage {
    // Voicing constants.
    double tubeBias = 0.4;
    double tubeFeedbackScale = 1.0;
    double levelTiltDb = 4.0;
    double fuzzBias = 0.35;
    double fuzzNegativeScale = 0.55;
    double clipEmphasisScale = 1.0;
    double clipLowHz = 150.0;
    double foldBiasScale = 0.15;
    double foldTopHz = 9000.0;
    double amountKnee = 0.5;

    double rate = 176400.0; // oversampled rate, Hz

    // Memories (cleared by clearState).
    double tubeLow = 0.0;
    double tubeFeedbackLow = 0.0;
    double fuzzLow = 0.0;
    double fuzzEnv = 0.0;
    double fuzzOut = 0.0;
    double clipLow = 0.0;
    double clipBandA = 0.0;
    double clipBandB = 0.0;
    double clipOut1 = 0.0;
    double clipOut2 = 0.0;
    double foldLow = 0.0;
    double foldOut1 = 0.0;
    double foldOut2 = 0.0;
    double toneLow = 0.0;
    double dcLow = 0.0;

    // One-pole coefficients.
    double tubeCoef = 0.0;
    double fuzzLowCoef = 0.0;
    double fuzzEnvCoef = 0.0;
    double fuzzOutCoef = 0.0;
    double clipLowCoef = 0.0;
    double clipBandACoef = 0.0;
    double clipBandBCoef = 0.0;
    double clipOutCoef = 0.0;
    double foldLowCoef = 0.0;
    double foldOutCoef = 0.0;
    double toneCoef = 0.0;
    double dcCoef = 0.0;

    double toneLowGain = 1.0;
    double toneHighGain = 1.0;
    double levelTilt = 1.0;
    double tubeFeedback = 0.0;
    double clipEmphasis = 0.0;
    double foldBias = 0.0;
    double lastShapedAmount = -1.0;

    void setSampleRate(double oversampledRateHz);
    // Drive amount 0..1, once per block.
    void setAmount(double amount);
    // Tone 0..1 (clamped), once per block: a tilt of +-4.5 dB on the highs around 900 Hz,
    // the opposite on the lows.
    void setTone(double tone) {
        const double t = clampUnit(tone);
        const double gt = std::exp((t - 0.5) * 18.0 * 0.5 * kDbToNeper);
        toneHighGain = gt;
        toneLowGain = 1.0 / gt;
    }
    // One oversampled sample through the shaper of mode (engine numbering).
    double process(int mode, double x);
    void clearState();

    // The derived values of the current fields.
    DriveShapeConstants shapeConstants() const;
    // process for a mode fixed at compile time, with the derived values given; the
    // render loop picks the mode once per block.
    template <int Mode> double shape(const DriveShapeConstants& k, double x);
};

inline DriveShapeConstants DriveStage::shapeConstants() const {
    DriveShapeConstants k;
    k.tubeBiasLevel = softSat(tubeBias);
    k.tubeReturn = -tubeFeedback / (tubeFeedback + 1.0);
    k.fuzzNegativeInverse = 1.0 / fuzzNegativeScale;
    k.tubeHighGain = toneHighGain * levelTilt;
    k.tubeLowGain = toneLowGain / levelTilt;
    return k;
}

template <int Mode> inline double DriveStage::shape(const DriveShapeConstants& k, double x) {
    double out;
    if constexpr (Mode == kDriveTube) {
        // Lows boosted into a biased (asymmetric) curve, then taken back out after it.
        tubeLow += tubeCoef * (x - tubeLow);
        const double v = x + tubeLow * tubeFeedback + tubeBias;
        const double r = softSat(v) - k.tubeBiasLevel;
        tubeFeedbackLow += tubeCoef * (r - tubeFeedbackLow);
        out = r + tubeFeedbackLow * k.tubeReturn;
    } else if constexpr (Mode == kDriveFuzz) {
        // High-passed input; a bias that follows the envelope; the negative half
        // saturates at fuzzNegativeScale instead of 1.
        fuzzLow += fuzzLowCoef * (x - fuzzLow);
        const double h = x - fuzzLow;
        fuzzEnv += fuzzEnvCoef * (std::fabs(h) - fuzzEnv);
        // min(fuzzEnv, 3), 3 also for a NaN envelope, as fmin gives it.
        const double env = fuzzEnv < 3.0 ? fuzzEnv : 3.0;
        const double v = h + env * fuzzBias;
        // v >= 0: softSat(v); else fuzzNegativeScale x softSat(v / fuzzNegativeScale).
        // One saturator on a chosen input, not two with the result chosen: a compiler
        // that turns the choice into a select would otherwise run both, division and
        // all. The positive half's factor 1 is exact, so the bits are the same.
        const bool positive = v >= 0.0;
        const double r = (positive ? 1.0 : fuzzNegativeScale) *
                         softSat(positive ? v : v * k.fuzzNegativeInverse);
        fuzzOut += fuzzOutCoef * (r - fuzzOut);
        out = fuzzOut;
    } else if constexpr (Mode == kDriveClip) {
        // High-passed input with the 600..2500 Hz band raised, into a cubic that
        // reaches exactly 1 with zero slope at 1.5: v - (4/27) v^3.
        clipLow += clipLowCoef * (x - clipLow);
        const double h = x - clipLow;
        clipBandA += clipBandACoef * (h - clipBandA);
        clipBandB += clipBandBCoef * (h - clipBandB);
        double v = h + (clipBandB - clipBandA) * clipEmphasis;
        if (v < -1.5) v = -1.5;
        if (v > 1.5) v = 1.5;
        const double r = v - 0.14814814814814814 * (v * v * v);
        clipOut1 += clipOutCoef * (r - clipOut1);
        clipOut2 += clipOutCoef * (clipOut1 - clipOut2);
        out = clipOut2;
    } else {
        // Triangle of period 4 in f, in [-1, 1], rounded at its tips by 1.5 t - 0.5 t^3.
        foldLow += foldLowCoef * (x - foldLow);
        const double f = foldBias + (x - foldLow) + 1.0;
        const double tri = 1.0 - std::fabs(f - 4.0 * std::floor(f * 0.25) - 2.0);
        const double r = 1.5 * tri - 0.5 * (tri * tri * tri);
        foldOut1 += foldOutCoef * (r - foldOut1);
        foldOut2 += foldOutCoef * (foldOut1 - foldOut2);
        out = foldOut2;
    }

    // 8 Hz DC blocker, then a tilt around 900 Hz: the highs by hi, the lows by lo.
    dcLow += dcCoef * (out - dcLow);
    const double h = out - dcLow;
    toneLow += toneCoef * (h - toneLow);
    const double hi = Mode == kDriveTube ? k.tubeHighGain : toneHighGain;
    const double lo = Mode == kDriveTube ? k.tubeLowGain : toneLowGain;
    return (h - toneLow) * hi + toneLow * lo;
}

// Calibration tables indexed by engine mode and drive amount in tenths.
enum DriveTable : int { kDriveInputGainDb = 0, kDriveOutputGain = 1, kDriveWetGainDb = 2 };
// Linear interpolation in a calibration table at drive amount d (clamped to 0..1).
double driveTableLookup(DriveTable table, int mode, double d);

// Resonance equalisers per mode: the pre-drive cut is cutScale x (resonance cut in dB);
// the post-drive boost gives back boostShare of that cut (Clip hands back less near
// full drive). Modes outside 0..3 are clamped.
double driveEqCutScale(int mode);
double driveEqBoostShare(int mode, double drive);

} // namespace tarvex
