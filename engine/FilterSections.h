// The two section shapes of the engine's fixed filters, with feedback coefficients
// stored negated and divided by a0, so y = b0 x + b1 x1 (+ b2 x2) + a1 y1 (+ a2 y2).
// The terms are summed in one fixed order so every target rounds alike.
#pragma once

namespace tarvex {

// First order: y = b1 x1 + b0 x + a1 y1.
inline double firstOrderStep(double b0, double b1, double a1, double& x1, double& y1, double x) {
    const double y = b1 * x1 + b0 * x + a1 * y1;
    x1 = x;
    y1 = y;
    return y;
}

// Second order: y = b1 x1 + b0 x + b2 x2 + a1 y1 + a2 y2.
inline double biquadStep(double b0, double b1, double b2, double a1, double a2, double& x1,
                         double& x2, double& y1, double& y2, double x) {
    const double y = b1 * x1 + b0 * x + b2 * x2 + a1 * y1 + a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
}

} // namespace tarvex
