// The drive's control and level matching inside render: block prologue, per-sample
// control, resonance equalisers, gains, the oversampled drive path and the
// energy/auto-gain update. Inline so that render's sample loop keeps them in one piece.
// Audio thread only; nothing here allocates, locks or logs.
#pragma once

#include "engine/ControlMath.h"
#include "engine/DriveEqualisers.h"
#include "engine/DriveStage.h"
#include "engine/FastMath.h"
#include "engine/FilterSections.h"

#include <cmath>
#include <cstdint>

namespace tarvex {

// Drive values fixed for one render call (the block prologue).
struct DriveBlock {
    double dStart = 0.0, dEnd = 0.0;       // drive amount at the first and last sample
    double inStart = 1.0, inEnd = 1.0;     // input gain factors
    double postStart = 1.0, postEnd = 1.0; // output gain factors
    double wetGain = 1.0;
    double inputNorm = 1.0;    // normalises the drive input by the slow dry level
    DriveShapeConstants shape; // the shapers' derived values after setAmount
    // Each ramp above starts and ends at the same finite value: a sample's place in the
    // block moves nothing (end - start is +0, and pos x +0 is +0 for any pos in 0..1).
    bool steady = false;
    double eqCutScale = 0.0; // the mode's resonance cut per dB of resonance
};

// The last block prologue's values and what they were made from. A block of the same
// length that starts where the last one ended, with the same settings, gets the same
// values: its pow and exp calls are skipped, and the shaper still holds what the last
// setAmount gave it (a repeated setAmount changes nothing).
struct DriveBlockMemo {
    int count = -1; // -1: nothing remembered
    double smoothCoef = 0.0;
    double dStart = 0.0;
    double target = 0.0;
    double tone = 0.0;
    std::int32_t mode = 0;
    DriveBlock block; // without inputNorm, which follows dryPower
};

// Drive values of one output sample.
struct DriveSample {
    double pos = 0.0; // 0..1 through the block
    double d = 0.0;   // drive amount
    double w = 0.0;   // wet share, 0 = drive off
    bool eqOn = false;
    double inGain = 1.0;
    double postGain = 1.0;
};

// The route of an output sample's oversampled passes through the drive.
enum class DrivePath : int { Dry, Wet, WetEq }; // off; on; on with the equalisers

inline DrivePath drivePath(const DriveSample& s) {
    if (!(s.w > 0.0)) return DrivePath::Dry;
    return s.eqOn ? DrivePath::WetEq : DrivePath::Wet;
}

// log2 of r > 0 from frexp's exponent and mantissa: the mantissa is moved into
// [sqrt(1/2), sqrt(2)) and log2 m = 2 atanh(c) / ln 2 with c = (m - 1) / (m + 1),
// |c| <= 0.1716, by the atanh series to c^7 (error below 5e-8).
inline double seriesLog2(double r) {
    int exponent = 0;
    double m = splitBinary(r, exponent);
    if (m < 0.7071067811865476) {
        m *= 2.0;
        exponent -= 1;
    }
    const double c = (m - 1.0) / (m + 1.0);
    const double c2 = c * c;
    return exponent +
           2.0 * c * (1.0 + c2 * (0.3333333333333333 + c2 * (0.2 + c2 * 0.14285714285714285))) *
               1.4426950408889634;
}

// The drive's control side: the amount and mode from the controls, its smoothing
// across blocks, and the level match of the distorted signal to the clean one. The
// shaper (DriveStage) and the resonance equalisers are separate records, handed in.
struct DriveControl {
    // Settings, from the controls.
    double driveTarget = 0.0;   // amount 0..1
    std::int32_t driveMode = 1; // 0 Tube, 1 Fuzz, 2 Clip, 3 Fold
    double toneAmount = 0.5;    // 0..1

    // Coefficients, from the sample rate.
    double dryPowerCoef = 0.0; // 0.25 s
    double energyCoef = 0.0;   // 0.4 s
    double autoGainCoef = 0.0; // 25 ms

    // State.
    double driveAtBlockEnd = 0.0;    // amount reached at the end of the last block
    std::int32_t lastDriveMode = -1; // driveMode seen by the previous sample
    bool driveWasOn = false;         // the drive was active in the previous sample
    double dryPower = 0.0625;        // slow mean square of the drive's input; never reset
    double dryEnergy = 0.0;          // smoothed energies of the drive's input and output
    double wetEnergy = 0.0;
    double autoGain = 1.0; // level match of the output to the input
    DriveBlockMemo memo;   // the last block prologue

    // Host rate in Hz; the state is left as it is. The shaper is set up afresh with the
    // rate, so the remembered prologue no longer describes it.
    void setSampleRate(double rateHz) {
        memo.count = -1;
        energyCoef = onePoleCoef(rateHz, 0.4);
        dryPowerCoef = onePoleCoef(rateHz, 0.25);
        autoGainCoef = onePoleCoef(rateHz, 0.025);
    }
    // Amount and tone 0..1 and the mode 0..3 (engine numbering), from the controls.
    void setDrive(double amount, std::int32_t mode, double tone) {
        driveTarget = amount;
        driveMode = mode;
        toneAmount = tone;
    }
    // A woken voice starts the drive at its current amount, without a ramp.
    void snapToTarget() { driveAtBlockEnd = driveTarget; }
    // The level match starts afresh; dryPower and lastDriveMode are kept.
    void resetLevelMatch() {
        driveWasOn = false;
        dryEnergy = 0.0;
        wetEnergy = 0.0;
        autoGain = 1.0;
    }

    // Once per render call of count samples, before the first sample; smoothCoef is the
    // per-sample control smoothing. Sets the stage's amount and tone gains.
    void blockPrologue(int count, double smoothCoef, DriveStage& stage, DriveBlock& block);
    // Drive amount, wet share and auto-gain restart of output sample i of count.
    void sampleControl(const DriveBlock& block, int i, int count, DriveSample& s);
    // The resonance equalisers for this sample, from the block's cut scale and the
    // ladder's fc, kMax and k.
    void updateEqualisers(DriveEqualisers& eq, DriveSample& s, double cutScale, double fcHz,
                          double kMax, double k) const;
    // Its rarer part, out of line: the cut's depth from r = 1 - k/kMax and, when due, the
    // equalisers' new coefficients.
    void cutAndDesign(DriveEqualisers& eq, DriveSample& s, double r, double cutScale,
                      double fcHz) const;
    // One oversampled sample x (the bass shelf output) through the drive, for the mode
    // Mode (= driveMode) and the sample's path Path (= drivePath(s)), both fixed at
    // compile time; adds the pass's dry and wet powers.
    template <int Mode, DrivePath Path>
    double drivePass(DriveStage& stage, DriveEqualisers& eq, const DriveSample& s,
                     const DriveBlock& block, double x, double driveInGain, double& drySum,
                     double& wetSum) const;
    // Slow dry power (while gate, a key is held), energies and auto-gain, once per
    // output sample.
    void updateEnergy(bool gate, double w, double drySum, double wetSum);
};

inline void DriveControl::blockPrologue(int count, double smoothCoef, DriveStage& stage,
                                        DriveBlock& block) {
    if (count == memo.count && smoothCoef == memo.smoothCoef && driveAtBlockEnd == memo.dStart &&
        driveTarget == memo.target && toneAmount == memo.tone && driveMode == memo.mode) {
        block = memo.block;
    } else {
        // The per-sample one-pole smoothing of the amount, applied for the whole block:
        // after n steps the distance to the target has shrunk by (1 - c)^n.
        block.dStart = driveAtBlockEnd;
        block.dEnd =
            block.dStart + (1.0 - std::pow(1.0 - smoothCoef, count)) * (driveTarget - block.dStart);

        block.inStart =
            std::exp(driveTableLookup(kDriveInputGainDb, driveMode, block.dStart) * kDbToNeper);
        block.inEnd =
            std::exp(driveTableLookup(kDriveInputGainDb, driveMode, block.dEnd) * kDbToNeper);
        block.postStart = driveTableLookup(kDriveOutputGain, driveMode, block.dStart);
        block.postEnd = driveTableLookup(kDriveOutputGain, driveMode, block.dEnd);
        block.wetGain =
            std::exp(driveTableLookup(kDriveWetGainDb, driveMode, block.dEnd) * kDbToNeper);

        stage.setTone(toneAmount);
        stage.setAmount(block.dEnd);
        block.shape = stage.shapeConstants();
        block.eqCutScale = driveEqCutScale(driveMode);
        block.steady = block.dEnd - block.dStart == 0.0 && block.inEnd - block.inStart == 0.0 &&
                       block.postEnd - block.postStart == 0.0;

        memo = {count, smoothCoef, driveAtBlockEnd, driveTarget, toneAmount, driveMode, block};
    }

    // Bring the drive's input to an rms of about 0.25 whatever the voice's level,
    // within +-12 dB.
    double norm = 0.25 / std::sqrt(dryPower + 1e-12);
    if (norm < 0.25) norm = 0.25;
    if (norm > 4.0) norm = 4.0;
    block.inputNorm = norm;
}

// Output sample i of count: the drive amount moves linearly across the block.
inline void DriveControl::sampleControl(const DriveBlock& block, int i, int count, DriveSample& s) {
    // A steady block takes 0 for every sample's place, which gives the same values
    // without a division per sample.
    if (block.steady)
        s.pos = 0.0;
    else
        s.pos = count == 1 ? 1.0 : static_cast<double>(i) / static_cast<double>(count - 1);
    s.d = block.dStart + s.pos * (block.dEnd - block.dStart);
    // Fully wet from 5 % drive up; below that the clean signal is mixed in.
    s.w = clampUnit(20.0 * s.d);
    s.eqOn = false;

    // A new drive or a new mode has nothing to do with the old energies.
    const bool on = s.w > 0.0;
    if (on && (!driveWasOn || lastDriveMode != driveMode)) {
        autoGain = 1.0;
        dryEnergy = 0.0;
        wetEnergy = 0.0;
    }
    driveWasOn = on;
    lastDriveMode = driveMode;
}

// The pre-drive cut in dB at resonance ratio r = 1 - k / kMax, for a mode's cut scale
// and drive amount d: how close the resonance is to its limit, in dB below it, less
// 1.5 dB, scaled, at most 24 dB, faded in up to 80 % drive. 0: the equalisers are off.
inline double equaliserCutDb(double r, double cutScale, double d) {
    if (!(r >= 0.001)) r = 0.001;
    double cut = -6.020599913279624 * seriesLog2(r) + 3.5 - 5.0;
    if (!(cut > 0.0)) cut = 0.0;
    double cutDb = cutScale * cut;
    if (cutDb > 24.0) cutDb = 24.0;
    return cutDb * clampUnit(1.25 * d);
}

// Whether equaliserCutDb(r, cutScale, d) > 0, where that is sure without the logarithm:
// the dead zone ends near r = 0.8414, where the cut reaches 0 dB. From r = 0.9 up (or
// with no cut for the mode) the cut is 0; up to r = 0.8 it is at least 0.43 dB times
// the scale, which the clamps and the fade cannot bring to 0 for a scale of 0.01 and a
// drive of 0.001 or more. Else (near the edge, a NaN) the logarithm must say.
enum class EqualiserDecision { Off, On, Unsure };
inline EqualiserDecision quickEqualiserDecision(double r, double cutScale, double d) {
    if (r >= 0.9 || !(cutScale > 0.0)) return EqualiserDecision::Off;
    if (r <= 0.8 && cutScale >= 0.01 && d >= 0.001) return EqualiserDecision::On;
    return EqualiserDecision::Unsure;
}

// Peaking cut at the cutoff before the drive and a partial boost after it, so that a
// strong resonant peak does not own the distortion. cutScale is the block's
// eqCutScale; fcHz, kMax and k are the ladder's values for this sample.
inline void DriveControl::updateEqualisers(DriveEqualisers& eq, DriveSample& s, double cutScale,
                                           double fcHz, double kMax, double k) const {
    if (s.w > 0.0) {
        const double r = 1.0 - k / kMax;
        const EqualiserDecision quick = quickEqualiserDecision(r, cutScale, s.d);
        if (quick == EqualiserDecision::On && eq.holdsDesign()) {
            // Three samples in four the equalisers stay on with their coefficients: the
            // depth of the cut is not needed.
            s.eqOn = true;
            return;
        }
        if (quick != EqualiserDecision::Off) {
            cutAndDesign(eq, s, r, cutScale, fcHz);
            return;
        }
    }
    eq.eqActive = false;
    s.eqOn = false;
}

// Out of line, so that the three samples in four that keep their coefficients, and a
// mode without a cut, pay only for the decision inlined into the sample loop.
[[gnu::noinline]] inline void DriveControl::cutAndDesign(DriveEqualisers& eq, DriveSample& s,
                                                         double r, double cutScale,
                                                         double fcHz) const {
    const double cutDb = equaliserCutDb(r, cutScale, s.d);
    const bool on = cutDb > 0.0;
    // A cut before the drive, part of it given back after.
    if (on && eq.redesignDue()) eq.design(fcHz, cutDb, cutDb * driveEqBoostShare(driveMode, s.d));
    eq.eqActive = on;
    s.eqOn = on;
}

// inGain and postGain of the sample. driveInGain = inputNorm x the pre-drive accent
// share; the output gain divides it out again, so the level after the drive does not
// follow the normalisation.
inline void driveSampleGains(const DriveBlock& block, DriveSample& s, double driveInGain) {
    s.inGain = block.inStart + s.pos * (block.inEnd - block.inStart);
    s.postGain = (block.postStart + s.pos * (block.postEnd - block.postStart)) / driveInGain;
}

// Returns what goes on to the amplifier. Mode and path are template arguments so that
// render's oversampled loop carries one shaper and no branches.
template <int Mode, DrivePath Path>
inline double DriveControl::drivePass(DriveStage& stage, DriveEqualisers& eq, const DriveSample& s,
                                      const DriveBlock& block, double x, double driveInGain,
                                      double& drySum, double& wetSum) const {
    drySum += x * x;
    if constexpr (Path == DrivePath::Dry) {
        return x;
    } else {
        double y;
        if constexpr (Path == DrivePath::WetEq) {
            const double e = eq.pre(x);
            const double shaped =
                stage.shape<Mode>(block.shape, s.inGain * driveInGain * e) * s.postGain;
            y = eq.post(shaped);
        } else {
            y = stage.shape<Mode>(block.shape, s.inGain * driveInGain * x) * s.postGain;
        }
        wetSum += y * y;
        return block.wetGain * s.w * y * autoGain + x * (1.0 - s.w);
    }
}

// After the four oversampled passes; drySum and wetSum are their summed powers.
inline void DriveControl::updateEnergy(bool gate, double w, double drySum, double wetSum) {
    // The slow level that normalises the drive input follows held notes only, so
    // release tails and silence do not pull it down.
    if (gate) dryPower += dryPowerCoef * (drySum * 0.25 - dryPower);
    if (!(w > 0.0)) return;

    // Match the wet energy to the dry energy, within about +-4 dB.
    dryEnergy += energyCoef * (drySum - dryEnergy);
    wetEnergy += energyCoef * (wetSum - wetEnergy);
    if (dryEnergy > 1e-12 && wetEnergy > 1e-12) {
        double ratio = std::sqrt(dryEnergy / wetEnergy);
        if (ratio < 0.63) ratio = 0.63;
        if (ratio > 1.58) ratio = 1.58;
        autoGain += autoGainCoef * (ratio - autoGain);
    }
}

} // namespace tarvex
