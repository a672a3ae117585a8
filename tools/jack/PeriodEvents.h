// What the audio thread hands the plug-in for one period: MIDI messages stamped with their
// frame in the period, and parameter values and program changes applied, in order, before
// the period is rendered (VST 2.4 has no way to place those within a block).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace jackhost {

struct PeriodEvents {
    static constexpr std::size_t kMaxMidi = 1024;
    static constexpr std::size_t kMaxControls = 256;

    struct Midi {
        std::int32_t offset;
        std::uint8_t status, data1, data2;
    };
    struct Control {
        bool program;       // a program change, or a parameter value
        std::int32_t index; // the program or the parameter
        float value;        // normalized, for a parameter
    };

    std::array<Midi, kMaxMidi> midi;
    std::array<Control, kMaxControls> controls;
    std::size_t midiCount = 0;
    std::size_t controlCount = 0;
    std::size_t dropped = 0; // did not fit this period

    void clear() { midiCount = controlCount = dropped = 0; }
    void addMidi(std::int32_t offset, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
        if (midiCount == kMaxMidi) {
            ++dropped;
            return;
        }
        midi[midiCount++] = {offset, status, data1, data2};
    }
    void addParam(std::int32_t index, float value) { addControl({false, index, value}); }
    void addProgram(std::int32_t program) { addControl({true, program, 0.0f}); }
    void addControl(const Control& control) {
        if (controlCount == kMaxControls) {
            ++dropped;
            return;
        }
        controls[controlCount++] = control;
    }
};

} // namespace jackhost
