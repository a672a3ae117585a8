// Envelopes, accent and amplifier: the per-output-sample advance of the filter and
// accent envelopes, the two-stage amplifier envelope with its release, the amplifier
// gain with the accent punch split around the drive, and the end-of-sample flush.
#pragma once

#include "engine/FilterSections.h"
#include "engine/SynthEngine.h"

namespace tarvex {

// Filter, accent, sweep and punch envelopes and the attack ramp, before the filter's
// coefficient update of the same sample.
inline void advanceEnvelopes(SynthEngine& e) {
    e.accentEnv -= e.accentEnvCoef * e.accentEnv;
    e.sweepCharge -= e.sweepChargeCoef * e.sweepCharge;
    e.filterEnv = e.filterEnv * (e.accented ? e.accentDecayPole : e.decayPole);
    e.punchEnv1 -= e.punch1Coef * e.punchEnv1;
    e.punchEnv2 -= e.punch2Coef * e.punchEnv2;
    // The sweep follows accent plus the charge stored by earlier accents.
    e.sweepEnv += e.sweepSmoothCoef * ((e.accentEnv + e.sweepCharge) - e.sweepEnv);
    e.attackRamp += e.attackCoef * (1.0 - e.attackRamp);
}

// Amplifier envelope: 2.4 s decay for the first two seconds of a held note, 0.7 s after;
// a held note that has faded below 0.01 ends by itself (the keys are forgotten).
inline void advanceAmpEnvelope(SynthEngine& e) {
    if (e.gate) {
        const double c = e.ampEnvSamples >= e.ampEnvStage1Samples ? e.ampEnvCoef2 : e.ampEnvCoef1;
        e.ampEnvSamples += 1;
        e.ampEnv -= c * e.ampEnv;
        if (e.ampEnv < 0.01) {
            e.gate = false;
            e.notes.noteCount = 0;
            e.sliding = false;
        }
    } else {
        e.ampEnv += e.releaseCoef * (0.0 - e.ampEnv);
    }
}

// Amplifier gain of this output sample, smoothed by the 200 Hz low-pass. While the
// drive is on (w > 0) only 15 percent of the punch above 1 goes before it, so accent
// changes the drive's saturation less than its level; accentPostGain carries the rest
// to after the decimator. driveInGain = inputNorm x the pre-drive share.
inline double amplifierGain(SynthEngine& e, double w, double inputNorm, double& driveInGain) {
    const double punch = e.punch1Depth * e.punchEnv1 + 1.0 + e.punch2Depth * e.punchEnv2;
    const double pre = (punch - 1.0) * (w > 0.0 ? 0.15 : 1.0) + 1.0;
    driveInGain = inputNorm * pre;

    const double a = pre * e.attackRamp * e.ampEnv;
    const double y = biquadStep(e.vcaB0, e.vcaB1, e.vcaB2, e.vcaA1, e.vcaA2, e.vcaX1, e.vcaX2,
                                e.vcaY1, e.vcaY2, a);

    e.accentPostGain += e.accentPostCoef * (punch / pre - e.accentPostGain);
    return y;
}

// After the output sample is written: envelopes that have decayed into denormal range
// become exact zeros (ampEnv is flushed by the output guard).
inline void flushEnvelopes(SynthEngine& e) {
    if (e.filterEnv < 1e-12) e.filterEnv = 0.0;
    if (e.sweepEnv < 1e-12) {
        e.accentEnv = 0.0;
        e.sweepCharge = 0.0;
        e.sweepEnv = 0.0;
    }
    if (e.punchEnv1 < 1e-12) e.punchEnv1 = 0.0;
    if (e.punchEnv2 < 1e-12) e.punchEnv2 = 0.0;
}

} // namespace tarvex
