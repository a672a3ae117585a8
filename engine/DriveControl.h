// The drive's steps inside render: block prologue, per-sample control, resonance
// equalisers, gains, the oversampled drive path and the energy/auto-gain update.
// Inline so that render's sample loop keeps them in one piece. Audio thread only;
// nothing here allocates, locks or logs.
#pragma once

#include "engine/ControlMath.h"
#include "engine/FastMath.h"
#include "engine/FilterSections.h"
#include "engine/SynthEngine.h"

#include <cmath>

namespace tarvex {

namespace drive_detail {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kDbToLog2 = 0.08304820237218406; // log2(10) / 40: 2^(dB x this) = 10^(dB/40)

} // namespace drive_detail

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

// Once per render call of count samples, before the first sample.
inline void SynthEngine::driveBlockPrologue(int count, DriveBlock& block) {
    using namespace drive_detail;
    // The per-sample one-pole smoothing of the amount, applied for the whole block:
    // after n steps the distance to the target has shrunk by (1 - c)^n.
    block.dStart = driveAtBlockEnd;
    block.dEnd =
        block.dStart + (1.0 - std::pow(1.0 - smoothCoef, count)) * (driveTarget - block.dStart);

    block.inStart =
        std::exp(driveTableLookup(kDriveInputGainDb, driveMode, block.dStart) * kDbToNeper);
    block.inEnd = std::exp(driveTableLookup(kDriveInputGainDb, driveMode, block.dEnd) * kDbToNeper);
    block.postStart = driveTableLookup(kDriveOutputGain, driveMode, block.dStart);
    block.postEnd = driveTableLookup(kDriveOutputGain, driveMode, block.dEnd);
    block.wetGain = std::exp(driveTableLookup(kDriveWetGainDb, driveMode, block.dEnd) * kDbToNeper);

    // Tone tilt: +-4.5 dB on the highs, the opposite on the lows.
    const double t = clampUnit(toneAmount);
    const double gt = std::exp((t - 0.5) * 18.0 * 0.5 * kDbToNeper);
    driveStage.toneHighGain = gt;
    driveStage.toneLowGain = 1.0 / gt;

    driveStage.setAmount(block.dEnd);
    block.shape = driveStage.shapeConstants();

    // Bring the drive's input to an rms of about 0.25 whatever the voice's level,
    // within +-12 dB.
    double norm = 0.25 / std::sqrt(dryPower + 1e-12);
    if (norm < 0.25) norm = 0.25;
    if (norm > 4.0) norm = 4.0;
    block.inputNorm = norm;
}

// Output sample i of count: the drive amount moves linearly across the block.
inline void SynthEngine::driveSampleControl(const DriveBlock& block, int i, int count,
                                            DriveSample& s) {
    using namespace drive_detail;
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

// Peaking cut at the cutoff before the drive and a partial boost after it, so that a
// strong resonant peak does not own the distortion. fcHz, kMax and k are the
// ladder's values for this sample.
inline void SynthEngine::updateEqualisers(DriveSample& s, double fcHz, double kMax, double k) {
    using namespace drive_detail;
    bool on = false;
    double cutDb = 0.0;
    if (s.w > 0.0) {
        // How close the resonance is to its limit, in dB below it, less 1.5 dB.
        double r = 1.0 - k / kMax;
        if (!(r >= 0.001)) r = 0.001;
        double cut = -6.020599913279624 * seriesLog2(r) + 3.5 - 5.0;
        if (!(cut > 0.0)) cut = 0.0;
        cutDb = driveEqCutScale(driveMode) * cut;
        if (cutDb > 24.0) cutDb = 24.0;
        cutDb *= clampUnit(1.25 * s.d); // fades in up to 80 % drive
        on = cutDb > 0.0;
    }

    if (on) {
        bool refresh;
        if (!eq.eqActive) {
            eq.clearMemories();
            refresh = true;
        } else {
            // The cutoff moves every sample; the sin/cos are only worth it every fourth.
            eq.eqHold -= 1;
            refresh = eq.eqHold <= 0;
        }
        if (refresh) {
            eq.eqHold = 4;
            const double boostShare = driveEqBoostShare(driveMode, s.d);
            const double centreHz = fcHz >= 40.0 ? std::fmin(fcHz, 20000.0) : 40.0;
            const double om = kTwoPi * centreHz / oversampledRate;
            const double al = std::sin(om) / 1.4; // Q 0.7
            const double cosOm = std::cos(om);

            // Peaking biquad at om with a = 10^(dB/40), normalised by a0, feedback
            // negated: a cut before the drive, part of it given back after.
            const auto peaking = [al, cosOm](double a, double& b0, double& b1, double& b2,
                                             double& a1, double& a2) {
                const double m = 1.0 / (al / a + 1.0);
                b0 = (1.0 + a * al) * m;
                b1 = -2.0 * cosOm * m;
                b2 = (1.0 - a * al) * m;
                a1 = 2.0 * cosOm * m;
                a2 = (al / a - 1.0) * m;
            };
            peaking(fastExp2(-cutDb * kDbToLog2), eq.preEqB0, eq.preEqB1, eq.preEqB2, eq.preEqA1,
                    eq.preEqA2);
            peaking(fastExp2(cutDb * boostShare * kDbToLog2), eq.postEqB0, eq.postEqB1, eq.postEqB2,
                    eq.postEqA1, eq.postEqA2);
        }
    }
    eq.eqActive = on;
    s.eqOn = on;
}

// driveInGain = inputNorm x the pre-drive accent share; the output gain divides it
// out again, so the level after the drive does not follow the normalisation.
inline void SynthEngine::driveSampleGains(const DriveBlock& block, DriveSample& s,
                                          double driveInGain) {
    s.inGain = block.inStart + s.pos * (block.inEnd - block.inStart);
    s.postGain = (block.postStart + s.pos * (block.postEnd - block.postStart)) / driveInGain;
}

// One oversampled sample x (the bass shelf's output); returns what goes on to the
// amplifier and adds the dry and wet powers of this pass. Mode and path are template
// arguments so that render's oversampled loop carries one shaper and no branches.
template <int Mode, DrivePath Path>
inline double SynthEngine::drivePass(const DriveSample& s, const DriveBlock& block, double x,
                                     double driveInGain, double& drySum, double& wetSum) {
    drySum += x * x;
    if constexpr (Path == DrivePath::Dry) {
        return x;
    } else {
        double y;
        if constexpr (Path == DrivePath::WetEq) {
            const double e = eq.pre(x);
            const double shaped =
                driveStage.shape<Mode>(block.shape, s.inGain * driveInGain * e) * s.postGain;
            y = eq.post(shaped);
        } else {
            y = driveStage.shape<Mode>(block.shape, s.inGain * driveInGain * x) * s.postGain;
        }
        wetSum += y * y;
        return block.wetGain * s.w * y * autoGain + x * (1.0 - s.w);
    }
}

inline double SynthEngine::driveOversampled(const DriveSample& s, const DriveBlock& block, double x,
                                            double driveInGain, double& drySum, double& wetSum) {
    const auto pass = [&]<int Mode>() {
        switch (drivePath(s)) {
        case DrivePath::Dry:
            return drivePass<Mode, DrivePath::Dry>(s, block, x, driveInGain, drySum, wetSum);
        case DrivePath::Wet:
            return drivePass<Mode, DrivePath::Wet>(s, block, x, driveInGain, drySum, wetSum);
        default:
            return drivePass<Mode, DrivePath::WetEq>(s, block, x, driveInGain, drySum, wetSum);
        }
    };
    return withDriveMode(driveMode, pass);
}

// Once per output sample after the four oversampled passes.
inline void SynthEngine::updateDriveEnergy(double w, double drySum, double wetSum) {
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
