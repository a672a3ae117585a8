// The engine's shared numeric helpers. The sound depends on these exact formulas:
// they are not to be replaced by library calls. Both run once or more per output
// sample, so floor, ldexp and ilogb are done by bit arithmetic with identical results.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace tarvex {

// 2^n for -1022 <= n <= 1023, exactly, from the exponent bits.
inline double exactPow2(int n) {
    return std::bit_cast<double>(static_cast<std::uint64_t>(n + 1023) << 52);
}

// floor(log2(|v|)) as ilogb gives it; bit arithmetic for normal numbers, the library
// for the rest (zero, subnormal, infinite, NaN), which never occur on the audio path.
inline int binaryExponent(double v) {
    const int field = static_cast<int>((std::bit_cast<std::uint64_t>(v) >> 52) & 0x7ff);
    if (field == 0 || field == 0x7ff) return std::ilogb(v);
    return field - 1023;
}

// Mantissa in [0.5, 1) and exponent as frexp gives them; bit arithmetic for normal
// numbers, the library for the rest (zero, subnormal, infinite, NaN).
inline double splitBinary(double v, int& exponent) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
    const int field = static_cast<int>((bits >> 52) & 0x7ff);
    if (field == 0 || field == 0x7ff) return std::frexp(v, &exponent);
    exponent = field - 1022;
    // Same sign and fraction, biased exponent 1022: a magnitude in [0.5, 1).
    return std::bit_cast<double>((bits & ~(std::uint64_t{0x7ff} << 52)) |
                                 (std::uint64_t{1022} << 52));
}

// The coefficients of fastExp2's polynomial, ln(2)^k / k! for k = 1..6. On AArch64
// they are an array defined out of line (engine/FastMath.cpp): as constants of their
// own, each is loaded from its own page at every use (two instructions, seven times in
// each of the several inlined copies), while through the array's one address they load
// in pairs. Elsewhere a constant is one load (x86_64 folds it into the multiply; armhf
// reads it next to the code), so they stay constants.
struct Exp2Series {
#if defined(__aarch64__)
    static const double c[6];
#else
    static constexpr double c[6] = {0.6931471805599453,  0.24022650695910072, 0.05550410866482158,
                                    0.00961812910762848, 0.00133335581464284, 0.00015403530393381};
#endif
};

// 2^x by a sixth-order Taylor polynomial on the fraction and exact scaling by the
// exponent, for x within [-60, 60] or NaN (fastExp2 clamps x there first; a caller
// whose argument is bounded on its way in, as the ladder's cutoff and resonance limit
// are, skips the clamps' compares and branches, which would change nothing). The
// coefficients are ln(2)^k / k!; on the fraction [0, 1) the relative error is below
// 8.4e-6 (largest near 1), the same for every x. fastExp2(0.5) = 1.4142134378.
inline double fastExp2InRange(double x) {
    if (x != x) return x; // NaN: nothing to convert to an integer
    // floor(x): |x| <= 60 truncates exactly to int; step down for negative fractions.
    int n = static_cast<int>(x);
    if (static_cast<double>(n) > x) --n;
    const double r = x - n;
    const double* c = Exp2Series::c;
    const double p =
        1.0 + r * (c[0] + r * (c[1] + r * (c[2] + r * (c[3] + r * (c[4] + r * c[5])))));
    return p * exactPow2(n); // exact scaling, as ldexp(p, n): 2^n is normal for |n| <= 60
}

inline double fastExp2(double x) {
    if (x < -60.0) x = -60.0;
    if (x > 60.0) x = 60.0;
    return fastExp2InRange(x);
}

// softSat(v) from t = 2v, bit for bit: for a caller that has 2v at hand in one
// multiplication (0.8 y for softSat(0.4 y), as 0.8 is exactly twice 0.4), which takes
// one operation off its dependency chain.
inline double softSatOfTwice(double t) {
    const double w = std::fabs(t);
    const double a = ((w + 6.0) * w + 12.0) * w + 24.0;
    return t * a / (w * a + 48.0);
}

// Odd rational saturator: slope 1 at 0, tends to +-1. softSat(0.5) = 0.4725274725.
inline double softSat(double v) {
    return softSatOfTwice(2.0 * v);
}

} // namespace tarvex
