// The output chain's coefficients at the host rate: DC blocker, low all-pass, subsonic
// notch and the limiter's release; the output level; and the decimator's coefficient
// arrays.
#include "engine/ControlMath.h"
#include "engine/OutputStage.h"

#include <cmath>

namespace tarvex {

#if defined(__aarch64__)
const double Decimator::a[kDecimatorOrder] = {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12};
const double Decimator::b[kDecimatorOrder + 1] = {b0, b1, b2, b3,  b4,  b5, b6,
                                                  b7, b8, b9, b10, b11, b12};
#endif

void OutputStage::setSampleRate(double rateHz) {
    // DC blocker: one-pole high-pass with its pole at 24.167 Hz (151.8457 = 2 pi 24.167).
    const double p = std::exp(-151.84573931860908 / rateHz);
    dcA1 = p;
    dcB0 = (p + 1.0) * 0.5;
    dcB1 = (p + 1.0) * -0.5;

    // First-order all-pass, 90 degrees at about 14 Hz: y = c x + x1 - c y1.
    const double t = std::tan(44.00742989148582 / rateHz);
    const double c = (t - 1.0) / (t + 1.0);
    allpassB0 = c;
    allpassB1 = 1.0;
    allpassA1 = -c;

    // Subsonic notch: centre 7.5164 Hz, 4.7 octaves wide (bandwidth form of the
    // cookbook notch; 1.6288958743158715 = 4.7 ln 2 / 2).
    {
        const double w0 = 47.22693404288464 / rateHz;
        const double sn = std::sin(w0);
        const double cs = std::cos(w0);
        const double al = sn * std::sinh(w0 * 1.6288958743158715 / sn);
        const double m = 1.0 / (al + 1.0);
        notchB0 = m;
        notchB2 = m;
        notchA2 = (al - 1.0) * m;
        notchA1 = 2.0 * cs * m;
        notchB1 = -2.0 * cs * m;
    }

    limiterRelease = onePolePole(rateHz, 0.08);
}

void OutputStage::setLevelDb(double volumeDb) {
    // A fixed -4.35 dB (0.6060382005270664) below the control's value.
    levelTarget = std::exp(volumeDb * kDbToNeper) * 0.6060382005270664;
}

} // namespace tarvex
