// The four drive shapers (Tube, Fuzz, Clip, Fold) with their band-limiting filters,
// the 8 Hz DC blocker and the tone tilt. Runs at the oversampled rate.
#pragma once

namespace tarvex {

enum DriveMode : int { kDriveTube = 0, kDriveFuzz = 1, kDriveClip = 2, kDriveFold = 3 };

struct DriveStage {
    // Voicing constants.
    double tubeBias = 0.4;
    double tubeFeedbackScale = 1.0;
    double levelTiltDb = 4.0;
    double fuzzBias = 0.35;
    double fuzzNegativeScale = 0.55;
    double clipEmphasisScale = 1.0;
    double clipLowHz = 150.0;
    double foldBiasScale = 0.15;
    double foldTopHz = 9000.0;
    double amountKnee = 0.5;

    double rate = 176400.0; // oversampled rate, Hz

    // Memories (cleared by clearState).
    double tubeLow = 0.0;
    double tubeFeedbackLow = 0.0;
    double fuzzLow = 0.0;
    double fuzzEnv = 0.0;
    double fuzzOut = 0.0;
    double clipLow = 0.0;
    double clipBandA = 0.0;
    double clipBandB = 0.0;
    double clipOut1 = 0.0;
    double clipOut2 = 0.0;
    double foldLow = 0.0;
    double foldOut1 = 0.0;
    double foldOut2 = 0.0;
    double toneLow = 0.0;
    double dcLow = 0.0;

    // One-pole coefficients.
    double tubeCoef = 0.0;
    double fuzzLowCoef = 0.0;
    double fuzzEnvCoef = 0.0;
    double fuzzOutCoef = 0.0;
    double clipLowCoef = 0.0;
    double clipBandACoef = 0.0;
    double clipBandBCoef = 0.0;
    double clipOutCoef = 0.0;
    double foldLowCoef = 0.0;
    double foldOutCoef = 0.0;
    double toneCoef = 0.0;
    double dcCoef = 0.0;

    double toneLowGain = 1.0;
    double toneHighGain = 1.0;
    double levelTilt = 1.0;
    double tubeFeedback = 0.0;
    double clipEmphasis = 0.0;
    double foldBias = 0.0;
    double lastShapedAmount = -1.0;

    void setSampleRate(double oversampledRateHz);
    // Drive amount 0..1, once per block.
    void setAmount(double amount);
    // One oversampled sample through the shaper of mode (engine numbering).
    double process(int mode, double x);
    void clearState();
};

// Calibration tables indexed by engine mode and drive amount in tenths.
enum DriveTable : int { kDriveInputGainDb = 0, kDriveOutputGain = 1, kDriveWetGainDb = 2 };
// Linear interpolation in a calibration table at drive amount d (clamped to 0..1).
double driveTableLookup(DriveTable table, int mode, double d);

// Resonance equalisers per mode: the pre-drive cut is cutScale x (resonance cut in dB);
// the post-drive boost gives back boostShare of that cut (Clip hands back less near
// full drive). Modes outside 0..3 are clamped.
double driveEqCutScale(int mode);
double driveEqBoostShare(int mode, double drive);

} // namespace tarvex
