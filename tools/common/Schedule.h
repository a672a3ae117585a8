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

// The frame nearest to a time, never before the first.
std::int64_t frameAt(double timeSec, double sampleRate);

// Frames to render: the performance's length and `tailSec` of sound after it for the release
// to ring out, and never less than one frame past the last event (-1: none).
std::int64_t framesToRender(double lengthSec, std::int64_t lastEventFrame, double sampleRate,
                            double tailSec);

// Rounds every time to the nearest frame at `sampleRate` and adds `tailSec` of sound after
// the performance's end for the release to ring out.
FrameSchedule toFrames(const Performance& performance, double sampleRate, double tailSec);

// Where a render draws its events from as it advances, so that a score need not be held
// whole: a window at a time.
class EventSource {
  public:
    virtual ~EventSource() = default;
    // Appends to `window` every event not handed over yet whose frame is below `untilFrame`,
    // in frame order (equal frames in the schedule's order).
    virtual void fill(std::int64_t untilFrame, FrameSchedule& window) = 0;
};

// A schedule held whole, handed over a window at a time.
class WholeSchedule : public EventSource {
  public:
    explicit WholeSchedule(FrameSchedule schedule) : schedule_(std::move(schedule)) {}
    void fill(std::int64_t untilFrame, FrameSchedule& window) override;

  private:
    FrameSchedule schedule_;
    std::size_t midi_ = 0, params_ = 0;
};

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
//
// The schedule may be a window that grows as the render advances: the blocks come out the
// same as from the whole schedule as long as, before each block, the window holds every
// event due before position() + maxFrames.
class BlockPlanner {
  public:
    BlockPlanner(const FrameSchedule& schedule, std::int32_t maxFrames, std::size_t maxEvents);

    // The next block, or false when the schedule is done.
    bool next(Block& block);

    // The first frame of the next block.
    std::int64_t position() const { return position_; }
    // Removes the events delivered so far from the front of `window`, the schedule this
    // planner reads: a window filled as the render advances stays small.
    void dropDelivered(FrameSchedule& window);

  private:
    const FrameSchedule& schedule_;
    std::int32_t maxFrames_;
    std::size_t maxEvents_;
    std::int64_t position_ = 0;
    std::size_t midi_ = 0;
    std::size_t param_ = 0;
};

// Blocks planned over events drawn from a source only as far as the next block needs them,
// and dropped once delivered: the same blocks as a BlockPlanner over the whole schedule.
class StreamPlanner {
  public:
    StreamPlanner(EventSource& source, std::int64_t totalFrames, std::int32_t maxFrames,
                  std::size_t maxEvents);
    StreamPlanner(const StreamPlanner&) = delete;
    StreamPlanner& operator=(const StreamPlanner&) = delete;

    // The next block, whose ranges index window(), or false when the schedule is done.
    bool next(Block& block);
    const FrameSchedule& window() const { return window_; }

  private:
    EventSource& source_;
    std::int32_t maxFrames_;
    FrameSchedule window_;
    BlockPlanner planner_; // reads window_
};

} // namespace tools
