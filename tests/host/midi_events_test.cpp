// The event list builder: the VstEvents record a plug-in reads, in fixed storage.
#include "FakePlugin.h"
#include "host/MidiEvents.h"
#include "host/VstPlugin.h"

#include <cstring>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

using vsthost::MidiEvents;

namespace {
struct Expected {
    std::int32_t type;
    std::int32_t deltaFrames;
    std::vector<std::uint8_t> bytes; // MIDI bytes, or the SysEx dump
};

// Reads a list exactly as a plug-in does: through the VstEvents pointer table.
void expectList(VstEvents* list, const std::vector<Expected>& expected) {
    // A list must report exactly the expected count, with its reserved field at zero.
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->numEvents, static_cast<std::int32_t>(expected.size()));
    EXPECT_EQ(list->reserved, 0);
    // The table is declared with two entries and really has numEvents: index it through
    // a pointer, as a plug-in does, not through the declared array.
    VstEvent* const* table = list->events;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const VstEvent* e = table[i];
        ASSERT_EQ(e->type, expected[i].type);
        EXPECT_EQ(e->deltaFrames, expected[i].deltaFrames);
        EXPECT_EQ(e->flags, 0);
        // Entries that are not MIDI are read as SysEx, and each must give its own struct's size in
        // byteSize.
        if (e->type == kVstMidiType) {
            const auto* m = reinterpret_cast<const VstMidiEvent*>(e);
            EXPECT_EQ(m->byteSize, static_cast<std::int32_t>(sizeof(VstMidiEvent)));
            for (std::size_t b = 0; b < 3; ++b)
                EXPECT_EQ(static_cast<std::uint8_t>(m->midiData[b]), expected[i].bytes[b]);
            // Only three MIDI bytes are set; the fourth byte, the note length and the detune stay
            // zero.
            EXPECT_EQ(m->midiData[3], 0);
            EXPECT_EQ(m->noteLength, 0);
            EXPECT_EQ(m->detune, 0);
        } else {
            const auto* s = reinterpret_cast<const VstMidiSysexEvent*>(e);
            EXPECT_EQ(s->byteSize, static_cast<std::int32_t>(sizeof(VstMidiSysexEvent)));
            ASSERT_EQ(s->dumpBytes, static_cast<std::int32_t>(expected[i].bytes.size()));
            // The dump is compared byte for byte through the event's pointer, once its length has
            // matched.
            EXPECT_EQ(std::memcmp(s->sysexDump, expected[i].bytes.data(), expected[i].bytes.size()),
                      0);
        }
    }
}
} // namespace

// Events stay in the order added, not sorted by deltaFrames, and a negative delta passes through
// unchanged. The status byte combines the kind with the channel, which defaults to 0: noteOn on
// channel 3 gives 0x93, noteOff on 15 gives 0x8F and controlChange on 1 gives 0xB1. addMidi takes
// its status as given.
TEST(MidiEvents, ListsEveryEventInTheOrderAdded) {
    MidiEvents events;
    const std::uint8_t dump[] = {0xF0, 0x7D, 0x01, 0x02, 0xF7};
    // More than the two pointers the record declares, out of time order, mixed kinds.
    EXPECT_TRUE(events.noteOn(5, 60, 100));
    EXPECT_TRUE(events.noteOn(0, 62, 127, 3));
    EXPECT_TRUE(events.addSysEx(4, dump, sizeof dump));
    EXPECT_TRUE(events.noteOff(5, 60, 64, 15));
    EXPECT_TRUE(events.controlChange(3, 123, 0, 1));
    EXPECT_TRUE(events.addMidi(-7, 0xE0, 0x00, 0x40));
    EXPECT_EQ(events.size(), 6u);
    expectList(events.vstEvents(), {{kVstMidiType, 5, {0x90, 60, 100}},
                                    {kVstMidiType, 0, {0x93, 62, 127}},
                                    {kVstSysExType, 4, {0xF0, 0x7D, 0x01, 0x02, 0xF7}},
                                    {kVstMidiType, 5, {0x8F, 60, 64}},
                                    {kVstMidiType, 3, {0xB1, 123, 0}},
                                    {kVstMidiType, -7, {0xE0, 0x00, 0x40}}});
}

// The channel keeps its low four bits, so 0x1F gives 0xF and a status of 0x9F. Each data byte
// keeps its low seven bits: 0xFF gives 0x7F and 0x80 gives 0x00.
TEST(MidiEvents, DataBytesAndChannelAreMasked) {
    MidiEvents events;
    events.noteOn(0, 0xFF, 0x80, 0x1F);
    expectList(events.vstEvents(), {{kVstMidiType, 0, {0x9F, 0x7F, 0x00}}});
}

// Three event slots and a four-byte SysEx pool. A refused add returns false and leaves the list as
// it was: the 5-byte dump fails, the 4-byte dump fills the pool exactly, and the two note-ons take
// the last slots.
TEST(MidiEvents, FullListRefusesAndKeepsWhatItHas) {
    MidiEvents events(3, 4);
    const std::uint8_t dump[] = {0xF0, 1, 2, 0xF7, 0xAA};
    EXPECT_FALSE(events.addSysEx(0, dump, 5)); // does not fit the 4-byte pool
    EXPECT_TRUE(events.addSysEx(0, dump, 4));
    EXPECT_FALSE(events.addSysEx(1, dump, 1)); // pool used up
    EXPECT_TRUE(events.noteOn(1, 60, 100));
    EXPECT_TRUE(events.noteOn(2, 61, 100));
    EXPECT_FALSE(events.noteOn(3, 62, 100));
    expectList(events.vstEvents(), {{kVstSysExType, 0, {0xF0, 1, 2, 0xF7}},
                                    {kVstMidiType, 1, {0x90, 60, 100}},
                                    {kVstMidiType, 2, {0x90, 61, 100}}});
    // Clearing frees both the slots and the SysEx pool.
    events.clear();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(events.vstEvents()->numEvents, 0);
    EXPECT_TRUE(events.addSysEx(9, dump, 4));
    expectList(events.vstEvents(), {{kVstSysExType, 9, {0xF0, 1, 2, 0xF7}}});
}

// Both the move constructor and move assignment must leave the pointer table aimed at storage the
// receiving object now owns. assigned starts with one slot yet still takes a fourth event
// afterwards, so it also took over moved's capacity.
TEST(MidiEvents, MovedListStillPointsAtItsOwnEvents) {
    MidiEvents original;
    original.noteOn(1, 40, 90);
    original.noteOn(2, 41, 91);
    original.noteOn(3, 42, 92);
    MidiEvents moved(std::move(original));
    MidiEvents assigned(1);
    assigned = std::move(moved);
    expectList(assigned.vstEvents(), {{kVstMidiType, 1, {0x90, 40, 90}},
                                      {kVstMidiType, 2, {0x90, 41, 91}},
                                      {kVstMidiType, 3, {0x90, 42, 92}}});
    EXPECT_TRUE(assigned.noteOn(4, 43, 93));
    // The event just added must be reachable through the table, at the last index.
    const std::size_t last = assigned.size() - 1;
    VstEvent* const* table = assigned.vstEvents()->events;
    EXPECT_EQ(table[last]->deltaFrames, 4);
}

// Forty note-ons and a SysEx, far past the two declared table entries, reach the fake in one list
// along with a single block, in order: event i has delta i and note 30 + i.
TEST(MidiEvents, PluginReceivesTheWholeListOnce) {
    fake::resetConfig();
    vsthost::VstPlugin plugin(&fake::entry, "fake");
    MidiEvents events;
    const std::uint8_t dump[] = {0xF0, 0x42, 0xF7};
    for (int i = 0; i < 40; ++i)
        events.noteOn(i, static_cast<std::uint8_t>(30 + i), 100);
    events.addSysEx(40, dump, sizeof dump);
    EXPECT_EQ(plugin.process(64, events), true);

    const auto& got = fake::instanceOf(plugin.rawEffect())->events;
    ASSERT_EQ(got.size(), 41u);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(got[i].deltaFrames, i);
        EXPECT_EQ(got[i].midi[1], 30 + i);
    }
    EXPECT_EQ(got[40].type, kVstSysExType);
    EXPECT_EQ(got[40].sysEx, std::vector<std::uint8_t>(dump, dump + sizeof dump));
    EXPECT_EQ(fake::instanceOf(plugin.rawEffect())->blocks, 1);
}
