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
    osc.clearState(); // the phase; the tuning and waveform snap to their targets
    ladder.clearState();
    coupling.clearState();
    shelf.clearState();
    amplifier.clearMemories();
    output.clearState(); // also snaps the output level to its target
    driveStage.clearState();
    eq.clearState();

    // A woken voice starts at the current control values, not gliding from stale ones.
    filterControl.snapToTargets();
    driveControl.snapToTarget();
}

void SynthEngine::wakeFromIdle() {
    clearSignalState();
    idle = false;
}

// Leaves dryPower, pitch, the voice's old stack entries, slide count and indicator
// counters, eqHold and lastDriveMode as they are.
void SynthEngine::resetEngine() {
    clearSignalState();
    voice.reset();
    silentSamples = 0;
    envelopes.clearState();
    amplifier.clearState();
    driveControl.resetLevelMatch();
    output.resetLimiter();
    idle = true;
}

} // namespace tarvex
