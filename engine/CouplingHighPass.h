// The coupling high-pass between oscillator and filter: an inverting one-pole high-pass
// whose corner (70 to 400 Hz) follows the resonance, redesigned only when the corner
// moves by more than half a hertz.
#pragma once

#include <cmath>

namespace tarvex {

struct CouplingHighPass {
    // Coefficients at the oversampled rate (feedback negated) and the corner they were
    // made for; -1 means none yet, so the next design always runs.
    double couplingB0 = 1.0, couplingB1 = 0.0, couplingA1 = 0.0;
    double lastCouplingHz = -1.0;

    // State: the previous input, negated, and the previous output.
    double couplingX1 = 0.0, couplingY1 = 0.0;

    // Pole p = exp(-2 pi fc / rate); b0 = (1 + p) / 2, b1 = -(1 + p) / 2, a1 = p.
    void design(double cornerHz, double oversampledRateHz) {
        if (std::fabs(cornerHz - lastCouplingHz) > 0.5) {
            const double p = std::exp(cornerHz * -6.283185307179586 / oversampledRateHz);
            couplingA1 = p;
            couplingB0 = (p + 1.0) * 0.5;
            couplingB1 = (p + 1.0) * -0.5;
            lastCouplingHz = cornerHz;
        }
    }
    // A new rate needs a new design whatever the corner.
    void invalidate() { lastCouplingHz = -1.0; }
    void clearState() { couplingX1 = couplingY1 = 0.0; }

    // y = -(1 + p)/2 (s - s1) + p y1: the high-passed oscillator, inverted.
    double process(double s) {
        const double y = couplingB1 * couplingX1 - couplingB0 * s + couplingA1 * couplingY1;
        couplingX1 = -s;
        couplingY1 = y;
        return y;
    }
};

} // namespace tarvex
