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
    const tools::Performance performance = tools::schedulePattern(timed, name);

    LoopPattern out;
    out.name = name;
    out.length = performance.lengthSec;
    for (const tools::TimedParam& p : performance.params) {
        const ResolvedParam resolved = resolve(p.param, p.text, p.where);
        LoopEvent e;
        e.pos = p.timeSec;
        e.kind = LoopEvent::Kind::Param;
        e.param = resolved.index;
        e.value = resolved.value;
        out.events.push_back(e);
    }
    for (const tools::TimedMidi& m : performance.midi) {
        LoopEvent e;
        e.pos = m.timeSec;
        e.status = m.status;
        e.data1 = m.data1;
        e.data2 = m.data2;
        out.events.push_back(e);
    }
    std::stable_sort(out.events.begin(), out.events.end(),
                     [](const LoopEvent& a, const LoopEvent& b) { return a.pos < b.pos; });

    // A bar ends where the steps so far add up to a whole number of bars; steps per bar may
    // change within a pattern, so count in bars, not in steps.
    double startPos = 0.0;
    double barsSoFar = 0.0;
    out.bars.push_back(0.0);
    for (std::size_t i = 0; i + 1 < timed.steps.size(); ++i) {
        startPos += timed.steps[i].lengthSec;
        barsSoFar += 1.0 / timed.steps[i].stepsPerBar;
        if (std::fabs(barsSoFar - std::round(barsSoFar)) < 1e-9) out.bars.push_back(startPos);
    }
    return out;
}

} // namespace jackhost
