// The engine's side of a note decision: the voice decides (engine/Voice.cpp), the
// oscillator and the envelopes follow.
#include "engine/SynthEngine.h"

namespace tarvex {

void SynthEngine::noteOn(int note, int velocity) {
    play(voice.noteOn(note, velocity));
}

void SynthEngine::noteOff(int note) {
    play(voice.noteOff(note));
}

void SynthEngine::play(const NoteChange& change) {
    switch (change.action) {
    case NoteAction::Strike:
        startNote(change.note, change.accent);
        break;
    case NoteAction::Slide:
        // The accent's envelopes keep running: only the release it ends with changes.
        envelopes.chooseRelease(change.accent);
        osc.targetPitch = change.note;
        break;
    case NoteAction::Glide:
        osc.targetPitch = change.note;
        break;
    case NoteAction::None:
        break;
    }
}

void SynthEngine::triggerNote(int note, bool accent) {
    voice.strike(accent);
    startNote(note, accent);
}

void SynthEngine::startNote(int note, bool accent) {
    if (idle) wakeFromIdle();
    silentSamples = 0;
    envelopes.strike(accent);
    osc.pitch = note;
    osc.targetPitch = note;
}

} // namespace tarvex
