// Frame grid and block planning.
#include "tools/common/Schedule.h"

#include <algorithm>
#include <cmath>

namespace tools {

std::int64_t frameAt(double timeSec, double sampleRate) {
    // Negative times land on frame 0; 0.5 s at 48000 Hz gives frame 24000.
    return std::max<std::int64_t>(0, std::llround(timeSec * sampleRate));
}

std::int64_t framesToRender(double lengthSec, std::int64_t lastEventFrame, double sampleRate,
                            double tailSec) {
    // 2 s with a 0.5 s tail at 48000 Hz gives 120000 frames. A last event at frame 130000 raises
    // that to 130001. A negative tail counts as none, and the result is at least 1.
    return std::max({frameAt(lengthSec + std::max(0.0, tailSec), sampleRate), lastEventFrame + 1,
                     std::int64_t(1)});
}

FrameSchedule toFrames(const Performance& performance, double sampleRate, double tailSec) {
    auto frameOf = [sampleRate](double timeSec) { return frameAt(timeSec, sampleRate); };
    FrameSchedule out;
    std::int64_t lastFrame = -1;
    out.midi.reserve(performance.midi.size());
    for (const TimedMidi& e : performance.midi) {
        out.midi.push_back({frameOf(e.timeSec), e.status, e.data1, e.data2});
        lastFrame = std::max(lastFrame, out.midi.back().frame);
    }
    for (const TimedParam& p : performance.params) {
        out.params.push_back({frameOf(p.timeSec), p.param, p.text, p.where, -1});
        lastFrame = std::max(lastFrame, out.params.back().frame);
    }
    // Rounding keeps the order of sorted times; sorting again only guards callers that
    // built a performance by hand.
    auto byFrame = [](const auto& a, const auto& b) { return a.frame < b.frame; };
    std::stable_sort(out.midi.begin(), out.midi.end(), byFrame);
    std::stable_sort(out.params.begin(), out.params.end(), byFrame);
    out.totalFrames = framesToRender(performance.lengthSec, lastFrame, sampleRate, tailSec);
    return out;
}

void WholeSchedule::fill(std::int64_t untilFrame, FrameSchedule& window) {
    // The indices only move forward, so each event is handed over once; that is why parameters can
    // be moved out rather than copied.
    for (; midi_ < schedule_.midi.size() && schedule_.midi[midi_].frame < untilFrame; ++midi_)
        window.midi.push_back(schedule_.midi[midi_]);
    for (; params_ < schedule_.params.size() && schedule_.params[params_].frame < untilFrame;
         ++params_)
        window.params.push_back(std::move(schedule_.params[params_]));
}

// Limits below 1 are raised to 1: with 0 frames, end would equal the position and next would never
// advance.
BlockPlanner::BlockPlanner(const FrameSchedule& schedule, std::int32_t maxFrames,
                           std::size_t maxEvents)
    : schedule_(schedule), maxFrames_(std::max<std::int32_t>(1, maxFrames)),
      maxEvents_(std::max<std::size_t>(1, maxEvents)) {}

bool BlockPlanner::next(Block& block) {
    if (position_ >= schedule_.totalFrames) return false;
    block.start = position_;
    std::int64_t end = std::min(position_ + maxFrames_, schedule_.totalFrames);

    // Changes due now go with this block; the next one due later cuts it short.
    block.paramBegin = param_;
    // Changes at or before the position, late ones included, are applied before this block. At
    // position 100 with maxFrames 256 and a change due at 150, the block ends at 150.
    while (param_ < schedule_.params.size() && schedule_.params[param_].frame <= position_)
        ++param_;
    block.paramEnd = param_;
    if (param_ < schedule_.params.size()) end = std::min(end, schedule_.params[param_].frame);

    const auto& midi = schedule_.midi;
    block.midiBegin = midi_;
    std::size_t last = midi_;
    while (last < midi.size() && midi[last].frame < end && last - midi_ < maxEvents_)
        ++last;
    // With maxEvents 2 and three events at frame 100, last stops at the third, so end becomes
    // max(101, 100) = 101.
    if (last < midi.size() && last - midi_ == maxEvents_ && midi[last].frame < end)
        end = std::max(position_ + 1, midi[last].frame);
    // Events before `end` that did not fit (all at the block's first frame) wait for the
    // next block, where they land on its first frame, one frame late.
    while (midi_ < last && midi[midi_].frame < end)
        ++midi_;
    block.midiEnd = midi_;

    block.frames = static_cast<std::int32_t>(end - position_);
    position_ = end;
    return true;
}

void BlockPlanner::dropDelivered(FrameSchedule& window) {
    // Ranges handed out before this call no longer index the window, and counting restarts from
    // its front.
    window.midi.erase(window.midi.begin(), window.midi.begin() + std::ptrdiff_t(midi_));
    window.params.erase(window.params.begin(), window.params.begin() + std::ptrdiff_t(param_));
    midi_ = 0;
    param_ = 0;
}

StreamPlanner::StreamPlanner(EventSource& source, std::int64_t totalFrames, std::int32_t maxFrames,
                             std::size_t maxEvents)
    : source_(source), maxFrames_(std::max<std::int32_t>(1, maxFrames)),
      planner_(window_, maxFrames_, maxEvents) {
    window_.totalFrames = totalFrames;
}

bool StreamPlanner::next(Block& block) {
    // Dropping comes first and invalidates the previous block's ranges; then the source tops up
    // the window to the frames this block can cover.
    planner_.dropDelivered(window_);
    source_.fill(planner_.position() + maxFrames_, window_);
    return planner_.next(block);
}

} // namespace tools
