// Streaming a pattern through the walk and the note placer.
#include "tools/common/PatternStream.h"

#include <algorithm>

namespace tools {

// Frame 0 is only a placeholder: PatternStream::fill sets each change's frame when the walk
// reaches its set line, and copies the same entry again in every pass of the file.
std::vector<FrameParam> patternChanges(const WrittenPattern& pattern, const std::string& name) {
    std::vector<FrameParam> changes;
    changes.reserve(pattern.sets.size());
    for (const PatternSet& set : pattern.sets)
        changes.push_back({0, set.param, set.text, name + ":" + std::to_string(set.line), -1});
    return changes;
}

// Walks the whole pattern through a NotePlacer and keeps only the latest time of any event. Each
// step's placed messages are read and then cleared, so they never pile up. A set line counts as an
// event at the placer's current time.
std::int64_t patternFrames(const WrittenPattern& pattern, const std::string& name,
                           double sampleRate, double tailSec) {
    PatternWalk walk(pattern);
    NotePlacer placer(name);
    double lastEventSec = -1.0;
    for (PatternWalk::Item item = walk.next(); item != PatternWalk::Item::End; item = walk.next()) {
        if (item == PatternWalk::Item::Set) {
            lastEventSec = std::max(lastEventSec, placer.nowSec());
            continue;
        }
        placer.add(walk.step());
        for (const TimedMidi& m : placer.placed())
            lastEventSec = std::max(lastEventSec, m.timeSec);
        placer.placed().clear();
    }
    // Messages that finish places after the last step count too.
    placer.finish();
    for (const TimedMidi& m : placer.placed())
        lastEventSec = std::max(lastEventSec, m.timeSec);
    // -1 tells framesToRender that there is no event, so the length and tail alone decide.
    const std::int64_t lastFrame = lastEventSec < 0.0 ? -1 : frameAt(lastEventSec, sampleRate);
    return framesToRender(placer.nowSec(), lastFrame, sampleRate, tailSec);
}

PatternStream::PatternStream(const WrittenPattern& pattern, const std::string& name,
                             double sampleRate, std::vector<FrameParam> changes)
    : walk_(pattern), placer_(name), sampleRate_(sampleRate), changes_(std::move(changes)) {}

void PatternStream::fill(std::int64_t untilFrame, FrameSchedule& window) {
    // Walk on until nothing still to come can fall before the window's end.
    while (!ended_ && frameAt(placer_.settledSec(), sampleRate_) < untilFrame) {
        switch (walk_.next()) {
        case PatternWalk::Item::Step:
            placer_.add(walk_.step());
            break;
        case PatternWalk::Item::Set:
            // The change takes the placer's current time and waits in reached_ until a window
            // reaches its frame, so a later call can hand it over.
            reached_.emplace_back(placer_.nowSec(), walk_.setIndex());
            break;
        case PatternWalk::Item::End:
            placer_.finish();
            ended_ = true;
            break;
        }
    }
    // Messages are handed over only below untilFrame; the rest stay queued in the placer's order
    // for the next call.
    std::deque<TimedMidi>& placed = placer_.placed();
    while (!placed.empty()) {
        const TimedMidi& m = placed.front();
        const std::int64_t frame = frameAt(m.timeSec, sampleRate_);
        if (frame >= untilFrame) break;
        window.midi.push_back({frame, m.status, m.data1, m.data2});
        placed.pop_front();
    }
    while (!reached_.empty()) {
        const std::int64_t frame = frameAt(reached_.front().first, sampleRate_);
        if (frame >= untilFrame) break;
        // A copy of the checked change, with the placeholder frame replaced by the frame reached.
        window.params.push_back(changes_[reached_.front().second]);
        window.params.back().frame = frame;
        reached_.pop_front();
    }
}

} // namespace tools
