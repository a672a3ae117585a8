// The bass shelf in the oversampled loop: a first-order low shelf at 150 Hz with a boost
// of 0 to +12 dB, redesigned only when its gain changes.
#pragma once

#include "engine/FilterSections.h"

#include <cmath>

namespace tarvex {

struct BassShelf {
    // Coefficients (feedback negated) and the linear gain they were made for; -1 means
    // none yet, so the next design always runs.
    double shelfB0 = 1.0, shelfB1 = 0.0, shelfA1 = 0.0;
    double lastBassGain = -1.0;

    // State.
    double shelfX1 = 0.0, shelfY1 = 0.0;

    // H(z) = 1 + H (1 + A(z)), H = (v - 1) / 2, with the first-order all-pass
    // A(z) = (c + z^-1) / (1 + c z^-1) at 150 Hz; the boost form of c for v >= 1.
    void design(double v, double oversampledRateHz) {
        if (v == lastBassGain) return;
        const double tn = std::tan(471.23889803846896 / oversampledRateHz); // tan(pi 150 / rate)
        const double cs = v >= 1.0 ? (tn - 1.0) / (tn + 1.0) : (tn - v) / (v + tn);
        lastBassGain = v;
        shelfA1 = -cs;
        const double h = (v - 1.0) * 0.5;
        shelfB0 = h + 1.0 + cs * h;
        shelfB1 = cs + h + cs * h;
    }
    // A new rate needs a new design whatever the gain.
    void invalidate() { lastBassGain = -1.0; }
    void clearState() { shelfX1 = shelfY1 = 0.0; }
};

} // namespace tarvex
