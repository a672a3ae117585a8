// Pattern to loop: step lengths for the time base, then the shared scheduler.
#include "tools/jack/LoopPattern.h"

#include <algorithm>
#include <cmath>

namespace jackhost {

LoopPattern makeLoopPattern(const tools::Pattern& pattern, const std::string& name, TimeBase base,
                            double tempoBpm, const ParamResolver& resolve) {
    tools::Pattern timed = pattern;
    for (tools::PatternStep& step : timed.steps) {
        if (base == TimeBase::FixedTempo)
            step.lengthSec = tools::stepSeconds(tempoBpm, step.stepsPerBar);
        else if (base == TimeBase::ClockTicks)
            step.lengthSec = kTicksPerBar / step.stepsPerBar;
    }
    const std::size_t count = timed.steps.size();
    tools::Pattern thrice = timed;
    for (int copy = 1; copy < 3; ++copy) {
        thrice.steps.insert(thrice.steps.end(), timed.steps.begin(), timed.steps.end());
        for (tools::PatternSet set : timed.sets) {
            set.beforeStep += count * std::size_t(copy);
            thrice.sets.push_back(set);
        }
    }
    const tools::Performance performance = tools::schedulePattern(thrice, name);

    // Where the copies start, summed as the scheduler sums them; bar lines on the way.
    LoopPattern out;
    out.name = name;
    double startPos = 0.0, copyStart[3] = {0.0, 0.0, 0.0};
    double barsSoFar = 0.0;
    out.bars.push_back(0.0);
    for (std::size_t i = 0; i < 2 * count; ++i) {
        if (i == count) copyStart[1] = startPos;
        if (i < count) out.steps.push_back(startPos);
        startPos += thrice.steps[i].lengthSec;
        if (i + 1 >= count) continue;
        // A bar ends where the steps so far add up to a whole number of bars; steps per
        // bar may change within a pattern, so count in bars, not in steps.
        barsSoFar += 1.0 / thrice.steps[i].stepsPerBar;
        if (std::fabs(barsSoFar - std::round(barsSoFar)) < 1e-9) out.bars.push_back(startPos);
    }
    copyStart[2] = startPos;
    out.length = copyStart[1];

    auto inLoop = [&](double t, int copy) {
        return t >= copyStart[copy] && t < copyStart[copy + 1];
    };
    std::vector<std::pair<double, LoopEvent>> timedEvents; // parameters before notes at a time
    for (const tools::TimedParam& p : performance.params) {
        const ResolvedParam resolved = resolve(p.param, p.text, p.where);
        LoopEvent e;
        e.kind = LoopEvent::Kind::Param;
        e.param = resolved.index;
        e.value = resolved.value;
        timedEvents.push_back({p.timeSec, e});
    }
    for (const tools::TimedMidi& m : performance.midi) {
        LoopEvent e;
        e.status = m.status;
        e.data1 = m.data1;
        e.data2 = m.data2;
        timedEvents.push_back({m.timeSec, e});
    }
    std::stable_sort(timedEvents.begin(), timedEvents.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto [time, event] : timedEvents) {
        for (int copy = 0; copy < 2; ++copy) {
            if (!inLoop(time, copy)) continue;
            event.pos = time - copyStart[copy];
            (copy == 0 ? out.first : out.again).push_back(event);
        }
    }
    return out;
}

} // namespace jackhost
