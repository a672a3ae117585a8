// Shared helpers of the engine tests: sine measurement by least squares, a pitch
// estimate, raw byte snapshots of the engine, and rendering into vectors.
#pragma once

#include "engine/SynthEngine.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace enginetest {

constexpr double kPi = 3.141592653589793;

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

// The engine's bytes, to show that an operation changed nothing at all.
inline std::vector<unsigned char> bytesOf(const tarvex::SynthEngine& e) {
    std::vector<unsigned char> bytes(sizeof(tarvex::SynthEngine));
    std::memcpy(bytes.data(), static_cast<const void*>(&e), sizeof(tarvex::SynthEngine));
    return bytes;
}

inline std::vector<float> renderMono(tarvex::SynthEngine& e, int count) {
    std::vector<float> out(static_cast<std::size_t>(count));
    e.render(out.data(), nullptr, count);
    return out;
}

// Every held key released: the voice falls away through its release.
inline void releaseAllKeys(tarvex::SynthEngine& e) {
    e.allNotesOff();
}

// A legato note-on as note handling performs it: only the target moves.
inline void slideTo(tarvex::SynthEngine& e, int note) {
    e.osc.targetPitch = note;
    e.voice.sliding = true;
    e.voice.slideSamples = 0;
}

inline std::unique_ptr<tarvex::SynthEngine> makeEngine() {
    return std::make_unique<tarvex::SynthEngine>();
}

} // namespace enginetest
