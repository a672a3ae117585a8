// Output stage: the order-12 decimation low-pass from the oversampled rate back to the
// host rate, then at the host rate the low all-pass, DC blocker, subsonic notch, output
// level, peak limiter, the guard against non-finite values and the silence detection.
#pragma once

#include "engine/FilterSections.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tarvex {

constexpr int kDecimatorOrder = 12;

// ---- Decimator ----
// Fixed order-12 recursive low-pass in direct form II (a0 = 1). DC gain 1; at 176.4 kHz
// it ripples about 0.1 dB to 19 kHz, is 2.2 dB down at 20 kHz and at least 77 dB down
// from 22.05 kHz. The corner scales with the rate, so the coefficients never change.
struct Decimator {
    static constexpr double a1 = -9.189160465218947, a2 = 40.1775536968705,
                            a3 = -110.11636661771178, a4 = 210.18506612078195,
                            a5 = -293.8474477190324, a6 = 308.16345558359234,
                            a7 = -244.06786780384243, a8 = 144.81877911392738,
                            a9 = -62.7706921517242, a10 = 18.867762095902137,
                            a11 = -3.5327094230551848, a12 = 0.3118318927520315;
    static constexpr double b0 = 0.00013671732099945628, b1 = -0.0005553850126560638,
                            b2 = 0.0013681887636296387, b3 = -0.0022158566490711852,
                            b4 = 0.0028320091007278322, b5 = -0.0029776933151090413,
                            b6 = 0.003028362824351499, b7 = -0.0029776933151090413,
                            b8 = 0.002832009100727833, b9 = -0.002215856649071186,
                            b10 = 0.0013681887636296393, b11 = -0.0005553850126560638,
                            b12 = 0.00013671732099945636;

    // The same values as arrays, which the recursion and numerator read: a[k] = a(k+1),
    // b[k] = b(k). On AArch64 they are defined out of line: folded into constants of
    // their own, each is loaded from its own address at every use (two instructions,
    // as the loop needs more registers than there are to keep them), while through the
    // arrays' one base address they load in pairs. Elsewhere a constant is one load
    // (x86_64 folds it into the multiply; armhf reads it next to the code, where the
    // arrays would cost an address from the global table), so they stay constants.
#if defined(__aarch64__)
    static const double a[kDecimatorOrder];
    static const double b[kDecimatorOrder + 1];
#else
    static constexpr double a[kDecimatorOrder] = {a1, a2, a3, a4,  a5,  a6,
                                                  a7, a8, a9, a10, a11, a12};
    static constexpr double b[kDecimatorOrder + 1] = {b0, b1, b2, b3,  b4,  b5, b6,
                                                      b7, b8, b9, b10, b11, b12};
#endif

    // The recursion of one oversampled sample: u = x - sum a_k s[k-1], with s the
    // memories newest first. The sum runs from the first product to the last, as ever:
    // its order is part of the output's bits.
    static double recursion(const double* s, double x) {
        return x - (a[0] * s[0] + a[1] * s[1] + a[2] * s[2] + a[3] * s[3] + a[4] * s[4] +
                    a[5] * s[5] + a[6] * s[6] + a[7] * s[7] + a[8] * s[8] + a[9] * s[9] +
                    a[10] * s[10] + a[11] * s[11]);
    }

    // The numerator, needed only on the pass that yields an output sample; it reads the
    // memories before that pass's shift.
    static double numerator(const double* s, double u) {
        return b[0] * u + b[1] * s[0] + b[2] * s[1] + b[3] * s[2] + b[4] * s[3] + b[5] * s[4] +
               b[6] * s[5] + b[7] * s[6] + b[8] * s[7] + b[9] * s[8] + b[10] * s[9] +
               b[11] * s[10] + b[12] * s[11];
    }

    // Memories newest first: entry 11 drops out, u becomes entry 0.
    static void shift(double (&s)[kDecimatorOrder], double u) {
        for (int k = kDecimatorOrder - 1; k > 0; --k)
            s[k] = s[k - 1];
        s[0] = u;
    }

    // Four oversampled samples in, one host-rate sample out.
    static double decimate(double (&s)[kDecimatorOrder], const double (&x)[4]);
};

// The decimator's memories where they stay between output samples: a ring of sixteen
// places, each held twice (at k and k + 16), so that the twelve newest memories,
// newest first, lie one after the other from wherever the newest is. A pass writes its
// u in front of the newest; nothing is shifted or copied.
struct DecimatorRing {
    static constexpr int kPlaces = 16;
    double m[2 * kPlaces] = {};
    int newest = kPlaces; // where the newest memory is: 4, 8, 12 or 16 between samples

    const double* memories() const { return m + newest; } // newest first, twelve of them
    void clear() {
        std::fill(std::begin(m), std::end(m), 0.0);
        newest = kPlaces;
    }
};

// The decimator over the four passes of one output sample, on the ring in place:
// pass j sees its memories, newest first, from s - j, and writes its u at s - j - 1
// and at the same place's twin sixteen further on.
struct DecimatorPasses {
    DecimatorRing& ring;
    double* s;

    explicit DecimatorPasses(DecimatorRing& r) : ring(r), s(r.m + r.newest) {}

    // Pass j (0..3) with input x; returns u.
    double push(int j, double x) {
        const double u = Decimator::recursion(s - j, x);
        s[-j - 1] = u;
        s[DecimatorRing::kPlaces - 1 - j] = u;
        return u;
    }

    // The output sample of the last pass, from its u and the memories before it.
    double output(double u) const { return Decimator::numerator(s - 3, u); }

    // After the four passes: the newest memory is four places further back (the place
    // 0 is read as its twin at 16, so the twelve that follow it stay within the ring).
    void finish() {
        const int newest = ring.newest - 4;
        ring.newest = newest == 0 ? DecimatorRing::kPlaces : newest;
    }
};

inline double Decimator::decimate(double (&s)[kDecimatorOrder], const double (&x)[4]) {
    DecimatorRing ring;
    for (int k = 0; k < kDecimatorOrder; ++k)
        ring.m[ring.newest + k] = ring.m[ring.newest + k - DecimatorRing::kPlaces] = s[k];
    DecimatorPasses passes(ring);
    for (int j = 0; j < 3; ++j)
        passes.push(j, x[j]);
    const double u = passes.push(3, x[3]);
    const double y = passes.output(u);
    passes.finish();
    for (int k = 0; k < kDecimatorOrder; ++k)
        s[k] = ring.memories()[k];
    return y;
}

// ---- Host-rate chain ----

// The decimator's memories, the fixed low-frequency filters at the host rate, the
// output level and scale and the peak limiter. Coefficients come from setSampleRate;
// clearState clears the filter memories and snaps the level to its target,
// resetLimiter clears the limiter's envelope.
struct OutputStage {
    // Coefficients (feedback stored negated): first-order all-pass, one-pole DC blocker,
    // subsonic notch, the fixed output scale and the limiter's per-sample release.
    double allpassB0 = 1.0, allpassB1 = 0.0, allpassA1 = 0.0;
    double dcB0 = 1.0, dcB1 = 0.0, dcA1 = 0.0;
    double notchB0 = 1.0, notchB1 = 0.0, notchB2 = 0.0, notchA1 = 0.0, notchA2 = 0.0;
    double outputScale = 0.4;
    double limiterRelease = 0.999;
    double levelTarget = 1.0; // linear output gain, from the Volume control

    // State.
    double level = 1.0;      // levelTarget, smoothed
    DecimatorRing decimator; // the decimator's memories
    double allpassX1 = 0.0, allpassY1 = 0.0;
    double dcX1 = 0.0, dcY1 = 0.0;
    double notchX1 = 0.0, notchX2 = 0.0, notchY1 = 0.0, notchY2 = 0.0;
    double limiterEnv = 0.0;

    void setSampleRate(double rateHz); // engine/OutputStageSetup.cpp
    // Output level from the Volume control, -60..+12 dB.
    void setLevelDb(double volumeDb);
    void clearState() {
        decimator.clear();
        allpassX1 = allpassY1 = 0.0;
        dcX1 = dcY1 = 0.0;
        notchX1 = notchX2 = notchY1 = notchY2 = 0.0;
        level = levelTarget; // a woken voice starts at the current level, without a ramp
    }
    void resetLimiter() { limiterEnv = 0.0; }

    // The level smoothed by smoothCoef, times the output scale; peak is |out| before the
    // limiter (the silence test uses it).
    double applyLevel(double n, double smoothCoef, double& peak) {
        level += smoothCoef * (levelTarget - level);
        const double out = n * level * outputScale;
        peak = std::fabs(out);
        return out;
    }

    // Low all-pass, DC blocker and subsonic notch: they remove what is below the
    // audible range (a constant input decays to zero) without touching the level above.
    double lowFrequencyCleanup(double y) {
        const double a = firstOrderStep(allpassB0, allpassB1, allpassA1, allpassX1, allpassY1, y);
        const double d = firstOrderStep(dcB0, dcB1, dcA1, dcX1, dcY1, a);
        return biquadStep(notchB0, notchB1, notchB2, notchA1, notchA2, notchX1, notchX2, notchY1,
                          notchY2, d);
    }

    // Peak limiter: instant attack, 80 ms release; the output stays at or below 0.891
    // (about -1 dB). The envelope is the larger of this peak and the released envelope:
    // comparing the peak with the envelope before its release would let a peak that
    // lies between the two through, up to 1 / limiterRelease above the ceiling.
    double limitPeak(double out, double peak) {
        const double released = limiterEnv * limiterRelease;
        limiterEnv = peak > released ? peak : released;
        if (limiterEnv > 0.891) out = out * (0.891 / limiterEnv);
        return out;
    }
};

} // namespace tarvex
