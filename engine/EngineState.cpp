// Engine construction and the three reset steps: clearing the signal memories (with
// the smoothed controls snapped to their targets), waking, and the full reset.
#include "engine/SynthEngine.h"

#include <algorithm>
#include <iterator>

namespace tarvex {

SynthEngine::SynthEngine() : wavetables(sharedTables()) {
    setSampleRate(44100.0);
}

void SynthEngine::clearSignalState() {
    phase = 0.0;
    ladder.clearState();
    couplingX1 = couplingY1 = 0.0;
    shelf.clearState();
    vcaX1 = vcaX2 = vcaY1 = vcaY2 = 0.0;
    output.clearState(); // also snaps the output level to its target
    driveStage.clearState();
    eq.clearState();

    // A woken voice starts at the current control values, not gliding from stale ones.
    filterControl.snapToTargets();
    pitchOffset = pitchOffsetTarget;
    waveMix = waveTarget;
    driveControl.snapToTarget();
}

void SynthEngine::wakeFromIdle() {
    clearSignalState();
    idle = false;
}

// Leaves dryPower, pitch, the note stack and holds, the slide bookkeeping, eqHold,
// lastDriveMode and the indicator counters as they are.
void SynthEngine::resetEngine() {
    clearSignalState();
    notes.noteCount = 0;
    accented = false;
    gate = false;
    sliding = false;
    silentSamples = 0;
    filterEnv = 0.0;
    ampEnv = 0.0;
    ampEnvSamples = 0;
    accentEnv = 0.0;
    sweepCharge = 0.0;
    sweepEnv = 0.0;
    punchEnv1 = 0.0;
    punchEnv2 = 0.0;
    attackRamp = 1.0;
    accentPostGain = 1.0;
    driveControl.resetLevelMatch();
    output.resetLimiter();
    idle = true;
}

} // namespace tarvex
