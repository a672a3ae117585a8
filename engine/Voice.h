// The voice's note bookkeeping: the held keys, the gate, the accent and the slide, and
// every decision a key press or release makes. It only decides; the engine carries a
// decision out on the oscillator and the envelopes (SynthEngine::noteOn, noteOff).
//
// A second key pressed while one is held slides to it. If the older key is let go
// within the restrike window (5 ms) of that slide, the player meant a new note that
// overlapped the old one: it is struck afresh instead. restrikes() is that rule; the
// note release and the in-block look-ahead both ask it.
#pragma once

#include "engine/NoteStack.h"

#include <cstdint>

namespace tarvex {

// What a key event asks of the sound.
enum class NoteAction : std::uint8_t {
    None,   // nothing audible changes
    Strike, // note starts afresh with accent: the envelopes restart, no glide
    Slide,  // legato: the pitch glides to note, accent picks the release only
    Glide,  // the pitch glides back to note, an older key still held
};

struct NoteChange {
    NoteAction action = NoteAction::None;
    int note = 0;
    bool accent = false;
};

// Most releases one look-ahead carries out ahead of their time.
constexpr int kMaxOverlapReleases = 32;

// A later event of the block as the look-ahead sees it: its frame in the block, and the
// key it releases, or -1 when it releases nothing (another kind of event, or a release
// already carried out).
struct LaterEvent {
    std::int64_t frame;
    int releasedKey;
};

struct Voice {
    // ---- Fixed tuning ----
    double slideRetriggerMs = 5.0;

    // ---- Settings: from the controls, and the window in samples from the rate ----
    std::int32_t accentThreshold = 100; // velocity from which a note is accented
    bool glideBack = false;             // releasing the top key glides back to the one below
    std::int32_t slideRetriggerSamples = 220;

    // ---- State ----
    NoteStack notes;       // noteStack, noteHolds, noteCount
    bool accented = false; // the sounding note's accent
    bool gate = false;     // a key is held
    bool sliding = false;  // a slide started and its older key is still held
    bool slideAccent = false;
    std::int32_t slideSamples = 0; // output samples since the slide started

    // ---- Indicator counters (only ever increase) ----
    std::int32_t accentCount = 0;
    std::int32_t slideCount = 0;

    // Host rate in Hz: the restrike window in samples.
    void setSampleRate(double rateHz) {
        slideRetriggerSamples = static_cast<std::int32_t>(rateHz * slideRetriggerMs * 0.001);
    }
    // Velocity threshold of accent, any integer (clamped to 1..127).
    void setAccentThreshold(std::int32_t velocity);

    NoteChange noteOn(int note, int velocity); // engine/Voice.cpp
    NoteChange noteOff(int note);
    // A fresh strike of the sounding note, whatever the keys.
    void strike(bool accent) {
        accented = accent;
        gate = true;
    }
    // Releases every held key; the voice falls away through its release.
    void allNotesOff() {
        notes.noteCount = 0;
        gate = false;
        sliding = false;
    }
    // The engine's reset: no key, no accent, no slide. The stack's old entries, the
    // slide's count and the indicator counters stay as they are.
    void reset() {
        allNotesOff();
        accented = false;
    }

    // Once per output sample, from the render loop.
    void countSlideSample() {
        if (sliding) slideSamples += 1;
    }

    // The one rule of the short overlap: a release samples after the slide's start, or
    // after the pressing note-on, strikes the newer note afresh.
    bool restrikes(std::int64_t samples) const { return samples <= slideRetriggerSamples; }

    // Before a note-on of note at frame position, with count later events of the block
    // in time order read through eventAt(k) -> LaterEvent (k = 0..count-1): the events
    // whose releases let go of every held key within the restrike window, so that the
    // note-on is a fresh note and not a slide. Their indices k go to picked; returns how
    // many, 0 when the overlap is not short (or nothing but the note itself is held).
    template <class EventAt>
    int overlapReleases(int note, std::int64_t position, int count, EventAt&& eventAt,
                        int (&picked)[kMaxOverlapReleases]) const;
};

template <class EventAt>
int Voice::overlapReleases(int note, std::int64_t position, int count, EventAt&& eventAt,
                           int (&picked)[kMaxOverlapReleases]) const {
    const int held = notes.noteCount;
    if (held < 1 || held > kNoteStackSize) return 0;
    if (note == notes.top()) return 0;

    // Holds still owed per key while the later releases are matched.
    std::int32_t holds[kNoteStackSize];
    std::int64_t need = 0;
    for (int i = 0; i < held; ++i) {
        holds[i] = notes.noteHolds[i];
        need += holds[i];
    }
    if (count < 1 || need <= 0) return 0;

    // Every outstanding hold must be released within the window, or nothing is done.
    int numPicked = 0;
    for (int k = 0; k < count && need > 0 && numPicked < kMaxOverlapReleases; ++k) {
        const LaterEvent ev = eventAt(k);
        if (!restrikes(ev.frame - position)) return 0;
        if (ev.releasedKey < 0) continue;
        for (int s = 0; s < held; ++s) {
            if (notes.noteStack[s] == ev.releasedKey && holds[s] >= 1) {
                picked[numPicked++] = k;
                --holds[s];
                --need;
                break;
            }
        }
    }
    return need > 0 ? 0 : numPicked;
}

} // namespace tarvex
