// Signal measures shared by the engine tests: a sine's amplitude by least squares, a
// single DFT bin, and a pitch estimate. Nothing here needs the engine.
#pragma once

#include <cmath>
#include <vector>

namespace enginetest {

constexpr double kPi = 3.141592653589793;
// The rates most engine tests run at: a common host rate and the oversampled rate of
// the passes behind it.
constexpr double kHostRate = 44100.0;
constexpr double kOversampledRate = 4.0 * kHostRate;

// Amplitude of the component at freqHz in signal[first..], by a least-squares fit of a
// sine and a cosine (exact for any window length, unlike an RMS).
inline double sineAmplitude(const std::vector<double>& signal, double freqHz, double rateHz,
                            std::size_t first = 0) {
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (std::size_t n = first; n < signal.size(); ++n) {
        const double ph = 2.0 * kPi * freqHz * static_cast<double>(n) / rateHz;
        const double s = std::sin(ph), c = std::cos(ph);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += signal[n] * s;
        yc += signal[n] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det;
    const double b = (yc * ss - ys * sc) / det;
    return std::hypot(a, b);
}

inline double toDb(double gain) {
    return 20.0 * std::log10(gain);
}

// Magnitude of the DFT of signal at freqHz (Goertzel, any frequency).
inline double dftMagnitude(const std::vector<float>& signal, double freqHz, double rateHz) {
    const double w = 2.0 * kPi * freqHz / rateHz;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (float x : signal) {
        const double s0 = x + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt(s1 * s1 + s2 * s2 - coeff * s1 * s2);
}

// Frequency of the strongest spectral peak between loHz and hiHz, on a 0.25 Hz grid
// refined by a parabola through the three best bins.
inline double strongestFrequency(const std::vector<float>& signal, double rateHz, double loHz,
                                 double hiHz) {
    const double step = 0.25;
    double bestF = loHz, best = -1, prev = 0, next = 0;
    for (double f = loHz; f <= hiHz; f += step) {
        const double m = dftMagnitude(signal, f, rateHz);
        if (m > best) {
            best = m;
            bestF = f;
        }
    }
    prev = dftMagnitude(signal, bestF - step, rateHz);
    next = dftMagnitude(signal, bestF + step, rateHz);
    const double denom = prev - 2 * best + next;
    const double offset = denom != 0 ? 0.5 * (prev - next) / denom : 0.0;
    return bestF + offset * step;
}

} // namespace enginetest
