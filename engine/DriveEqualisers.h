// The resonance equalisers around the drive: a peaking cut at the filter's cutoff
// before the shaper and part of it given back after, so that a strong resonant peak
// does not own the distortion. The drive's control decides how deep they cut and when
// (every fourth sample while they are on); this record designs them and holds their
// coefficients and memories.
#pragma once

#include "engine/FastMath.h"
#include "engine/FilterSections.h"

#include <cmath>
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

    double rate = 176400.0; // oversampled rate, Hz

    void setSampleRate(double oversampledRateHz) { rate = oversampledRateHz; }

    // For equalisers that stay on in this sample: true when they keep their coefficients
    // (one sample of the hold counted off); false, with nothing done, when they were off
    // or the hold is over. The cutoff moves every sample; the sin/cos are only worth it
    // every fourth.
    bool holdsDesign() {
        if (!eqActive || eqHold <= 1) return false;
        eqHold -= 1;
        return true;
    }

    // The equalisers are on in this sample: true when they need new coefficients, as
    // they were off in the last one (their memories are cleared) or four samples have
    // passed since the last design.
    bool redesignDue() {
        if (holdsDesign()) return false;
        if (!eqActive) clearMemories();
        eqHold = 4;
        return true;
    }

    // Peaking sections (Q 0.7) at fcHz (held to 40 Hz..20 kHz): a cut of cutDb before
    // the drive and a boost of boostDb after it.
    void design(double fcHz, double cutDb, double boostDb) {
        constexpr double kTwoPi = 6.283185307179586;
        constexpr double kDbToLog2 = 0.08304820237218406; // 2^(dB x this) = 10^(dB/40)
        const double centreHz = fcHz >= 40.0 ? std::fmin(fcHz, 20000.0) : 40.0;
        const double om = kTwoPi * centreHz / rate;
        const double al = std::sin(om) / 1.4; // Q 0.7
        const double cosOm = std::cos(om);

        // Peaking biquad at om with a = 10^(dB/40), normalised by a0, feedback negated.
        const auto peaking = [al, cosOm](double a, double& b0, double& b1, double& b2, double& a1,
                                         double& a2) {
            const double m = 1.0 / (al / a + 1.0);
            b0 = (1.0 + a * al) * m;
            b1 = -2.0 * cosOm * m;
            b2 = (1.0 - a * al) * m;
            a1 = 2.0 * cosOm * m;
            a2 = (al / a - 1.0) * m;
        };
        peaking(fastExp2(-cutDb * kDbToLog2), preEqB0, preEqB1, preEqB2, preEqA1, preEqA2);
        peaking(fastExp2(boostDb * kDbToLog2), postEqB0, postEqB1, postEqB2, postEqA1, postEqA2);
    }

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
