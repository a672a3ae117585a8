// Small helpers shared by the engine's control-rate code: clamping to [0, 1], decibels
// to an exponent, and the one-pole smoothing coefficients and poles.
//
// One-pole smoothing of time constant T at rate R: y += c (target - y) with
// c = 1 - exp(-1 / (R T)), or y *= p with the pole p = exp(-1 / (R T)). The products
// are formed in the order written here; callers rely on that for identical results.
#pragma once

#include <cmath>

namespace tarvex {

// ln(10) / 20: exp(dB x this) = 10^(dB / 20).
constexpr double kDbToNeper = 0.11512925464970228;

// [0, 1]; a value that is not a number counts as 0.
inline double clampUnit(double x) {
    if (!(x > 0.0)) return 0.0;
    return x > 1.0 ? 1.0 : x;
}

inline double onePoleCoef(double rateHz, double timeS) {
    return 1.0 - std::exp(-1.0 / (rateHz * timeS));
}

inline double onePoleCoefMs(double rateHz, double timeMs) {
    return 1.0 - std::exp(-1.0 / (rateHz * timeMs * 0.001));
}

inline double onePolePole(double rateHz, double timeS) {
    return std::exp(-1.0 / (rateHz * timeS));
}

inline double onePolePoleMs(double rateHz, double timeMs) {
    return std::exp(-1.0 / (rateHz * timeMs * 0.001));
}

} // namespace tarvex
