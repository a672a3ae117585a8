// The amplifier: the gain of each output sample from the amplifier envelope, attack ramp
// and accent punch, smoothed by a 200 Hz low-pass, with the punch split around the drive.
#pragma once

#include "engine/ControlMath.h"
#include "engine/Envelopes.h"
#include "engine/FilterSections.h"

#include <cmath>

namespace tarvex {

struct Amplifier {
    // The smoother's coefficients (divided by a0, feedback negated) and the 0.7 ms
    // smoothing of the accent gain after the decimator.
    double vcaB0 = 1.0, vcaB1 = 0.0, vcaB2 = 0.0, vcaA1 = 0.0, vcaA2 = 0.0;
    double accentPostCoef = 1.0;

    // State.
    double vcaX1 = 0.0, vcaX2 = 0.0, vcaY1 = 0.0, vcaY2 = 0.0;
    double accentPostGain = 1.0;

    // The smoother: a 200 Hz Butterworth low-pass (Q = 1/sqrt 2) at the host rate.
    void setSampleRate(double rateHz) {
        const double w = 1256.6370614359173 / rateHz;
        const double sn = std::sin(w);
        const double cs = std::cos(w);
        const double al = sn / 1.4142135623730951;
        const double m = 1.0 / (al + 1.0);
        vcaA2 = (al - 1.0) * m;
        vcaA1 = 2.0 * cs * m;
        vcaB1 = (1.0 - cs) * m;
        vcaB0 = (1.0 - cs) * m * 0.5;
        vcaB2 = vcaB0;
        accentPostCoef = onePoleCoef(rateHz, 0.0007);
    }

    // The smoother's memories only: a woken voice keeps its accent gain.
    void clearMemories() { vcaX1 = vcaX2 = vcaY1 = vcaY2 = 0.0; }
    void clearState() {
        clearMemories();
        accentPostGain = 1.0;
    }

    // Amplifier gain of this output sample, smoothed. While the drive is on (w > 0) only
    // 15 percent of the punch above 1 goes before it, so accent changes the drive's
    // saturation less than its level; accentPostGain carries the rest to after the
    // decimator. driveInGain = inputNorm x the pre-drive share.
    double gain(const Envelopes& env, double w, double inputNorm, double& driveInGain) {
        const double punch =
            env.punch1Depth * env.punchEnv1 + 1.0 + env.punch2Depth * env.punchEnv2;
        const double pre = (punch - 1.0) * (w > 0.0 ? 0.15 : 1.0) + 1.0;
        driveInGain = inputNorm * pre;

        const double a = pre * env.attackRamp * env.ampEnv;
        const double y =
            biquadStep(vcaB0, vcaB1, vcaB2, vcaA1, vcaA2, vcaX1, vcaX2, vcaY1, vcaY2, a);

        // Without a punch, pre is 1 as well and the share after the decimator is
        // exactly 1: no division for it.
        const double postShare = punch == 1.0 ? 1.0 : punch / pre;
        accentPostGain += accentPostCoef * (postShare - accentPostGain);
        return y;
    }
};

} // namespace tarvex
