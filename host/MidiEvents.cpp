// Event list storage laid out as the VST 2.4 VstEvents record.
#include "host/MidiEvents.h"

#include <cstddef>
#include <cstring>

namespace vsthost {

namespace {
// kTableOffset is where the event pointer table starts inside VstEvents; the asserts make sure
// that offset and each table entry fall on whole intptr_t words, so the table can sit inside the
// word block at that offset.
constexpr std::size_t kTableOffset = offsetof(VstEvents, events);
static_assert(kTableOffset % sizeof(std::intptr_t) == 0);
static_assert(sizeof(VstEvent*) == sizeof(std::intptr_t));

// Rounds the needed bytes up to whole words. With a table at byte 16 and 8-byte pointers, capacity
// 2048 needs 16 + 16384 = 16400 bytes, which is 2050 words.
std::size_t listWords(std::size_t capacity) {
    // header words + one word per event pointer, never less than the declared record
    const std::size_t bytes = kTableOffset + capacity * sizeof(VstEvent*);
    // Capacity 0 or 1 would give fewer bytes than the declared record, so the size is raised to
    // sizeof(VstEvents) and the header and both declared pointer slots stay in bounds.
    const std::size_t atLeast = bytes < sizeof(VstEvents) ? sizeof(VstEvents) : bytes;
    return (atLeast + sizeof(std::intptr_t) - 1) / sizeof(std::intptr_t);
}
} // namespace

// The trailing () zero-fills every word of the list. slots_ and sysExPool_ get their full size
// here and are never resized, so pointers into them stay valid until the object is destroyed.
MidiEvents::MidiEvents(std::size_t capacity, std::size_t sysExBytes)
    : list_(new std::intptr_t[listWords(capacity)]()), slots_(capacity), sysExPool_(sysExBytes) {
    header()->numEvents = 0;
    header()->reserved = 0;
}

VstEvent** MidiEvents::table() {
    return reinterpret_cast<VstEvent**>(reinterpret_cast<char*>(list_.get()) + kTableOffset);
}

// When the list is full this returns null before changing anything. Otherwise table entry i points
// at slot i, and numEvents is updated at once, so vstEvents() always lists exactly the events
// added so far.
MidiEvents::Slot* MidiEvents::append() {
    if (count_ >= slots_.size()) return nullptr;
    Slot* slot = &slots_[count_];
    // A reused slot still holds the previous event. Zeroing it means fields that the add call does
    // not set read as 0 and not as stale values.
    std::memset(static_cast<void*>(slot), 0, sizeof(Slot));
    table()[count_] = reinterpret_cast<VstEvent*>(slot);
    ++count_;
    header()->numEvents = static_cast<std::int32_t>(count_);
    return slot;
}

bool MidiEvents::addMidi(std::int32_t deltaFrames, std::uint8_t status, std::uint8_t data1,
                         std::uint8_t data2) {
    Slot* slot = append();
    if (!slot) return false;
    VstMidiEvent& e = slot->midi;
    e.type = kVstMidiType;
    e.byteSize = sizeof(VstMidiEvent);
    e.deltaFrames = deltaFrames;
    e.midiData[0] = static_cast<char>(status);
    e.midiData[1] = static_cast<char>(data1);
    e.midiData[2] = static_cast<char>(data2);
    return true;
}

bool MidiEvents::noteOn(std::int32_t deltaFrames, std::uint8_t note, std::uint8_t velocity,
                        std::uint8_t channel) {
    // The channel keeps only its low four bits, so channel 17 gives status 0x91. Note and velocity
    // keep seven bits, so 0x80 becomes 0.
    return addMidi(deltaFrames, static_cast<std::uint8_t>(0x90 | (channel & 0x0F)), note & 0x7F,
                   velocity & 0x7F);
}

bool MidiEvents::noteOff(std::int32_t deltaFrames, std::uint8_t note, std::uint8_t velocity,
                         std::uint8_t channel) {
    return addMidi(deltaFrames, static_cast<std::uint8_t>(0x80 | (channel & 0x0F)), note & 0x7F,
                   velocity & 0x7F);
}

bool MidiEvents::controlChange(std::int32_t deltaFrames, std::uint8_t controller,
                               std::uint8_t value, std::uint8_t channel) {
    return addMidi(deltaFrames, static_cast<std::uint8_t>(0xB0 | (channel & 0x0F)),
                   controller & 0x7F, value & 0x7F);
}

bool MidiEvents::addSysEx(std::int32_t deltaFrames, const std::uint8_t* bytes, std::size_t size) {
    // Room is checked before append() so a failed add leaves the list unchanged. The subtraction
    // cannot wrap because sysExUsed_ never exceeds the pool size. A null pointer is accepted only
    // when size is 0.
    if (size > sysExPool_.size() - sysExUsed_ || (size > 0 && !bytes)) return false;
    Slot* slot = append();
    if (!slot) return false;
    // The dump points into the pool and not at the caller's bytes, so the caller's buffer may be
    // freed once this returns.
    char* dump = sysExPool_.data() + sysExUsed_;
    if (size > 0) std::memcpy(dump, bytes, size);
    sysExUsed_ += size;
    VstMidiSysexEvent& e = slot->sysex;
    e.type = kVstSysExType;
    e.byteSize = sizeof(VstMidiSysexEvent);
    e.deltaFrames = deltaFrames;
    e.dumpBytes = static_cast<std::int32_t>(size);
    e.sysexDump = dump;
    return true;
}

// Slots are not wiped here; append() zeroes each one when it is reused.
void MidiEvents::clear() {
    count_ = 0;
    sysExUsed_ = 0;
    header()->numEvents = 0;
}

// i must be below size(). MIDI and SysEx events share the VstEvent header, so either kind of slot
// can be read through it.
const VstEvent& MidiEvents::event(std::size_t i) const {
    return *reinterpret_cast<const VstEvent*>(&slots_[i]);
}

} // namespace vsthost
