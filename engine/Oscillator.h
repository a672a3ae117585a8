// Oscillator, pitch and slide: per output sample the pitch glides toward its target and
// picks its band-limited level; per oversampled sample the wavetables are read with
// linear interpolation and passed through the inverting coupling high-pass.
#pragma once

#include "engine/FastMath.h"
#include "engine/SynthEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvex {

// The pitch the phase increment was last computed for, within one render call: while
// a note holds its pitch the increment and level need no recomputing.
struct PitchMemo {
    double pitch = std::numeric_limits<double>::quiet_NaN();
    double offset = std::numeric_limits<double>::quiet_NaN();
};

// Once per output sample: slide, tuning, frequency, phase increment, table level and
// waveform cross-fade.
inline void updatePitch(SynthEngine& e, PitchMemo& memo) {
    // Exponential glide in note numbers (log frequency); a no-op once on target.
    e.pitch += e.slideCoef * (e.targetPitch - e.pitch);
    e.pitchOffset += e.smoothCoef * (e.pitchOffsetTarget - e.pitchOffset);
    if (e.pitch != memo.pitch || e.pitchOffset != memo.offset) {
        memo.pitch = e.pitch;
        memo.offset = e.pitchOffset;

        const double octavesFromA4 = (e.pitch + e.pitchOffset - 69.0) * 0.08333333333333333;
        const double freqHz = 440.0 * fastExp2(octavesFromA4);
        const double tableRate =
            freqHz < 5.0 ? 5.0 * kWaveCycle : std::min(freqHz, 18000.0) * kWaveCycle;
        e.phaseIncrement = tableRate / e.oversampledRate;

        // Level floor(log2(increment)) + 2, clamped to 0..11: every harmonic the level holds
        // stays below a quarter of the oversampled rate.
        const int n = binaryExponent(e.phaseIncrement);
        e.mipLevel = std::min(std::max(n, -2), 9) + 2;
    }

    const double m = e.waveMix + e.waveCoef * (e.waveTarget - e.waveMix);
    e.waveMix = std::fabs(m - e.waveTarget) < 0.0001 ? e.waveTarget : m;
}

// The oscillator's hot state, held in locals for the four oversampled passes of one
// output sample and written back afterwards.
struct OscillatorPass {
    const float* saw; // level in use of each set
    const float* square;
    double waveMix;
    double phase;
    double phaseIncrement;
    double couplingB0, couplingB1, couplingA1;
    double couplingX1, couplingY1;

    explicit OscillatorPass(const SynthEngine& e)
        : saw(e.wavetables->saw(e.mipLevel)), square(e.wavetables->square(e.mipLevel)),
          waveMix(e.waveMix), phase(e.phase), phaseIncrement(e.phaseIncrement),
          couplingB0(e.couplingB0), couplingB1(e.couplingB1), couplingA1(e.couplingA1),
          couplingX1(e.couplingX1), couplingY1(e.couplingY1) {}

    void storeTo(SynthEngine& e) const {
        e.phase = phase;
        e.couplingX1 = couplingX1;
        e.couplingY1 = couplingY1;
    }

    // One oversampled sample: the coupling high-pass output, the filter's input.
    double step() {
        while (phase >= kWaveCycle)
            phase -= kWaveCycle;
        const int i = static_cast<int>(phase);
        const double fr = phase - i;
        double s = 0.0;
        // The second set is read only while the cross-fade is under way; the square
        // enters at half amplitude.
        if (waveMix < 1.0) s = (fr * saw[i + 1] + saw[i] * (1.0 - fr)) * (1.0 - waveMix);
        if (waveMix > 0.0) s += (fr * square[i + 1] + square[i] * (1.0 - fr)) * waveMix * 0.5;
        phase = phase + phaseIncrement;

        // Inverting one-pole high-pass: y = -(1 + p)/2 (s - s1) + p y1.
        const double y = couplingB1 * couplingX1 - couplingB0 * s + couplingA1 * couplingY1;
        couplingX1 = -s;
        couplingY1 = y;
        return y;
    }
};

} // namespace tarvex
