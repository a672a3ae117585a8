// Sample-rate setup: the oversampled rate, the fixed filters of the signal path, every
// fixed time constant as a per-sample coefficient, then the stored controls re-applied
// and the engine reset.
#include "engine/ControlMath.h"
#include "engine/SynthEngine.h"
#include "framework/SampleRateRange.h"

#include <cmath>

namespace tarvex {

void SynthEngine::setSampleRate(double rateHz) {
    const double r = mpc::isUsableSampleRate(rateHz) ? rateHz : sampleRate;
    // One-pole coefficient of time constant T seconds at the host rate.
    const auto coef = [r](double timeS) { return onePoleCoef(r, timeS); };

    sampleRate = r;
    oversampledRate = 4.0 * r;

    // Ladder feedback high-pass at 90 Hz, oversampled rate (trapezoidal one-pole).
    ladder.prewarp = 3.141592653589793 / oversampledRate;
    const double gF = std::tan(ladder.prewarp * 90.0);
    ladder.feedbackNorm = 1.0 / (gF + 1.0);
    ladder.feedbackCoef = gF * ladder.feedbackNorm;

    output.setSampleRate(r);

    // Amplifier smoother: 200 Hz Butterworth low-pass (Q = 1/sqrt 2).
    {
        const double w = 1256.6370614359173 / r;
        const double sn = std::sin(w);
        const double cs = std::cos(w);
        const double al = sn / 1.4142135623730951;
        const double m = 1.0 / (al + 1.0);
        vcaA2 = (al - 1.0) * m;
        vcaA1 = 2.0 * cs * m;
        vcaB1 = (1.0 - cs) * m;
        vcaB0 = (1.0 - cs) * m * 0.5;
        vcaB2 = vcaB0;
    }

    driveStage.setSampleRate(4.0 * r);

    ampEnvCoef1 = coef(2.4);
    ampEnvCoef2 = coef(0.7000000000000001);
    ampEnvStage1Samples = static_cast<std::int32_t>(2.0 * r);
    releaseCoefNormal = coef(0.001);
    releaseCoefAccent = coef(0.05);
    smoothCoef = coef(0.012);
    waveCoef = coef(0.003);
    driveControl.setSampleRate(r);
    accentEnvCoef = coef(0.064);
    punch1Coef = coef(0.058);
    punch2Coef = coef(0.006);
    attackCoef = coef(0.003);
    accentPostCoef = coef(0.0007);

    // Force setParams to redesign the rate-dependent shelf and coupling high-pass.
    shelf.invalidate();
    lastCouplingHz = -1.0;

    slideRetriggerSamples = static_cast<std::int32_t>(r * slideRetriggerMs * 0.001);

    setParams(controls);
    resetEngine();
}

} // namespace tarvex
