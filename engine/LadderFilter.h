// Four-stage diode-ladder low-pass, zero-delay feedback with trapezoidal integrators,
// a saturating input solved by one Newton step, and a 90 Hz high-pass in the feedback.
// Coefficients (written once per output sample) are kept apart from the states.
//
// Shape: setSampleRate once per rate, setCutoff once per output sample, process per
// oversampled sample, clearState to silence it.
#pragma once

#include "engine/FastMath.h"

#include <cmath>

namespace tarvex {

struct LadderFilter {
    // Per-output-sample coefficients.
    double g = 0.0;
    double twoG = 0.0;
    double div4 = 1.0;
    double div3 = 1.0;
    double div2 = 1.0;
    double div1 = 1.0;
    double gain1 = 0.0;
    double gain2 = 0.0;
    double gain3 = 0.0;
    double gain4 = 0.0;
    double loopGain = 0.0;
    double feedback = 0.0;
    double loopNorm = 1.0;
    double outputGain = 1.0;
    // Integrator states, input stage first, and the feedback high-pass memory.
    double state1 = 0.0;
    double state2 = 0.0;
    double state3 = 0.0;
    double state4 = 0.0;
    double feedbackLowpass = 0.0;
    // Rate constants (sample-rate setup).
    double prewarp = 0.0; // pi / rate: the cutoff's prewarp per Hz
    double feedbackNorm = 1.0;
    double feedbackCoef = 0.0;

    // The oversampled rate in Hz: the prewarp and the feedback high-pass.
    void setSampleRate(double oversampledRateHz);
    // Cutoff fcHz (100 Hz..20 kHz) and resonance factor k (0 up to ladderResonanceLimit).
    void setCutoff(double fcHz, double k);
    // Stage coefficients from the integrator gain g and the resonance factor k.
    void updateCoefficients(double gNew, double k);
    // One oversampled sample; the caller scales the result by the resonance gain.
    double process(double x);
    void clearState();
};

// ---- Cutoff and resonance shaping (once per output sample) ----

constexpr double kLadderCeilingLog2 = 13.288139206719691; // about 10 kHz
constexpr double kLadderMinLog2 = 6.643856189774724;      // 100 Hz
constexpr double kLadderMaxLog2 = 14.287712379549449;     // 20 kHz

// Modulated cutoff in log2 Hz after the soft ceiling and the 100 Hz..20 kHz clamp.
// Above about 10 kHz the cutoff bends over (0.485 octaves of headroom through softSat)
// so that deep modulation does not slam into the clamp.
inline double ladderCutoffLog2(double x) {
    if (x > kLadderCeilingLog2)
        x = kLadderCeilingLog2 + 0.485 * softSat((x - kLadderCeilingLog2) / 0.485);
    if (x < kLadderMinLog2) x = kLadderMinLog2;
    if (x > kLadderMaxLog2) x = kLadderMaxLog2;
    return x;
}

// Highest usable resonance factor at cutoff xLog2: kMax = 17 (1 + q), q a quadratic in
// the octaves t above 1 kHz, through 2^(.): the loop stays stable up to 0.97 kMax. Over
// the cutoff range 100 Hz..20 kHz (t from -3.3 to +4.3) kMax falls from 41.6 at 100 Hz
// through 19.2 at 1 kHz to 17.1 at 20 kHz. xLog2 is a cutoff as ladderCutoffLog2 gives
// it (within that range, or NaN), which keeps the exponent within -7.4..0.6.
inline double ladderResonanceLimit(double xLog2) {
    const double t = xLog2 - 9.965784284662087;
    const double q = fastExp2InRange((0.003735 * t - 1.027021) * t - 2.921318);
    return 17.0 * (1.0 + q);
}

// The tangent series' coefficients 1/3, 2/15 and 17/315, then the cutoff's limits in Hz.
// On AArch64 an array defined out of line (engine/LadderFilter.cpp), as Exp2Series is:
// as constants of their own each is built every sample in an integer register by two
// or three instructions and moved across, where through the array's address they load
// in pairs.
struct TangentSeries {
#if defined(__aarch64__)
    static const double c[5];
#else
    static constexpr double c[5] = {0.3333333333333333, 0.13333333333333333, 0.05396825396825397,
                                    100.0, 20000.0};
#endif
};

// Trapezoidal integrator gain g = tan(t0), t0 = pi fc / sqrt 2 / rate (fc limited to
// 100 Hz..20 kHz), by the tangent series t0 (1 + t0^2/3 + 2 t0^4/15 + 17 t0^6/315):
// t0 stays below 0.26 at 4x oversampling of 44.1 kHz, where the series is good to 1e-6.
inline double ladderIntegratorGain(double prewarp, double fcHz) {
    const double* c = TangentSeries::c;
    const double fc = fcHz < c[3] ? c[3] : (fcHz > c[4] ? c[4] : fcHz);
    const double t0 = prewarp * fc * 0.7071067811865476;
    const double s = t0 * t0;
    return t0 * (1.0 + s * (c[0] + s * (c[1] + s * c[2])));
}

inline void LadderFilter::setSampleRate(double oversampledRateHz) {
    // Feedback high-pass at 90 Hz (trapezoidal one-pole).
    prewarp = 3.141592653589793 / oversampledRateHz;
    const double gF = std::tan(prewarp * 90.0);
    feedbackNorm = 1.0 / (gF + 1.0);
    feedbackCoef = gF * feedbackNorm;
}

// ---- Inline stage code ----
// Forced inline: left to itself the compiler calls these from the render loop, which
// sends the filter's states through memory on every oversampled sample.

// Forward elimination of the four coupled stage equations (output stage first); the
// input stage couples twice as strongly, hence twoG there.
[[gnu::always_inline]] inline void LadderFilter::updateCoefficients(double gNew, double k) {
    feedback = k * feedbackNorm;
    outputGain = 1.0 + k * 0.058823529411764705; // 1 + k/17
    g = gNew;
    twoG = 2.0 * g;
    const double d = 1.0 + twoG;
    div4 = 1.0 / d;
    gain4 = g * div4;
    div3 = 1.0 / (d - gain4 * g);
    gain3 = g * div3;
    div2 = 1.0 / (d - gain3 * g);
    gain2 = g * div2;
    div1 = 1.0 / (d - gain2 * twoG);
    gain1 = twoG * div1;
    loopGain = gain4 * gain3 * gain2 * feedback * gain1;
    loopNorm = 1.0 / (loopGain + 1.0);
}

[[gnu::always_inline]] inline void LadderFilter::setCutoff(double fcHz, double k) {
    updateCoefficients(ladderIntegratorGain(prewarp, fcHz), k);
}

[[gnu::always_inline]] inline double LadderFilter::process(double x) {
    // Contributions of the old states alone, output end first.
    const double w4 = div4 * state4;
    const double w3 = (state3 + g * w4) * div3;
    const double w2 = (state2 + g * w3) * div2;
    const double w1 = (state1 + twoG * w2) * div1;
    const double est = w4 + (w3 + (w2 + w1 * gain2) * gain3) * gain4;

    // Feedback through the 90 Hz high-pass (output minus its low-passed copy).
    const double u = x - (est - feedbackLowpass) * feedback;

    // Solve y + 2.5 loopGain softSat(0.4 y) = u: linear guess, then one Newton step
    // (softSat' is about 1 - softSat^2 near the operating point).
    // softSat(0.4 y) as softSatOfTwice(0.8 y): 0.8 is exactly twice 0.4, so 0.8 y is
    // 2 (0.4 y) to the bit wherever 0.4 y is a normal number; only for |y| below 6e-308
    // may they part, in the last place of a value far below what the output can show.
    const double y0 = loopNorm * u;
    const double s0 = softSatOfTwice(0.8 * y0);
    const double y1 = y0 - (y0 + s0 * loopGain * 2.5 - u) / ((1.0 - s0 * s0) * loopGain + 1.0);
    const double e = 2.5 * softSatOfTwice(0.8 * y1);

    // Back substitution, input end first.
    const double o1 = w1 + e * gain1;
    const double o2 = w2 + o1 * gain2;
    const double o3 = w3 + o2 * gain3;
    const double o4 = w4 + o3 * gain4;

    state1 = 2.0 * o1 - state1;
    state2 = 2.0 * o2 - state2;
    state3 = 2.0 * o3 - state3;
    state4 = 2.0 * o4 - state4;
    feedbackLowpass += 2.0 * feedbackCoef * (o4 - feedbackLowpass);
    return 2.0 * outputGain * o4;
}

inline void LadderFilter::clearState() {
    state1 = 0.0;
    state2 = 0.0;
    state3 = 0.0;
    state4 = 0.0;
    feedbackLowpass = 0.0;
}

} // namespace tarvex
