// Sample-rate setup: the oversampled rate, the fixed filters of the signal path, every
// fixed time constant as a per-sample coefficient, then the stored controls re-applied
// and the engine reset.
#include "base/SampleRateRange.h"
#include "engine/ControlMath.h"
#include "engine/SynthEngine.h"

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

    amplifier.setSampleRate(r);

    driveStage.setSampleRate(4.0 * r);

    osc.setSampleRate(r);
    envelopes.setSampleRate(r);
    smoothCoef = coef(0.012);
    driveControl.setSampleRate(r);

    // Force setParams to redesign the rate-dependent shelf and coupling high-pass.
    shelf.invalidate();
    coupling.invalidate();

    voice.setSampleRate(r);

    setParams(controls);
    resetEngine();
}

} // namespace tarvex
