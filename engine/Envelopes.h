// Envelopes and accent, advanced once per output sample: the filter envelope, the
// two-stage amplifier envelope with its release, the 3 ms attack ramp, and the accent's
// envelope, punch and sweep (a slowly discharging store that builds up over
// consecutive accented notes).
#pragma once

#include "engine/ControlMath.h"

#include <algorithm>
#include <cstdint>

namespace tarvex {

struct Envelopes {
    // Fixed tuning: accented notes decay no slower than this.
    double accentDecayLimitMs = 68.0;
    double rateHz = 44100.0; // host rate of the coefficients

    // Coefficients fixed by the sample rate: amplifier 2.4 s for the first 2 s of a held
    // note, then 0.7 s; release 1 ms, or 50 ms after an accented note; accent 64 ms;
    // punch 58 ms and 6 ms; attack 3 ms.
    double ampEnvCoef1 = 0.0;
    double ampEnvCoef2 = 0.0;
    std::int32_t ampEnvStage1Samples = 88200;
    double releaseCoefNormal = 1.0;
    double releaseCoefAccent = 1.0;
    double accentEnvCoef = 0.0;
    double punch1Coef = 0.0;
    double punch2Coef = 0.0;
    double attackCoef = 1.0;

    // Coefficients set by the controls: the filter decay poles (accented notes decay no
    // slower than a limit), the sweep's discharge and smoothing, the sweep depth in
    // octaves per unit of sweepEnv, and the punch depths.
    double decayPole = 0.99;
    double accentDecayPole = 0.99;
    double sweepChargeCoef = 0.0;
    double sweepSmoothCoef = 0.0;
    double sweepDepth = 0.0;
    double punch1Depth = 0.0;
    double punch2Depth = 0.0;

    // State. releaseCoef is the release of the sounding note's accent state.
    double filterEnv = 0.0;
    double ampEnv = 0.0;
    std::int32_t ampEnvSamples = 0;
    double releaseCoef = 1.0;
    double accentEnv = 0.0;
    double sweepCharge = 0.0;
    double sweepEnv = 0.0;
    double punchEnv1 = 0.0;
    double punchEnv2 = 0.0;
    double attackRamp = 1.0;

    // The controls' coefficients need setting again after this (their setters).
    void setSampleRate(double hostRateHz) {
        rateHz = hostRateHz;
        const auto coef = [hostRateHz](double timeS) { return onePoleCoef(hostRateHz, timeS); };
        ampEnvCoef1 = coef(2.4);
        ampEnvCoef2 = coef(0.7000000000000001);
        ampEnvStage1Samples = static_cast<std::int32_t>(2.0 * hostRateHz);
        releaseCoefNormal = coef(0.001);
        releaseCoefAccent = coef(0.05);
        accentEnvCoef = coef(0.064);
        punch1Coef = coef(0.058);
        punch2Coef = coef(0.006);
        attackCoef = coef(0.003);
    }

    // Filter decay time, 10..5000 ms; an accented note's is capped by accentDecayLimitMs.
    void setDecayMs(double decayMs) {
        decayPole = onePolePoleMs(rateHz, decayMs);
        accentDecayPole = onePolePoleMs(rateHz, std::min(accentDecayLimitMs, decayMs));
    }
    // The accent sweep: depth in octaves per unit of sweepEnv, the charge's discharge
    // time and the smoothing time of sweepEnv, in ms.
    void setSweep(double depthOctaves, double dischargeMs, double smoothMs) {
        sweepDepth = depthOctaves;
        sweepChargeCoef = onePoleCoefMs(rateHz, dischargeMs);
        sweepSmoothCoef = onePoleCoef(rateHz, smoothMs * 0.001);
    }
    // The punch depths from the accent level (accent^1.7, 0..1).
    void setPunch(double level) {
        punch2Depth = 0.4 * level;
        punch1Depth = 2.9 * level;
    }

    // Every envelope at rest; releaseCoef stays as the last note left it.
    void clearState() {
        filterEnv = 0.0;
        ampEnv = 0.0;
        ampEnvSamples = 0;
        accentEnv = 0.0;
        sweepCharge = 0.0;
        sweepEnv = 0.0;
        punchEnv1 = 0.0;
        punchEnv2 = 0.0;
        attackRamp = 1.0;
    }

    // The release the note will end with; a legato note changes only this.
    void chooseRelease(bool accent) {
        releaseCoef = accent ? releaseCoefAccent : releaseCoefNormal;
    }

    // A note starting afresh. Unaccented notes get the attack ramp; an accent fires the
    // accent envelope and both punches and adds to the sweep's charge.
    void strike(bool accent) {
        chooseRelease(accent);
        if (accent) {
            accentEnv = 1.0;
            punchEnv1 = 1.0;
            punchEnv2 = 1.0;
            sweepCharge += 0.5; // builds up over consecutive accents, decays in between
        }
        attackRamp = accent ? 1.0 : 0.0;
        ampEnvSamples = 0;
        filterEnv = 1.0;
        ampEnv = 1.0;
    }

    // Filter, accent, sweep and punch envelopes and the attack ramp, before the filter's
    // coefficient update of the same sample. accented: the sounding note's accent.
    void advance(bool accented) {
        accentEnv -= accentEnvCoef * accentEnv;
        sweepCharge -= sweepChargeCoef * sweepCharge;
        filterEnv = filterEnv * (accented ? accentDecayPole : decayPole);
        punchEnv1 -= punch1Coef * punchEnv1;
        punchEnv2 -= punch2Coef * punchEnv2;
        // The sweep follows accent plus the charge stored by earlier accents.
        sweepEnv += sweepSmoothCoef * ((accentEnv + sweepCharge) - sweepEnv);
        attackRamp += attackCoef * (1.0 - attackRamp);
    }

    // Amplifier envelope: the two decay stages while the key is held (gate), the release
    // after. Returns true when a held note has faded below 0.01 in this sample: the note
    // is over, and the caller lets its keys go (the release carries on from here).
    bool advanceAmpEnvelope(bool gate) {
        bool faded = false;
        if (gate) [[likely]] { // keeps the held note's path straight through the loop
            const double c = ampEnvSamples >= ampEnvStage1Samples ? ampEnvCoef2 : ampEnvCoef1;
            ampEnvSamples += 1;
            ampEnv -= c * ampEnv;
            faded = ampEnv < 0.01;
        } else {
            ampEnv += releaseCoef * (0.0 - ampEnv);
        }
        return faded;
    }

    // After the output sample is written: envelopes that have decayed into denormal
    // range become exact zeros (ampEnv is flushed by the output guard). The stores are
    // laid out in line, as a died-away envelope is flushed every sample until struck
    // again: in line that costs no jump out and back.
    void flush() {
        if (filterEnv < 1e-12) [[likely]]
            filterEnv = 0.0;
        if (sweepEnv < 1e-12) {
            accentEnv = 0.0;
            sweepCharge = 0.0;
            sweepEnv = 0.0;
        }
        if (punchEnv1 < 1e-12) [[likely]]
            punchEnv1 = 0.0;
        if (punchEnv2 < 1e-12) [[likely]]
            punchEnv2 = 0.0;
    }
};

} // namespace tarvex
