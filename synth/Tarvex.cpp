// Tarvex: identity, construction and the lifecycle hooks of the synth plug-in.
#include "synth/Tarvex.h"

#include "engine/WaveTables.h"
#include "synth/SynthParameters.h"

namespace tarvex {

Tarvex::Tarvex() {
    productName = "Tarvex";
    vendorName = "Velmora";
    uniqueId = mpc::fourCC('Z', 'r', 'o', 'v');
    version = 2120;
    isSynth = true;
    numInputs = 0;
    numOutputs = 2;
    // Block processing renders every frame into channels 0 and 1 (silence included),
    // and a block that throws is cleared by the entry point.
    writesWholeOutputs = true;
    registerSynthParameters(*this);
    registerSynthPresets(*this);
    sharedTables(); // already built by the engine; keeps the tables alive and shared
}

Tarvex::~Tarvex() = default;

void Tarvex::prepare(double rate, std::int32_t /*maxBlockSize*/) {
    engine.setSampleRate(rate);
}

void Tarvex::reset() {
    engine.resetEngine();
    rearmIndicators();
}

} // namespace tarvex

// The framework asks the concrete plug-in for its object through this one function.
mpc::Plugin* mpc::createPlugin() {
    return new tarvex::Tarvex();
}
