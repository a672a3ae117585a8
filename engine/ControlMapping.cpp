// Control-to-setting mapping: once per block, the plain control values are shaped into
// each stage's settings, which the stage turns into its targets (smoothed by the render
// loop) and coefficients (effective at once).
#include "engine/ControlMath.h"
#include "engine/SynthEngine.h"

#include <algorithm>
#include <cmath>

namespace tarvex {

namespace {

// min(max(v, lo), hi), with a value that is not a number sent to lo so that nothing
// downstream converts a NaN to an integer.
inline double clampTo(double v, double lo, double hi) {
    if (!(v > lo)) return lo;
    return v < hi ? v : hi;
}

inline double percentToFraction(double percent) {
    return clampTo(percent, 0.0, 100.0) * 0.01;
}

constexpr double kCutoffPivotLog2 = 8.9451; // about 493 Hz: the range widens around it

// Level lost to resonance, in dB, at resonance 0, 5, ..., 100 percent (read with linear
// interpolation between steps): the ladder's feedback takes level from the passband as
// the resonance rises, 5 dB by 5 percent and about 15 dB at the top. The filter's
// output is raised by half of it (10^(dB/40)), so resonance still thins the sound.
constexpr double kResonanceLevelDb[21] = {0.0,  5.1,  7.7,  9.3,  10.5, 11.4, 12.1,
                                          12.7, 13.2, 13.5, 13.8, 14.1, 14.3, 14.4,
                                          14.5, 14.6, 14.6, 14.9, 15.1, 15.1, 15.0};

} // namespace

void SynthEngine::setParams(const ControlRecord& rec) {
    controls = rec;

    // Cutoff: 245.8 Hz at 0 to 2076 Hz at 100 percent, in log2 Hz.
    const double c = percentToFraction(rec.cutoff);
    const double l = std::log2(45.4554 * std::exp(3.72 * c) + 200.34);
    // Env mod: the base cutoff drops by o octaves while the envelope depth grows, both
    // exponential in the control: o = 0, 0.18, 1.48 and the depth 0.82, 1.39, 5.20 octaves
    // at 0, 50 and 100 percent, so the sweep opens wider without the resting cutoff rising.
    const double e = percentToFraction(rec.envMod);
    const double o = (std::exp(3.89 * e) - 1.0) * 0.03081;
    const double t = std::exp(3.74 * e);
    const double range =
        rec.cutoffRange < 0.0 ? 1.0 : 1.0 + clampTo(rec.cutoffRange, 0.0, 100.0) * 0.01;
    filterControl.setCutoff(range * (l - kCutoffPivotLog2) + kCutoffPivotLog2 - o,
                            o + (t - 1.0) * 0.0707 + 0.82);

    // Resonance: fast rise at first (0.712 at half way), 1 at full.
    const double q = percentToFraction(rec.resonance);
    const double u = std::pow(0.02941176470588236, q); // (1/34)^q
    const double resonance = 0.4 * q + (1.0 - u) / 0.9705882352941176 * 0.6;

    const int i = std::min(static_cast<int>(20.0 * q), 19);
    const double levelDb =
        kResonanceLevelDb[i] + (20.0 * q - i) * (kResonanceLevelDb[i + 1] - kResonanceLevelDb[i]);
    filterControl.setResonance(resonance, std::exp(levelDb * 0.5 * kDbToNeper));

    // Coupling high-pass: 70 Hz, up to 214 Hz at 80 percent, then fast to 400 Hz.
    const double couplingHz = q <= 0.8 ? 70.0 + 180.0 * q : 214.0 + (q - 0.8) * 186.0 * 5.0;
    coupling.design(couplingHz, oversampledRate);

    envelopes.setDecayMs(clampTo(rec.decay, 10.0, 5000.0));

    const double a = percentToFraction(rec.accent);
    osc.setTune(clampTo(rec.tune, -24.0, 24.0));
    voice.setAccentThreshold(rec.accentThreshold);
    voice.glideBack = rec.glideBack;
    osc.setSquare(rec.waveform != 0);

    // Slide: the time constant is a fifth of the Slide Time.
    osc.setSlideMs(rec.slideTime < 1.0 ? 0.2 : clampTo(rec.slideTime, 1.0, 1000.0) * 0.2);

    driveControl.setDrive(percentToFraction(rec.drive), std::clamp(rec.driveMode, 0, 3),
                          percentToFraction(rec.driveTone));

    // Bass shelf at 150 Hz, 0..+12 dB.
    const double bb = clampTo(rec.bassBoost, 0.0, 100.0);
    shelf.design(std::exp(bb * 12.0 * 0.01 * kDbToNeper), oversampledRate);

    // Accent sweep: depth in octaves per unit of sweepEnv, deeper at low resonance.
    const double s = percentToFraction(rec.accentSweep);
    envelopes.setSweep(2.0 * (1.2 + 0.703125 * ((1.0 - q) * (1.0 - q))) * std::pow(a, 3.3) * s,
                       (s + 0.5) * 140.0, std::max(18.0 * (q * q * q), 0.05));
    envelopes.setPunch(std::pow(a, 1.7));

    output.setLevelDb(clampTo(rec.volume, -60.0, 12.0));
}

} // namespace tarvex
