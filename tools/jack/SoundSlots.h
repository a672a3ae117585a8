// Sounds the player keeps on the box: numbered slots beyond the plug-in's factory programs,
// each a file beside the state file (STATE.slot1, STATE.slot2, ...), recalled by MIDI
// program change. Files are read and written off the audio thread; the audio thread only
// copies a slot's values, prepared in storage made once at the start. A value is a
// parameter's position from 0 to 1, so that one slot file serves a VST and an LV2 plug-in.
#pragma once

#include "tools/common/Instrument.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace jackhost {

// A parameter a slot holds: the settable ones (not the plug-in's displays and lights).
struct SlotParameter {
    std::int32_t index;
    std::string name;
};

class SoundSlots {
  public:
    // Slot 1 is program `firstProgram` (the number of factory programs), the last one
    // program 127.
    SoundSlots(std::string stateFile, std::vector<SlotParameter> parameters,
               std::int32_t firstProgram);

    std::int32_t firstProgram() const { return firstProgram_; }
    int count() const { return count_; }
    // Slot number (1-based) for a program, 0 when the program is not a slot.
    int slotForProgram(std::int32_t program) const {
        return program >= firstProgram_ && program < 128 ? int(program - firstProgram_) + 1 : 0;
    }
    std::string path(int slot) const;

    // Not the audio thread. Reads every slot file there is; each refused file (damaged, or
    // written for other parameters) is skipped whole and described by one line naming it.
    std::vector<std::string> loadAll();
    // Not the audio thread. Writes the values (one per parameterCount()) to the slot's file
    // (crash-safe, as the state file) and then makes them the slot's sound. Throws InputError
    // naming the file.
    void store(int slot, const std::vector<float>& values);

    // Any thread, never allocating: whether the slot holds a sound, and its values.
    bool filled(int slot) const {
        return valid(slot) && filled_[std::size_t(slot - 1)].load(std::memory_order_acquire);
    }
    // The i-th parameter the slot holds: its plug-in index and its value.
    std::size_t parameterCount() const { return parameters_.size(); }
    std::int32_t parameterIndex(std::size_t i) const { return parameters_[i].index; }
    float value(int slot, std::size_t i) const {
        return values_[std::size_t(slot - 1) * parameters_.size() + i].load(
            std::memory_order_relaxed);
    }

  private:
    bool valid(int slot) const { return slot >= 1 && slot <= count_; }
    // Throws InputError with file:line for the first fault; all or nothing.
    std::vector<float> parse(const std::string& path, const std::string& text) const;
    void publish(int slot, const std::vector<float>& values);

    std::string stateFile_;
    std::vector<SlotParameter> parameters_;
    std::int32_t firstProgram_;
    int count_;
    std::unique_ptr<std::atomic<float>[]> values_;
    std::unique_ptr<std::atomic<bool>[]> filled_;
};

// Not the audio thread: the plug-in's settable parameters, and their positions now (see
// Instrument::position) in the order a slot holds them: what a store saves. Throws
// InputError naming the parameters whose values the host does not know.
std::vector<SlotParameter> slotParameters(tools::Instrument& instrument);
std::vector<float> currentValues(const SoundSlots& slots, tools::Instrument& instrument);

} // namespace jackhost
