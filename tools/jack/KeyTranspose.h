// Keys held on the key channel, turned into the sequencer's transposition: the last key
// pressed of those still down sets it, relative to the base note. With no key down the
// pattern plays at its own pitch, unless the transposition is latched (an option) or held
// (the sustain pedal on that channel). Audio thread; fixed size, no allocation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace jackhost {

class KeyTranspose {
  public:
    KeyTranspose(int baseNote, bool latch) : base_(baseNote), latch_(latch) {}

    void keyDown(int note) {
        keyUp(note);
        if (count_ == held_.size()) keyUp(held_[0]); // the oldest gives way
        held_[count_++] = std::uint8_t(note);
        semitones_ = note - base_;
    }
    void keyUp(int note) {
        for (std::size_t i = 0; i < count_; ++i) {
            if (held_[i] != note) continue;
            for (std::size_t j = i; j + 1 < count_; ++j)
                held_[j] = held_[j + 1];
            --count_;
            break;
        }
        if (count_ > 0)
            semitones_ = held_[count_ - 1] - base_;
        else if (!latch_ && !pedal_)
            semitones_ = 0;
    }
    void pedal(bool down) {
        pedal_ = down;
        if (!down && count_ == 0 && !latch_) semitones_ = 0;
    }
    int semitones() const { return semitones_; }

  private:
    int base_;
    bool latch_;
    bool pedal_ = false;
    int semitones_ = 0;
    std::array<std::uint8_t, 16> held_{};
    std::size_t count_ = 0;
};

} // namespace jackhost
