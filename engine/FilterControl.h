// The ladder's control side, once per output sample: smoothed cutoff and resonance,
// the modulated cutoff with its ceiling, the resonance limit, and the new coefficients.
#pragma once

#include "engine/FastMath.h"
#include "engine/LadderFilter.h"

#include <algorithm>

namespace tarvex {

// What the resonance equalisers of the drive need from this sample's filter setting.
struct LadderTuning {
    double fcHz;
    double kMax; // resonance factor at which the loop would ring on its own
    double k;    // resonance factor in use
};

// The filter's controls: the targets set once per block from the control values, and
// the values the render loop smooths toward them.
struct FilterControl {
    // Settings, from the controls.
    double baseCutoffTarget = 10.0; // log2 Hz
    double envModDepth = 1.0;       // octaves of cutoff at full filter envelope
    double resoTarget = 0.0;        // resonance amount 0..1
    double resoGainTarget = 1.0;    // level compensation after the filter, linear

    // State: the smoothed values.
    double baseCutoff = 10.0;
    double reso = 0.0;
    double resoGain = 1.0;

    // Base cutoff in log2 Hz and the envelope's depth in octaves.
    void setCutoff(double baseLog2, double envModOctaves) {
        baseCutoffTarget = baseLog2;
        envModDepth = envModOctaves;
    }
    // Resonance amount 0..1 and the linear gain that makes up its loss of level.
    void setResonance(double amount, double gain) {
        resoTarget = amount;
        resoGainTarget = gain;
    }

    // A woken voice starts at the targets rather than gliding from stale values.
    void snapToTargets() {
        baseCutoff = baseCutoffTarget;
        reso = resoTarget;
        resoGain = resoGainTarget;
    }
};

// Smooths the controls by smoothCoef, then sets the ladder's coefficients for the
// cutoff moved by the envelopes: filterEnv x envModDepth plus sweepEnv x sweepDepth
// octaves (sweepDepth in octaves per unit of sweepEnv).
[[gnu::always_inline]] inline LadderTuning
updateLadderCoefficients(FilterControl& c, LadderFilter& ladder, double smoothCoef,
                         double filterEnv, double sweepEnv, double sweepDepth) {
    c.baseCutoff += smoothCoef * (c.baseCutoffTarget - c.baseCutoff);
    c.reso += smoothCoef * (c.resoTarget - c.reso);
    c.resoGain += smoothCoef * (c.resoGainTarget - c.resoGain);

    // log2 Hz: base + filter envelope + accent sweep.
    const double x =
        ladderCutoffLog2(c.baseCutoff + filterEnv * c.envModDepth + sweepEnv * sweepDepth);
    const double fcHz = fastExp2InRange(x); // x within 100 Hz..20 kHz in log2, or NaN
    const double kMax = ladderResonanceLimit(x);
    const double k = c.reso * std::min(0.97 * kMax, 17.6);
    ladder.setCutoff(fcHz, k);
    return {fcHz, kMax, k};
}

} // namespace tarvex
