// Band-limited single-cycle saw and square tables, built once per process by Fourier
// analysis and resynthesis, then shared read-only by every instance.
#pragma once

#include <cstdint>

namespace tarvex {

constexpr int kWaveCycle = 2048; // samples per cycle
constexpr int kWaveGuard = 4;    // entries 2048..2051 repeat 0..3
constexpr int kWaveTableSize = kWaveCycle + kWaveGuard;
constexpr int kWaveLevels = 12;                  // level j holds harmonics 1 .. (1024 >> j) - 1
constexpr int kWaveTableCount = 2 * kWaveLevels; // saw levels, then square levels

struct WaveTableSet {
    float data[kWaveTableCount][kWaveTableSize];

    const float* saw(int level) const { return data[level]; }
    const float* square(int level) const { return data[kWaveLevels + level]; }
};

// The process-wide set, built on first use under thread-safe one-time initialisation.
// Throws std::bad_alloc if building fails; a later call then tries again.
const WaveTableSet* sharedTables();

void buildWaveTables(WaveTableSet& set);
// cycle: 2048 samples; tables: the 12 levels of one waveform.
void buildBandLimitedLevels(const double* cycle, float (*tables)[kWaveTableSize],
                            const double* sinTable, const double* cosTable);

} // namespace tarvex
