// How steps become MIDI notes, a step at a time, so that a pattern of any length can be
// played without being held whole. The one implementation of the rules in tools/PATTERNS.md:
// a plain note ends after its gate; a tied note lasts over its ties; a sliding note is still
// held when the next note starts, so that the instrument glides into it, and is released a
// fifth of a step later; a slide into the same pitch joins the two notes, as a tie does.
#pragma once

#include "tools/common/Pattern.h"
#include "tools/common/TimedEvent.h"

#include <deque>
#include <string>

namespace tools {

class NotePlacer {
  public:
    explicit NotePlacer(std::string name) : name_(std::move(name)) {}

    // Plays `step` from nowSec() on, and moves nowSec() past it. Throws InputError for a
    // tie with no note before it.
    void add(const PatternStep& step);
    // The pattern ends at nowSec(): a note still sounding is released.
    void finish();

    // Where the next step starts: the steps' lengths added up one by one, in order.
    double nowSec() const { return nowSec_; }
    // No event placed from now on is earlier than this.
    double settledSec() const;

    // Events placed so far and not taken yet, in time order; equal times in the order
    // placed, a note's on before its off and notes in the order they start. The front ones
    // are final once they are earlier than settledSec().
    std::deque<TimedMidi>& placed() { return placed_; }

  private:
    void place(double timeSec, std::uint8_t status, std::uint8_t velocity);
    // Releases the sounding note; `next` is the step that ends it, null at the end or after
    // a rest.
    void release(const PatternStep* next);

    std::string name_;
    double nowSec_ = 0.0;
    std::deque<TimedMidi> placed_;

    // The note sounding, if any, and the last step it lasts over.
    bool sounding_ = false;
    std::uint8_t note_ = 0;
    bool slide_ = false;
    double lastStartSec_ = 0.0;
    double lastLengthSec_ = 0.0;
    double lastGate_ = 0.0;
};

} // namespace tools
