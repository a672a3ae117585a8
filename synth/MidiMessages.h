// Classification of the queued MIDI records the block renderer acts on. The channel
// nibble is ignored everywhere: every channel plays the one voice.
#pragma once

#include "framework/ProcessContext.h"

#include <cstdint>

namespace tarvex {

inline int messageKind(const mpc::EventRecord& ev) {
    return ev.status & 0xF0;
}

// Note off, or note on with velocity 0 (running-status senders use the latter).
inline bool isNoteRelease(const mpc::EventRecord& ev) {
    const int kind = messageKind(ev);
    return kind == 0x80 || (kind == 0x90 && ev.data2 == 0);
}

inline bool isNoteStart(const mpc::EventRecord& ev) {
    return messageKind(ev) == 0x90 && ev.data2 != 0;
}

// Controllers 120 (all sound off) and 123 (all notes off).
inline bool isAllNotesOff(const mpc::EventRecord& ev) {
    return messageKind(ev) == 0xB0 && (ev.data1 == 120 || ev.data1 == 123);
}

// Sample position of an event inside a block of frames.
inline std::int32_t clampOffset(std::int32_t offset, std::int32_t frames) {
    if (offset < 0) return 0;
    return offset > frames ? frames : offset;
}

} // namespace tarvex
