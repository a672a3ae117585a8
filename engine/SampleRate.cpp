// Sample-rate setup: the oversampled rate, each stage's own rate setup, the shared
// control smoothing, then the stored controls re-applied and the engine reset.
#include "base/SampleRateRange.h"
#include "engine/ControlMath.h"
#include "engine/SynthEngine.h"

namespace tarvex {

void SynthEngine::setSampleRate(double rateHz) {
    const double r = mpc::isUsableSampleRate(rateHz) ? rateHz : sampleRate;
    sampleRate = r;
    oversampledRate = 4.0 * r;

    ladder.setSampleRate(oversampledRate);
    output.setSampleRate(r);
    amplifier.setSampleRate(r);
    driveStage.setSampleRate(4.0 * r);
    eq.setSampleRate(oversampledRate);

    osc.setSampleRate(r);
    envelopes.setSampleRate(r);
    smoothCoef = onePoleCoef(r, 0.012); // the shared control smoothing, 12 ms
    driveControl.setSampleRate(r);

    // Force setParams to redesign the rate-dependent shelf and coupling high-pass.
    shelf.invalidate();
    coupling.invalidate();

    voice.setSampleRate(r);

    setParams(controls);
    resetEngine();
}

} // namespace tarvex
