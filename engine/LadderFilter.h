// Four-stage diode-ladder low-pass, zero-delay feedback with trapezoidal integrators,
// a saturating input solved by one Newton step, and a 90 Hz high-pass in the feedback.
// Coefficients (written once per output sample) are kept apart from the states.
#pragma once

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
    double prewarp = 0.0;
    double feedbackNorm = 1.0;
    double feedbackCoef = 0.0;

    // Stage coefficients from the integrator gain g and the resonance factor k.
    void updateCoefficients(double gNew, double k);
    // One oversampled sample; the caller scales the result by the resonance gain.
    double process(double x);
    void clearState();
};

} // namespace tarvex
