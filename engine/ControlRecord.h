// The plain values of the seventeen sound controls, gathered once per block and
// copied whole into the engine. The defaults describe the synth as constructed.
#pragma once

#include <cstdint>

namespace tarvex {

struct ControlRecord {
    double volume = 0.0;                // dB
    double cutoff = 50.0;               // percent
    double resonance = 50.0;            // percent
    double envMod = 50.0;               // percent
    double decay = 500.0;               // ms
    double accent = 50.0;               // percent
    double tune = 0.0;                  // semitones
    std::int32_t waveform = 0;          // 0 saw, 1 square
    double drive = 0.0;                 // percent
    std::int32_t driveMode = 1;         // engine numbering: 0 Tube, 1 Fuzz, 2 Clip, 3 Fold
    double driveTone = 50.0;            // percent
    double cutoffRange = 0.0;           // percent
    double bassBoost = 0.0;             // percent
    double slideTime = 110.0;           // ms
    double accentSweep = 50.0;          // percent
    std::int32_t accentThreshold = 100; // velocity
    bool glideBack = false;
};

} // namespace tarvex
