// The note look-ahead: before a note-on, releases of every held key a few ms later in
// the same block are carried out first, so a short overlap becomes a fresh note.
#include "synth/MidiMessages.h"
#include "synth/Tarvex.h"

namespace tarvex {

namespace {

constexpr int kMaxLookAheadReleases = 32;

} // namespace

void Tarvex::lookAheadReleases(const mpc::ProcessContext& context, int index, int position,
                               int flagged) {
    const NoteStack& held = engine.heldNotes();
    const int count = held.noteCount;
    if (count < 1 || count > kNoteStackSize) return;
    if (context.events[index].data1 == held.top()) return;

    // Holds still owed per key while the later releases are matched.
    std::int32_t holds[kNoteStackSize];
    std::int64_t need = 0;
    for (int i = 0; i < count; ++i) {
        holds[i] = held.noteHolds[i];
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
            if (held.noteStack[s] == ev.data1 && holds[s] >= 1) {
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
