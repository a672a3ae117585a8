// Builds the band-limited saw and square tables once per process: one 2048-sample
// cycle per waveform, analysed by a direct DFT and resynthesised with fewer harmonics
// per level so the oscillator can keep every partial below a quarter of its rate.
#include "engine/WaveTables.h"

#include <cmath>
#include <memory>
#include <vector>

namespace tarvex {

namespace {

constexpr int kHalfCycle = kWaveCycle / 2; // 1024
constexpr int kHarmonics = kHalfCycle - 1; // 1..1023 analysed; DC and 1024 left out
constexpr int kCycleMask = kWaveCycle - 1; // (h n) mod 2048 for non-negative h n
constexpr double kTwoPi = 6.283185307179586;
constexpr double kCycleStep = 1.0 / kWaveCycle; // 2^-11, exact

// Highest harmonic kept in level j: (1024 >> j) - 1 for j <= 9, none above.
int highestHarmonic(int level) {
    return level <= 9 ? (kHalfCycle >> level) - 1 : 0;
}

} // namespace

const WaveTableSet* sharedTables() {
    // A throwing initialiser leaves the static uninitialised, so a later call retries;
    // the unique_ptr frees the partly built set on the way out. The set is never freed
    // afterwards: audio threads of other instances may read it until the process ends.
    static const WaveTableSet* const tables = [] {
        auto set = std::make_unique<WaveTableSet>();
        buildWaveTables(*set);
        return set.release();
    }();
    return tables;
}

void buildWaveTables(WaveTableSet& set) {
    std::vector<double> sinTable(kWaveCycle);
    std::vector<double> cosTable(kWaveCycle);
    for (int k = 0; k < kWaveCycle; ++k) {
        const double angle = k * kTwoPi * kCycleStep;
        sinTable[k] = std::sin(angle);
        cosTable[k] = std::cos(angle);
    }

    // Saw starting at its zero crossing: 0 -> 1, jump to -1 mid-cycle, -1 -> -1/1024.
    std::vector<double> saw(kWaveCycle);
    for (int k = 0; k < kHalfCycle; ++k)
        saw[k] = k * (1.0 / 1023.0);
    for (int m = 0; m < kHalfCycle; ++m)
        saw[kHalfCycle + m] = m * (1.0 / 1024.0) - 1.0;
    buildBandLimitedLevels(saw.data(), &set.data[0], sinTable.data(), cosTable.data());

    // Square: a steep tanh of the saw gives a soft falling edge near 960 and an abrupt
    // rise at the jump; rotating by half a cycle puts the abrupt edge at the cycle end.
    std::vector<double> shaped(kWaveCycle);
    for (int k = 0; k < kWaveCycle; ++k)
        shaped[k] = -std::tanh(69.9841996002273 * saw[k] + 4.37);
    std::vector<double> square(kWaveCycle);
    for (int k = 0; k < kWaveCycle; ++k)
        square[k] = shaped[k ^ kHalfCycle];
    buildBandLimitedLevels(square.data(), &set.data[kWaveLevels], sinTable.data(), cosTable.data());
}

void buildBandLimitedLevels(const double* cycle, float (*tables)[kWaveTableSize],
                            const double* sinTable, const double* cosTable) {
    // Analysis: a[h], b[h] for h = 1..1023, 64-bit sums (a direct DFT keeps the
    // coefficients identical on every target; no FFT ordering to depend on).
    std::vector<double> a(kHarmonics + 1);
    std::vector<double> b(kHarmonics + 1);
    for (int h = 1; h <= kHarmonics; ++h) {
        double sumCos = 0.0;
        double sumSin = 0.0;
        for (int n = 0; n < kWaveCycle; ++n) {
            const int idx = (h * n) & kCycleMask;
            sumCos += cycle[n] * cosTable[idx];
            sumSin += cycle[n] * sinTable[idx];
        }
        a[h] = (2.0 / kWaveCycle) * sumCos;
        b[h] = (2.0 / kWaveCycle) * sumSin;
    }

    // Resynthesis per level; the guard entries repeat the first four so that linear
    // interpolation at the end of the cycle never wraps.
    for (int level = 0; level < kWaveLevels; ++level) {
        float* table = tables[level];
        const int top = highestHarmonic(level);
        for (int k = 0; k < kWaveCycle; ++k) {
            double sum = 0.0;
            for (int h = 1; h <= top; ++h) {
                const int idx = (h * k) & kCycleMask;
                sum += a[h] * cosTable[idx] + b[h] * sinTable[idx];
            }
            table[k] = static_cast<float>(sum);
        }
        for (int g = 0; g < kWaveGuard; ++g)
            table[kWaveCycle + g] = table[g];
    }
}

} // namespace tarvex
