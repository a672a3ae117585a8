// The per-block snapshot of the sound controls as plain values: the whole interface
// between the parameter cells and the engine.
#include "synth/Tarvex.h"

#include <cmath>

namespace tarvex {
namespace {

// The Drive Type choice lists Fold before Clip; the engine numbers 0 Tube, 1 Fuzz,
// 2 Clip, 3 Fold.
constexpr std::int32_t kDriveModeOfChoice[4] = {0, 1, 3, 2};

// Plain values of choices and the threshold are in range (the mapping clamps), so
// rounding half away from zero cannot overflow.
std::int32_t rounded(float plain) {
    return static_cast<std::int32_t>(lroundf(plain));
}

} // namespace

// Audio thread, once per block: one relaxed load and one mapping per control, no
// allocation. Values written concurrently may land in this block or the next.
ControlRecord Tarvex::buildControlRecord() const {
    ControlRecord r;
    r.volume = getParameterPlain(kParamVolume);
    r.cutoff = getParameterPlain(kParamCutoff);
    r.resonance = getParameterPlain(kParamReso);
    r.envMod = getParameterPlain(kParamEnvMod);
    r.decay = getParameterPlain(kParamDecay);
    r.accent = getParameterPlain(kParamAccent);
    r.tune = getParameterPlain(kParamTune);
    r.waveform = rounded(getParameterPlain(kParamWave));
    r.drive = getParameterPlain(kParamDrive);
    const std::int32_t driveType = rounded(getParameterPlain(kParamDriveType));
    r.driveMode = kDriveModeOfChoice[driveType < 0 ? 0 : (driveType > 3 ? 3 : driveType)];
    r.driveTone = getParameterPlain(kParamDriveTone);
    r.cutoffRange = getParameterPlain(kParamCutRange);
    r.bassBoost = getParameterPlain(kParamBassBoost);
    r.slideTime = getParameterPlain(kParamSlide);
    r.accentSweep = getParameterPlain(kParamAccSweep);
    r.accentThreshold = rounded(getParameterPlain(kParamAccThresh));
    r.glideBack = rounded(getParameterPlain(kParamGlideBack)) != 0;
    return r;
}

} // namespace tarvex
