// Note handling: the held-key stack with its slide, glide-back and slide-cancel rules,
// and the look-ahead that turns short overlaps inside one block into fresh notes.
#include "synth/MidiMessages.h"
#include "synth/Tarvex.h"

namespace tarvex {

namespace {

constexpr int kMaxLookAheadReleases = 32;

// The indicator counters are only compared for change, so they may wrap after 2^32
// note-ons; counting in unsigned keeps that wrap well defined.
void bump(std::int32_t& counter) {
    counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(counter) + 1u);
}

} // namespace

void SynthEngine::noteOn(int note, int velocity) {
    if (note < 0 || note > 127) return;
    const bool accent = velocity >= accentThreshold;

    if (noteCount < 1) {
        noteStack[0] = note;
        noteHolds[0] = 1;
        noteCount = 1;
        triggerNote(note, accent);
        if (accent) bump(accentCount);
        return;
    }

    // The newest key pressed again: it simply owes one more release.
    if (noteStack[noteCount - 1] == note) {
        ++noteHolds[noteCount - 1];
        return;
    }

    // Legato: the key moves to the top, keeping any releases it still owes.
    std::int32_t holds = 1;
    for (int i = 0; i < noteCount; ++i) {
        if (noteStack[i] != note) continue;
        holds += noteHolds[i];
        for (int j = i; j < noteCount - 1; ++j) {
            noteStack[j] = noteStack[j + 1];
            noteHolds[j] = noteHolds[j + 1];
        }
        --noteCount;
        break;
    }
    if (noteCount >= kNoteStackSize) { // a seventeenth key forgets the oldest
        for (int j = 0; j < noteCount - 1; ++j) {
            noteStack[j] = noteStack[j + 1];
            noteHolds[j] = noteHolds[j + 1];
        }
        --noteCount;
    }
    noteStack[noteCount] = note;
    noteHolds[noteCount] = holds;
    ++noteCount;

    // Accent is decided afresh, but its envelopes keep running: a slide strikes nothing.
    accented = accent;
    releaseCoef = accent ? releaseCoefAccent : releaseCoefNormal;
    if (accent) bump(accentCount);

    bump(slideCount);
    slideSamples = 0;
    slideAccent = accent;
    gate = true;
    sliding = true;
    targetPitch = note;
}

void SynthEngine::noteOff(int note) {
    if (noteCount < 1) return;
    int index = -1;
    for (int i = 0; i < noteCount; ++i) {
        if (noteStack[i] == note) {
            index = i;
            break;
        }
    }
    if (index < 0) return;
    if (--noteHolds[index] > 0) return;

    const bool wasTop = index == noteCount - 1;
    for (int j = index; j < noteCount - 1; ++j) {
        noteStack[j] = noteStack[j + 1];
        noteHolds[j] = noteHolds[j + 1];
    }
    --noteCount;

    if (noteCount == 0) {
        gate = false;
        sliding = false;
        return;
    }

    // The older key of a fresh slide let go within a few ms: the player meant a new
    // note that overlapped the old one, so strike it with the accent it was played with.
    if (noteCount == 1 && sliding && !wasTop && slideSamples <= slideRetriggerSamples) {
        sliding = false;
        triggerNote(noteStack[0], slideAccent);
        return;
    }

    if (wasTop) {
        sliding = false;
        if (glideBack) {
            targetPitch = noteStack[noteCount - 1];
        } else {
            noteCount = 0;
            gate = false;
        }
    }
}

void Tarvex::lookAheadReleases(const mpc::ProcessContext& context, int index, int position,
                               int flagged) {
    const int count = engine.noteCount;
    if (count < 1 || count > kNoteStackSize) return;
    if (context.events[index].data1 == engine.noteStack[count - 1]) return;

    std::int32_t stack[kNoteStackSize];
    std::int32_t holds[kNoteStackSize];
    std::int64_t need = 0;
    for (int i = 0; i < count; ++i) {
        stack[i] = engine.noteStack[i];
        holds[i] = engine.noteHolds[i];
        need += holds[i];
    }
    if (index + 1 >= flagged || need <= 0) return;

    // Every outstanding hold must be released within the window, or nothing is done.
    const std::int64_t limit = static_cast<std::int64_t>(position) + engine.slideRetriggerSamples;
    int found[kMaxLookAheadReleases];
    int numFound = 0;
    for (int i = index + 1; i < flagged && need > 0 && numFound < kMaxLookAheadReleases; ++i) {
        const mpc::EventRecord& ev = context.events[i];
        if (clampOffset(ev.offset, context.numFrames) > limit) return;
        if (eventConsumed[i] != 0 || !isNoteRelease(ev)) continue;
        for (int s = 0; s < count; ++s) {
            if (stack[s] == ev.data1 && holds[s] >= 1) {
                found[numFound++] = i;
                --holds[s];
                --need;
                break;
            }
        }
    }
    if (need > 0) return;

    for (int k = 0; k < numFound; ++k) {
        eventConsumed[found[k]] = 1;
        engine.noteOff(context.events[found[k]].data1);
    }
}

} // namespace tarvex
