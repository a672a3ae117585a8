// A performance placed on the frame grid of one sample rate, and the plan of blocks that
// delivers it to an instrument.
#pragma once

#include "tools/common/TimedEvent.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct FrameMidi {
    std::int64_t frame = 0;
    std::uint8_t status = 0, data1 = 0, data2 = 0;
};

struct FrameParam {
    std::int64_t frame = 0;
    std::string param, text, where;
    std::int32_t index = -1; // the parameter once checked against the instrument; -1: by name
};

struct FrameSchedule {
    std::vector<FrameMidi> midi;    // in frame order
    std::vector<FrameParam> params; // in frame order
    std::int64_t totalFrames = 0;   // the performance, its tail, and never less than one
                                    // frame past the last event
};

// Rounds every time to the nearest frame at `sampleRate` and adds `tailSec` of sound after
// the performance's end for the release to ring out.
FrameSchedule toFrames(const Performance& performance, double sampleRate, double tailSec);

// One block: frames [start, start + frames), and the half-open ranges of MIDI events and
// parameter changes that belong to it. Parameter changes are applied before the block.
struct Block {
    std::int64_t start = 0;
    std::int32_t frames = 0;
    std::size_t midiBegin = 0, midiEnd = 0;
    std::size_t paramBegin = 0, paramEnd = 0;
};

// Cuts the schedule into blocks of at most maxFrames. A block also ends where a parameter
// change is due, so that each change takes effect on its own frame, and before a
// (maxEvents + 1)-th event, so that no block carries more events than the instrument's
// queue holds.
class BlockPlanner {
  public:
    BlockPlanner(const FrameSchedule& schedule, std::int32_t maxFrames, std::size_t maxEvents);

    // The next block, or false when the schedule is done.
    bool next(Block& block);

  private:
    const FrameSchedule& schedule_;
    std::int32_t maxFrames_;
    std::size_t maxEvents_;
    std::int64_t position_ = 0;
    std::size_t midi_ = 0;
    std::size_t param_ = 0;
};

} // namespace tools
