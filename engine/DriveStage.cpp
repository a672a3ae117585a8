// The drive shapers with their mode filters, the 8 Hz DC blocker and the tone tilt.
#include "engine/DriveStage.h"

#include "engine/ControlMath.h"
#include "engine/FastMath.h"

#include <cmath>

namespace tarvex {

namespace {

constexpr double kTwoPi = 6.283185307179586;

} // namespace

void DriveStage::setSampleRate(double oversampledRateHz) {
    rate = oversampledRateHz;
    // One-pole coefficient for a corner at freqHz, kept below 0.45 of the rate.
    const auto coef = [this](double freqHz) {
        return 1.0 - std::exp(-kTwoPi * std::fmin(0.45 * rate, freqHz) / rate);
    };
    tubeCoef = coef(220.0);
    fuzzEnvCoef = coef(15.915494309189533); // 1 / (2 pi x 10 ms)
    clipBandACoef = coef(600.0);
    clipBandBCoef = coef(2500.0);
    toneCoef = coef(900.0);
    dcCoef = coef(8.0);
    toneLowGain = 1.0;
    toneHighGain = 1.0;
    lastShapedAmount = -1.0; // forces the mode filters to be recomputed
    setAmount(1.0);
}

void DriveStage::setAmount(double amount) {
    // Tube tilts its level towards the highs with the amount: up to levelTiltDb / 2.
    levelTilt = std::exp(clampUnit(amount) * levelTiltDb * 0.5 * kDbToNeper);

    // Smoothstep of the amount up to the knee: the mode filters settle at half drive.
    const double y = clampUnit(amount / amountKnee);
    const double s = y * y * (3.0 - 2.0 * y);
    // The exp calls below are only worth redoing when the filters would really move.
    if (!(std::fabs(s - lastShapedAmount) >= 0.002)) return;
    lastShapedAmount = s;

    const auto coef = [this](double freqHz) {
        const double f = freqHz < 1.0 ? 1.0 : std::fmin(freqHz, 0.45 * rate);
        return 1.0 - std::exp(-kTwoPi * f / rate);
    };
    tubeFeedback = s * tubeFeedbackScale;
    fuzzLowCoef = coef(30.0 + 70.0 * s);
    fuzzOutCoef = coef(12000.0 - 7000.0 * s);
    clipLowCoef = coef(40.0 + s * (clipLowHz - 40.0));
    clipOutCoef = coef(12000.0 - 5500.0 * s);
    foldLowCoef = coef(30.0 + 50.0 * s);
    foldOutCoef = coef(16000.0 - s * (16000.0 - foldTopHz));
    foldBias = foldBiasScale * s;
    clipEmphasis = clipEmphasisScale * s;
}

double DriveStage::process(int mode, double x) {
    const DriveShapeConstants k = shapeConstants();
    return withDriveMode(mode, [&]<int Mode>() { return shape<Mode>(k, x); });
}

void DriveStage::clearState() {
    tubeLow = 0.0;
    tubeFeedbackLow = 0.0;
    fuzzLow = 0.0;
    fuzzEnv = 0.0;
    fuzzOut = 0.0;
    clipLow = 0.0;
    clipBandA = 0.0;
    clipBandB = 0.0;
    clipOut1 = 0.0;
    clipOut2 = 0.0;
    foldLow = 0.0;
    foldOut1 = 0.0;
    foldOut2 = 0.0;
    toneLow = 0.0;
    dcLow = 0.0;
}

} // namespace tarvex
