// Builds the VstEvents list a host hands to effProcessEvents, in fixed storage.
#pragma once

#include "vst2/vst2.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vsthost {

// A list of MIDI and SysEx events for one block, in the order they were added (hosts
// may send them in any order; the plug-in sorts). All storage is reserved by the
// constructor, so adding events and handing the list out never allocate; an add that
// does not fit answers false and leaves the list unchanged.
//
// The VstEvents record and every event it points to live in this object: keep it
// alive, and do not clear it, until the block the events were sent for has been
// processed. Movable (the storage moves with it); not copyable.
class MidiEvents {
  public:
    static constexpr std::size_t kDefaultCapacity = 2048;
    static constexpr std::size_t kDefaultSysExBytes = 4096;

    explicit MidiEvents(std::size_t capacity = kDefaultCapacity,
                        std::size_t sysExBytes = kDefaultSysExBytes);
    MidiEvents(MidiEvents&&) noexcept = default;
    MidiEvents& operator=(MidiEvents&&) noexcept = default;
    MidiEvents(const MidiEvents&) = delete;
    MidiEvents& operator=(const MidiEvents&) = delete;

    // A three-byte MIDI message at deltaFrames samples into the block.
    bool addMidi(std::int32_t deltaFrames, std::uint8_t status, std::uint8_t data1,
                 std::uint8_t data2);
    // Channel is 0-15; higher bits are masked off.
    bool noteOn(std::int32_t deltaFrames, std::uint8_t note, std::uint8_t velocity,
                std::uint8_t channel = 0);
    bool noteOff(std::int32_t deltaFrames, std::uint8_t note, std::uint8_t velocity = 0,
                 std::uint8_t channel = 0);
    bool controlChange(std::int32_t deltaFrames, std::uint8_t controller, std::uint8_t value,
                       std::uint8_t channel = 0);
    // A SysEx dump; its bytes are copied into the list's own pool.
    bool addSysEx(std::int32_t deltaFrames, const std::uint8_t* bytes, std::size_t size);

    // Empties the list; capacity stays.
    void clear();

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    std::size_t capacity() const { return slots_.size(); }

    // The record for effProcessEvents, listing every event added so far.
    VstEvents* vstEvents() { return header(); }
    // Event i as the plug-in will see it (MIDI or SysEx; look at its type).
    const VstEvent& event(std::size_t i) const;

  private:
    // One event's storage, big enough for either kind the host sends.
    union Slot {
        VstMidiEvent midi;
        VstMidiSysexEvent sysex;
    };

    VstEvents* header() { return reinterpret_cast<VstEvents*>(list_.get()); }
    VstEvent** table();
    Slot* append();

    // VstEvents declares two event pointers; the real table has `capacity` of them,
    // so the record is laid out by hand in one block of pointer-aligned words.
    std::unique_ptr<std::intptr_t[]> list_;
    std::vector<Slot> slots_;
    std::vector<char> sysExPool_;
    std::size_t count_ = 0;
    std::size_t sysExUsed_ = 0;
};

} // namespace vsthost
