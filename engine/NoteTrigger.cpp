// The fresh note start shared by note-on and the slide cancel: wake if asleep, restart
// the envelopes (and the accent ones when accented) and jump to the note's pitch.
#include "engine/SynthEngine.h"

namespace tarvex {

void SynthEngine::triggerNote(int note, bool accent) {
    if (idle) wakeFromIdle();
    silentSamples = 0;
    accented = accent;
    releaseCoef = accent ? releaseCoefAccent : releaseCoefNormal;
    if (accent) {
        accentEnv = 1.0;
        punchEnv1 = 1.0;
        punchEnv2 = 1.0;
        sweepCharge += 0.5; // builds up over consecutive accents, decays in between
    }
    attackRamp = accent ? 1.0 : 0.0; // unaccented notes get the 3 ms attack
    ampEnvSamples = 0;
    filterEnv = 1.0;
    ampEnv = 1.0;
    pitch = note;
    targetPitch = note;
    gate = true;
}

} // namespace tarvex
