// The resonance equalisers around the drive: a peaking cut at the filter's cutoff
// before the shaper and part of it given back after, so that a strong resonant peak
// does not own the distortion. The engine designs them (every fourth sample while they
// are on); this record holds their coefficients and memories.
#pragma once

#include "engine/FilterSections.h"

#include <cstdint>

namespace tarvex {

struct DriveEqualisers {
    // Coefficients, divided by a0 with the feedback negated.
    double preEqB0 = 1.0, preEqB1 = 0.0, preEqB2 = 0.0, preEqA1 = 0.0, preEqA2 = 0.0;
    double postEqB0 = 1.0, postEqB1 = 0.0, postEqB2 = 0.0, postEqA1 = 0.0, postEqA2 = 0.0;

    // State: the memories, whether the equalisers ran in the previous sample, and the
    // samples until the next redesign.
    double preEqX1 = 0.0, preEqX2 = 0.0, preEqY1 = 0.0, preEqY2 = 0.0;
    double postEqX1 = 0.0, postEqX2 = 0.0, postEqY1 = 0.0, postEqY2 = 0.0;
    bool eqActive = false;
    std::int32_t eqHold = 0;

    void clearMemories() {
        preEqX1 = preEqX2 = preEqY1 = preEqY2 = 0.0;
        postEqX1 = postEqX2 = postEqY1 = postEqY2 = 0.0;
    }
    // Leaves eqHold: the redesign rhythm does not matter to a cleared voice.
    void clearState() {
        clearMemories();
        eqActive = false;
    }

    double pre(double x) {
        return biquadStep(preEqB0, preEqB1, preEqB2, preEqA1, preEqA2, preEqX1, preEqX2, preEqY1,
                          preEqY2, x);
    }
    double post(double x) {
        return biquadStep(postEqB0, postEqB1, postEqB2, postEqA1, postEqA2, postEqX1, postEqX2,
                          postEqY1, postEqY2, x);
    }
};

} // namespace tarvex
