// Sorting raw MIDI bytes from the JACK port into what the player acts on. Every JACK MIDI
// event is one whole message (no running status), so anything else is malformed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace jackhost {

struct MidiMessage {
    enum class Kind : std::uint8_t {
        NoteOn,    // velocity above 0
        NoteOff,   // also a note on with velocity 0
        Control,   // control change
        Program,   // program change
        Channel,   // other channel messages: pressure and pitch bend
        Transport, // 0xF8 clock, 0xFA start, 0xFB continue, 0xFC stop, 0xF2 song position
        System,    // well-formed but of no use here: SysEx, time code, active sensing...
        Malformed, // truncated, too long, data bytes without a status, undefined statuses
    };
    Kind kind = Kind::Malformed;
    std::uint8_t status = 0; // with the channel for channel messages
    std::uint8_t data1 = 0, data2 = 0;

    int channel() const { return status & 0x0F; } // 0-15, for channel messages
};

MidiMessage classifyMidi(const std::uint8_t* bytes, std::size_t size);

} // namespace jackhost
