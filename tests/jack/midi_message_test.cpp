// Raw MIDI from a JACK port sorted into what the player acts on; anything that is not one
// whole, valid message is malformed and must never reach the instrument.
#include "tools/jack/MidiMessage.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using jackhost::classifyMidi;
using Kind = jackhost::MidiMessage::Kind;

struct Case {
    std::vector<std::uint8_t> bytes;
    Kind kind;
};

TEST(MidiMessageTest, SortsMessagesByKind) {
    const Case cases[] = {
        {{0x90, 36, 100}, Kind::NoteOn},
        {{0x9F, 36, 0}, Kind::NoteOff}, // a note on with velocity 0 ends the note
        {{0x80, 36, 64}, Kind::NoteOff},
        {{0xB3, 74, 127}, Kind::Control},
        {{0xC5, 3}, Kind::Program},
        {{0xE0, 0, 64}, Kind::Channel},
        {{0xD0, 10}, Kind::Channel},
        {{0xA0, 36, 10}, Kind::Channel},
        {{0xF8}, Kind::Transport},
        {{0xFA}, Kind::Transport},
        {{0xFB}, Kind::Transport},
        {{0xFC}, Kind::Transport},
        {{0xF2, 16, 0}, Kind::Transport},
        {{0xF0, 0x7E, 0x01, 0xF7}, Kind::System},
        {{0xFE}, Kind::System},
        {{0xF1, 0x20}, Kind::System},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(classifyMidi(c.bytes.data(), c.bytes.size()).kind, c.kind);
    }
}

TEST(MidiMessageTest, RefusesGarbage) {
    const std::vector<std::uint8_t> garbage[] = {
        {},                 // nothing
        {0x24, 0x40},       // data without a status (running status does not exist here)
        {0x90, 36},         // truncated
        {0x90, 36, 100, 5}, // too long
        {0xC0, 3, 4},       // program change with a third byte
        {0x90, 36, 0x80},   // a status byte where data belongs
        {0xF4},
        {0xF5},
        {0xF9},
        {0xFD},                   // undefined
        {0xF7},                   // end of a SysEx that never began
        {0xF0, 0x01, 0x02},       // SysEx without its end
        {0xF0, 0x01, 0x90, 0xF7}, // a status byte inside a SysEx
        {0xF8, 0x00},             // clock with data
        {0xF2, 16},               // song position without its second byte
    };
    for (const auto& bytes : garbage) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        EXPECT_EQ(classifyMidi(bytes.data(), bytes.size()).kind, Kind::Malformed);
    }
    EXPECT_EQ(classifyMidi(nullptr, 3).kind, Kind::Malformed);
}

TEST(MidiMessageTest, KeepsChannelAndData) {
    const std::uint8_t bytes[] = {0xBA, 71, 99};
    const jackhost::MidiMessage m = classifyMidi(bytes, 3);
    EXPECT_EQ(m.channel(), 10);
    EXPECT_EQ(m.data1, 71);
    EXPECT_EQ(m.data2, 99);
}

} // namespace
