// MIDI message classification.
#include "tools/jack/MidiMessage.h"

namespace jackhost {
namespace {

bool dataBytes(const std::uint8_t* bytes, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
        if (bytes[i] & 0x80) return false;
    return true;
}

// Length of a system common or real-time message by its status; 0 for undefined ones
// and for SysEx, whose length is its terminator's position.
std::size_t systemLength(std::uint8_t status) {
    switch (status) {
    case 0xF1: // time code quarter frame
    case 0xF3: // song select
        return 2;
    case 0xF2: // song position
        return 3;
    case 0xF6: // tune request
    case 0xF8:
    case 0xFA:
    case 0xFB:
    case 0xFC:
    case 0xFE: // active sensing
    case 0xFF: // reset
        return 1;
    default: // 0xF4, 0xF5, 0xF9, 0xFD are undefined; a lone 0xF7 ends nothing
        return 0;
    }
}

} // namespace

MidiMessage classifyMidi(const std::uint8_t* bytes, std::size_t size) {
    using Kind = MidiMessage::Kind;
    MidiMessage m;
    if (bytes == nullptr || size == 0 || (bytes[0] & 0x80) == 0) return m;
    m.status = bytes[0];
    if (size > 1) m.data1 = bytes[1];
    if (size > 2) m.data2 = bytes[2];

    const std::uint8_t type = m.status & 0xF0;
    if (type != 0xF0) {
        const std::size_t length = (type == 0xC0 || type == 0xD0) ? 2 : 3;
        if (size != length || !dataBytes(bytes, 1, size)) return {};
        switch (type) {
        case 0x90:
            m.kind = m.data2 > 0 ? Kind::NoteOn : Kind::NoteOff;
            break;
        case 0x80:
            m.kind = Kind::NoteOff;
            break;
        case 0xB0:
            m.kind = Kind::Control;
            break;
        case 0xC0:
            m.kind = Kind::Program;
            break;
        default:
            m.kind = Kind::Channel;
            break;
        }
        return m;
    }
    if (m.status == 0xF0) {
        if (size < 2 || bytes[size - 1] != 0xF7 || !dataBytes(bytes, 1, size - 1)) return {};
        m.kind = Kind::System;
        return m;
    }
    const std::size_t length = systemLength(m.status);
    if (length == 0 || size != length || !dataBytes(bytes, 1, size)) return {};
    const bool transport = m.status == 0xF2 || m.status == 0xF8 || m.status == 0xFA ||
                           m.status == 0xFB || m.status == 0xFC;
    m.kind = transport ? Kind::Transport : Kind::System;
    return m;
}

} // namespace jackhost
