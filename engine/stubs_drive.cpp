// TEMPORARY link stubs until the wavetables land; delete when implemented.
#include "synth/WaveTables.h"
namespace tarvex {
const WaveTableSet* sharedTables() {
    return nullptr;
}
void buildWaveTables(WaveTableSet&) {}
void buildBandLimitedLevels(const double*, float (*)[kWaveTableSize], const double*,
                            const double*) {}
} // namespace tarvex
