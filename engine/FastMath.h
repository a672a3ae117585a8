// The engine's shared numeric helpers. The sound depends on these exact formulas:
// they are not to be replaced by library calls.
#pragma once

#include <cmath>

namespace tarvex {

// 2^x by a sixth-order Taylor polynomial on the fraction and exact scaling by the
// exponent; x is clamped to [-60, 60]. fastExp2(0.5) = 1.4142134378.
inline double fastExp2(double x) {
    if (x < -60.0) x = -60.0;
    if (x > 60.0) x = 60.0;
    const double n = std::floor(x);
    const double r = x - n;
    const double p =
        1.0 + r * (0.6931471805599453 +
                   r * (0.24022650695910072 +
                        r * (0.05550410866482158 +
                             r * (0.00961812910762848 +
                                  r * (0.00133335581464284 + r * 0.00015403530393381)))));
    return std::ldexp(p, static_cast<int>(n));
}

// Odd rational saturator: slope 1 at 0, tends to +-1. softSat(0.5) = 0.4725274725.
inline double softSat(double v) {
    const double w = std::fabs(2.0 * v);
    const double a = ((w + 6.0) * w + 12.0) * w + 24.0;
    return 2.0 * v * a / (w * a + 48.0);
}

} // namespace tarvex
