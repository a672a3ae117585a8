// A written pattern played into a render as it advances: the steps, set changes and MIDI
// events come out in order a window at a time, so that memory follows the file's size,
// not what its repeats expand to.
#pragma once

#include "tools/common/NotePlacer.h"
#include "tools/common/Pattern.h"
#include "tools/common/Schedule.h"

#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace tools {

// The pattern's set lines as parameter changes, once each in the order written, where
// "file:line"; SoundSettings::prepare checks them and resolves their parameters.
std::vector<FrameParam> patternChanges(const WrittenPattern& pattern, const std::string& name);

// The frames a render of the pattern takes, as toFrames gives them for the pattern written
// out: its steps are added up one by one, which takes a walk through all of them (but holds
// none).
std::int64_t patternFrames(const WrittenPattern& pattern, const std::string& name,
                           double sampleRate, double tailSec);

class PatternStream : public EventSource {
  public:
    // `changes` are patternChanges(pattern, name), checked; the pattern must outlive this.
    PatternStream(const WrittenPattern& pattern, const std::string& name, double sampleRate,
                  std::vector<FrameParam> changes);

    void fill(std::int64_t untilFrame, FrameSchedule& window) override;

  private:
    PatternWalk walk_;
    NotePlacer placer_;
    double sampleRate_;
    std::vector<FrameParam> changes_;
    std::deque<std::pair<double, std::size_t>> reached_; // changes met, not handed over yet
    bool ended_ = false;
};

} // namespace tools
