// The note look-ahead: before a note-on, releases of every held key a few ms later in
// the same block are carried out first, so a short overlap becomes a fresh note. Which
// releases those are is the voice's decision (Voice::overlapReleases).
#include "synth/MidiMessages.h"
#include "synth/Tarvex.h"

namespace tarvex {

void Tarvex::lookAheadReleases(const mpc::ProcessContext& context, int index, int position,
                               int flagged) {
    const int first = index + 1;
    // The voice decides; it sees each later event's frame and the key it would release.
    const auto eventAt = [&](int k) {
        const mpc::EventRecord& ev = context.events[first + k];
        const bool release = eventConsumed[first + k] == 0 && isNoteRelease(ev);
        return LaterEvent{clampOffset(ev.offset, context.numFrames), release ? ev.data1 : -1};
    };
    int picked[kMaxOverlapReleases];
    const int numPicked = engine.voice.overlapReleases(context.events[index].data1, position,
                                                       flagged - first, eventAt, picked);
    for (int k = 0; k < numPicked; ++k) {
        eventConsumed[first + picked[k]] = 1;
        engine.noteOff(context.events[first + picked[k]].data1);
    }
}

} // namespace tarvex
