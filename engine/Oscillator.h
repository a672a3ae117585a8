// Oscillator, pitch and slide: per output sample the pitch glides toward its target and
// picks its band-limited level; per oversampled sample the wavetables are read with
// linear interpolation and passed through the inverting coupling high-pass.
#pragma once

#include "engine/ControlMath.h"
#include "engine/CouplingHighPass.h"
#include "engine/FastMath.h"
#include "engine/WaveTables.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tarvex {

// The pitch the phase increment was last computed for, within one render call: while
// a note holds its pitch the increment and level need no recomputing.
struct PitchMemo {
    double pitch = std::numeric_limits<double>::quiet_NaN();
    double offset = std::numeric_limits<double>::quiet_NaN();
};

struct Oscillator {
    // Targets and their smoothing coefficients, per output sample. The note handling
    // sets targetPitch (and pitch for a fresh note), the controls the rest.
    double targetPitch = 60.0;      // note number
    double slideCoef = 0.1;         // a fifth of the Slide Time
    double pitchOffsetTarget = 0.0; // semitones
    double waveTarget = 0.0;        // 0 saw, 1 square
    double waveCoef = 0.01;         // 3 ms
    double rateHz = 44100.0;        // host rate of the coefficients

    // State. (pitch and pitchOffset are kept apart: stored side by side, their two
    // glides get packed into vector operations that cost more than they save.)
    double pitch = 60.0; // note number
    double phase = 0.0;  // table samples, [0, 2048)
    double phaseIncrement = 0.0;
    std::int32_t mipLevel = 0;
    double pitchOffset = 0.0; // semitones
    double waveMix = 0.0;     // 0 saw, 1 square

    // The slide's coefficient needs setting again after this (setSlideMs).
    void setSampleRate(double hostRateHz) {
        rateHz = hostRateHz;
        waveCoef = onePoleCoef(hostRateHz, 0.003);
    }
    // Time constant of the slide in ms.
    void setSlideMs(double slideMs) { slideCoef = onePoleCoefMs(rateHz, slideMs); }
    // Tuning in semitones (-24..24) and the waveform (false saw, true square).
    void setTune(double semitones) { pitchOffsetTarget = semitones; }
    void setSquare(bool square) { waveTarget = square ? 1.0 : 0.0; }

    // A woken voice starts at the phase origin with the tuning and waveform where the
    // controls put them, not gliding from stale values; the pitch is left alone.
    void clearState() {
        phase = 0.0;
        pitchOffset = pitchOffsetTarget;
        waveMix = waveTarget;
    }

    // Once per output sample: slide, tuning (smoothed with smoothCoef), frequency, phase
    // increment, table level and waveform cross-fade.
    void updatePitch(PitchMemo& memo, double smoothCoef, double oversampledRate) {
        // Exponential glide in note numbers (log frequency); a no-op once on target.
        pitch += slideCoef * (targetPitch - pitch);
        pitchOffset += smoothCoef * (pitchOffsetTarget - pitchOffset);
        if (pitch != memo.pitch || pitchOffset != memo.offset) {
            memo.pitch = pitch;
            memo.offset = pitchOffset;

            const double octavesFromA4 = (pitch + pitchOffset - 69.0) * 0.08333333333333333;
            const double freqHz = 440.0 * fastExp2(octavesFromA4);
            const double tableRate =
                freqHz < 5.0 ? 5.0 * kWaveCycle : std::min(freqHz, 18000.0) * kWaveCycle;
            phaseIncrement = tableRate / oversampledRate;

            // Level floor(log2(increment)) + 2, clamped to 0..11: every harmonic the level
            // holds stays below a quarter of the oversampled rate.
            const int n = binaryExponent(phaseIncrement);
            mipLevel = std::min(std::max(n, -2), 9) + 2;
        }

        const double m = waveMix + waveCoef * (waveTarget - waveMix);
        waveMix = std::fabs(m - waveTarget) < 0.0001 ? waveTarget : m;
    }
};

// The oscillator's hot state and the coupling high-pass, held in locals for the four
// oversampled passes of one output sample and written back afterwards.
struct OscillatorPass {
    const float* saw; // level in use of each set
    const float* square;
    double waveMix;
    double phase;
    double phaseIncrement;
    CouplingHighPass coupling;
    // Outside a cross-fade one set is read, as offset + read x gain: the saw as
    // -0 + read x (1 - mix), the square as 0 + read x (mix x 0.5). -0 is the sum's
    // identity, and halving is exact on either side of a rounding, so each gives the bits
    // of its own formula below, with no branch between the two waveforms.
    const float* single;
    double singleOffset;
    double singleGain;
    bool crossFade;

    OscillatorPass(const Oscillator& osc, const CouplingHighPass& highPass,
                   const WaveTableSet& tables)
        : saw(tables.saw(osc.mipLevel)), square(tables.square(osc.mipLevel)), waveMix(osc.waveMix),
          phase(osc.phase), phaseIncrement(osc.phaseIncrement), coupling(highPass) {
        const bool sawAlone = waveMix <= 0.0;
        crossFade = !sawAlone && !(waveMix >= 1.0);
        single = sawAlone ? saw : square;
        singleOffset = sawAlone ? -0.0 : 0.0;
        singleGain = sawAlone ? 1.0 - waveMix : waveMix * 0.5;
    }

    void storeTo(Oscillator& osc, CouplingHighPass& highPass) const {
        osc.phase = phase;
        highPass.couplingX1 = coupling.couplingX1;
        highPass.couplingY1 = coupling.couplingY1;
    }

    // The second set is read only while the cross-fade is under way; the square enters
    // at half amplitude.
    static double crossFadeRead(const float* saw, const float* square, double waveMix, int i,
                                double fr) {
        double s = 0.0;
        if (waveMix < 1.0) s = (fr * saw[i + 1] + saw[i] * (1.0 - fr)) * (1.0 - waveMix);
        if (waveMix > 0.0) s += (fr * square[i + 1] + square[i] * (1.0 - fr)) * waveMix * 0.5;
        return s;
    }
    // A cross-fade lasts a few milliseconds after the waveform changes. On 32-bit ARM
    // its reads and weights inline crowd the passes' registers (measured with the drive
    // off: 57 more instructions a sample, 65 with Fuzz), so there it is a call;
    // elsewhere the call costs more than it saves (AArch64 +11 and +17, x86_64 +14 and
    // +15).
    [[gnu::noinline]] static double crossFadeReadApart(const float* saw, const float* square,
                                                       double waveMix, int i, double fr) {
        return crossFadeRead(saw, square, waveMix, i, fr);
    }
#if defined(__arm__)
    static constexpr bool kCrossFadeApart = true;
#else
    static constexpr bool kCrossFadeApart = false;
#endif

    // One oversampled sample: the coupling high-pass output, the filter's input.
    double step() {
        while (phase >= kWaveCycle)
            phase -= kWaveCycle;
        const int i = static_cast<int>(phase);
        const double fr = phase - i;
        double s;
        if (!crossFade) [[likely]]
            s = singleOffset + (fr * single[i + 1] + single[i] * (1.0 - fr)) * singleGain;
        else if constexpr (kCrossFadeApart)
            s = crossFadeReadApart(saw, square, waveMix, i, fr);
        else
            s = crossFadeRead(saw, square, waveMix, i, fr);
        phase = phase + phaseIncrement;
        return coupling.process(s);
    }
};

} // namespace tarvex
