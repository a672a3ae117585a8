// The held keys of the one voice: note numbers oldest first, each with the note-ons it
// still owes a release. The newest entry is the sounding note.
#pragma once

#include <cstdint>

namespace tarvex {

constexpr int kNoteStackSize = 16;

struct NoteStack {
    std::int32_t noteStack[kNoteStackSize] = {};
    std::int32_t noteHolds[kNoteStackSize] = {};
    std::int32_t noteCount = 0; // entries in use, 0..16

    // Index of note, or -1 when it is not held.
    int find(int note) const {
        for (int i = 0; i < noteCount; ++i)
            if (noteStack[i] == note) return i;
        return -1;
    }

    // Drops entry index; the newer entries move down one place, keeping their order.
    void removeAt(int index) {
        for (int j = index; j < noteCount - 1; ++j) {
            noteStack[j] = noteStack[j + 1];
            noteHolds[j] = noteHolds[j + 1];
        }
        --noteCount;
    }

    // Puts note on top; a full stack forgets its oldest key first.
    void push(int note, std::int32_t holds) {
        if (noteCount >= kNoteStackSize) removeAt(0);
        noteStack[noteCount] = note;
        noteHolds[noteCount] = holds;
        ++noteCount;
    }

    std::int32_t top() const { return noteStack[noteCount - 1]; }
};

} // namespace tarvex
