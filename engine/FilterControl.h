// The ladder's control side, once per output sample: smoothed cutoff and resonance,
// the modulated cutoff with its ceiling, the resonance limit, and the new coefficients.
#pragma once

#include "engine/LadderFilter.h"
#include "engine/SynthEngine.h"

#include <algorithm>

namespace tarvex {

// What the resonance equalisers of the drive need from this sample's filter setting.
struct LadderTuning {
    double fcHz;
    double kMax; // resonance factor at which the loop would ring on its own
    double k;    // resonance factor in use
};

[[gnu::always_inline]] inline LadderTuning updateLadderCoefficients(SynthEngine& e) {
    e.baseCutoff += e.smoothCoef * (e.baseCutoffTarget - e.baseCutoff);
    e.reso += e.smoothCoef * (e.resoTarget - e.reso);
    e.resoGain += e.smoothCoef * (e.resoGainTarget - e.resoGain);

    // log2 Hz: base + filter envelope + accent sweep.
    const double x = ladderCutoffLog2(e.baseCutoff + e.envelopes.filterEnv * e.envModDepth +
                                      e.envelopes.sweepEnv * e.envelopes.sweepDepth);
    const double fcHz = fastExp2(x);
    const double kMax = ladderResonanceLimit(x);
    const double k = e.reso * std::min(0.97 * kMax, 17.6);
    e.ladder.updateCoefficients(ladderIntegratorGain(e.ladder.prewarp, fcHz), k);
    return {fcHz, kMax, k};
}

} // namespace tarvex
