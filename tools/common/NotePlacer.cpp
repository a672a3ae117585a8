// Note placing, and the whole-pattern scheduler built on it.
#include "tools/common/NotePlacer.h"

#include "tools/common/InputError.h"

#include <algorithm>

namespace tools {
namespace {

constexpr double kSlideOverlap = 0.2; // of the next step: well above the 5 ms that
                                      // instruments treat as a sloppy legato
constexpr std::uint8_t kNoteOn = 0x90, kNoteOff = 0x80;

} // namespace

void NotePlacer::add(const PatternStep& step) {
    using Kind = PatternStep::Kind;
    if (sounding_) {
        // The note lasts over its ties, and over a note of its own pitch that it slides
        // into, which carries the slide on from there.
        const bool tie = step.kind == Kind::Tie;
        const bool samePitchSlide = slide_ && step.kind == Kind::Note && step.note == note_;
        if (tie || samePitchSlide) {
            if (samePitchSlide) slide_ = step.slide;
            lastStartSec_ = nowSec_;
            lastLengthSec_ = step.lengthSec;
            lastGate_ = step.gate;
            nowSec_ += step.lengthSec;
            return;
        }
        release(step.kind == Kind::Note ? &step : nullptr);
    }
    if (step.kind == Kind::Tie)
        throw InputError(name_ + ":" + std::to_string(step.line) + ":" +
                         std::to_string(step.column) + ": tie '-' has no note before it to hold");
    if (step.kind == Kind::Note) {
        sounding_ = true;
        note_ = static_cast<std::uint8_t>(step.note);
        slide_ = step.slide;
        lastStartSec_ = nowSec_;
        lastLengthSec_ = step.lengthSec;
        lastGate_ = step.gate;
        place(nowSec_, kNoteOn,
              static_cast<std::uint8_t>(step.accent ? kAccentVelocity : kPlainVelocity));
    }
    nowSec_ += step.lengthSec;
}

void NotePlacer::finish() {
    if (sounding_) release(nullptr);
}

void NotePlacer::release(const PatternStep* next) {
    // nowSec_ is where `next` starts, just after the note's last step.
    double offSec;
    if (slide_ && next != nullptr)
        offSec = nowSec_ + kSlideOverlap * next->lengthSec;
    else if (slide_)
        offSec = nowSec_; // into a rest, or off the end: the whole last step
    else
        offSec = lastStartSec_ + lastGate_ * lastLengthSec_;
    place(offSec, kNoteOff, 0);
    sounding_ = false;
}

double NotePlacer::settledSec() const {
    // A sounding note may still end after its gate in the step before now; anything else
    // placed later starts now or after.
    if (!sounding_) return nowSec_;
    return std::min(nowSec_, lastStartSec_ + lastGate_ * lastLengthSec_);
}

void NotePlacer::place(double timeSec, std::uint8_t status, std::uint8_t velocity) {
    // After every event at the same time or earlier: most land at the back.
    const auto at = std::upper_bound(
        placed_.begin(), placed_.end(), timeSec,
        [](double time, const TimedMidi& placed) { return time < placed.timeSec; });
    placed_.insert(at, TimedMidi{timeSec, status, note_, velocity});
}

Performance schedulePattern(const Pattern& pattern, const std::string& name) {
    const std::vector<PatternStep>& steps = pattern.steps;
    NotePlacer placer(name);
    std::vector<double> startSec(steps.size() + 1, 0.0);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        startSec[i] = placer.nowSec();
        placer.add(steps[i]);
    }
    startSec.back() = placer.nowSec();
    placer.finish();

    Performance out;
    out.midi.assign(placer.placed().begin(), placer.placed().end());
    for (const PatternSet& set : pattern.sets)
        out.params.push_back({startSec[std::min(set.beforeStep, steps.size())], set.param, set.text,
                              name + ":" + std::to_string(set.line)});
    out.lengthSec = startSec.back();
    return out;
}

} // namespace tools
