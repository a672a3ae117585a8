// What the audio thread hands the plug-in for one period: MIDI messages stamped with their
// frame in the period, and parameter values and program changes applied, in order, before
// the period is rendered (VST 2.4 has no way to place those within a block).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace jackhost {

// A message that ends sound: note-off, note-on at velocity 0, all-sound-off (120) or
// all-notes-off (123). Losing one leaves a note hanging, so these are kept ahead of
// anything else when a period holds more than fits.
inline bool endsNotes(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    const int kind = status & 0xF0;
    return kind == 0x80 || (kind == 0x90 && data2 == 0) ||
           (kind == 0xB0 && (data1 == 120 || data1 == 123));
}

// Appends `item` to `items` (`count` of `capacity` in use, in frame order). When full, an
// item that ends notes takes the place of the latest one that does not, which is dropped
// instead; otherwise the new item is. Returns the number dropped (0 or 1). Never allocates.
template <class T, class EndsNotes>
std::size_t appendKeepingNoteEnds(T* items, std::size_t& count, std::size_t capacity, const T& item,
                                  EndsNotes ends) {
    if (count < capacity) {
        items[count++] = item;
        return 0;
    }
    if (!ends(item)) return 1;
    std::size_t victim = count;
    while (victim > 0 && ends(items[victim - 1]))
        --victim;
    if (victim == 0) return 1; // all of them end notes: the newest waits for no one
    --victim;
    for (std::size_t i = victim; i + 1 < count; ++i)
        items[i] = items[i + 1];
    items[count - 1] = item;
    return 1;
}

struct PeriodEvents {
    static constexpr std::size_t kMaxMidi = 1024;
    static constexpr std::size_t kMaxControls = 256;

    struct Midi {
        std::int32_t offset;
        std::uint8_t status, data1, data2;
    };
    struct Control {
        // A parameter's value as the instrument holds it (a pattern's `set` line), its
        // position from 0 to 1 (a controller, the panel), or a program change.
        enum class Kind : std::uint8_t { Value, Position, Program };
        Kind kind;
        std::int32_t index; // the program or the parameter
        float value;
    };

    std::array<Midi, kMaxMidi> midi;
    std::array<Control, kMaxControls> controls;
    std::size_t midiCount = 0;
    std::size_t controlCount = 0;
    std::size_t dropped = 0; // did not fit this period

    void clear() { midiCount = controlCount = dropped = 0; }
    void addMidi(std::int32_t offset, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
        dropped += appendKeepingNoteEnds(
            midi.data(), midiCount, kMaxMidi, Midi{offset, status, data1, data2},
            [](const Midi& m) { return endsNotes(m.status, m.data1, m.data2); });
    }
    void addParam(std::int32_t index, float value) {
        addControl({Control::Kind::Value, index, value});
    }
    void addPosition(std::int32_t index, float position) {
        addControl({Control::Kind::Position, index, position});
    }
    void addProgram(std::int32_t program) { addControl({Control::Kind::Program, program, 0.0f}); }
    void addControl(const Control& control) {
        if (controlCount == kMaxControls) {
            ++dropped;
            return;
        }
        controls[controlCount++] = control;
    }
};

} // namespace jackhost
