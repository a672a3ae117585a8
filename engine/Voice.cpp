// Note decisions: which keys stay held, when a note slides, when it is accented, and
// when a short overlap is struck afresh.
#include "engine/Voice.h"

#include <algorithm>

namespace tarvex {

namespace {

// The indicator counters are only compared for change, so they may wrap after 2^32
// note-ons; counting in unsigned keeps that wrap well defined.
void bump(std::int32_t& counter) {
    counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(counter) + 1u);
}

} // namespace

void Voice::setAccentThreshold(std::int32_t velocity) {
    accentThreshold = std::clamp(velocity, 1, 127);
}

NoteChange Voice::noteOn(int note, int velocity) {
    if (note < 0 || note > 127) return {};
    const bool accent = velocity >= accentThreshold;

    if (notes.noteCount < 1) {
        notes.push(note, 1);
        strike(accent);
        if (accent) bump(accentCount);
        return {NoteAction::Strike, note, accent};
    }

    // The newest key pressed again: it simply owes one more release.
    if (notes.top() == note) {
        ++notes.noteHolds[notes.noteCount - 1];
        return {};
    }

    // Legato: the key moves to the top, keeping any releases it still owes.
    std::int32_t holds = 1;
    const int held = notes.find(note);
    if (held >= 0) {
        holds += notes.noteHolds[held];
        notes.removeAt(held);
    }
    notes.push(note, holds); // a seventeenth key forgets the oldest

    // Accent is decided afresh, but its envelopes keep running: a slide strikes nothing.
    accented = accent;
    if (accent) bump(accentCount);

    bump(slideCount);
    slideSamples = 0;
    slideAccent = accent;
    gate = true;
    sliding = true;
    return {NoteAction::Slide, note, accent};
}

NoteChange Voice::noteOff(int note) {
    if (notes.noteCount < 1) return {};
    const int index = notes.find(note);
    if (index < 0) return {};
    if (--notes.noteHolds[index] > 0) return {};

    const bool wasTop = index == notes.noteCount - 1;
    notes.removeAt(index);

    if (notes.noteCount == 0) {
        gate = false;
        sliding = false;
        return {};
    }

    // The older key of a fresh slide let go: strike the newer with the accent it was
    // played with.
    if (notes.noteCount == 1 && sliding && !wasTop && restrikes(slideSamples)) {
        sliding = false;
        strike(slideAccent);
        return {NoteAction::Strike, notes.noteStack[0], slideAccent};
    }

    if (wasTop) {
        sliding = false;
        if (glideBack) return {NoteAction::Glide, notes.top(), accented};
        notes.noteCount = 0;
        gate = false;
    }
    return {};
}

} // namespace tarvex
