// TEMPORARY link stubs until the synth's parameter table lands; delete when implemented.
#include "synth/SynthParameters.h"
#include "synth/Tarvex.h"
namespace tarvex {
const char* const kPresetNames[kNumPresets] = {"Init", "Squelch", "Rubber", "Driven",
                                               "Everybody Needs", "Higher State", "Raw Chicago"};
const float presetDriveTone[7] = {50, 50, 50, 60, 50, 50, 50};
void registerSynthParameters(mpc::Plugin&) {}
void registerSynthPresets(mpc::Plugin&) {}
void Tarvex::onParameterChanged(std::int32_t, float) {}
bool Tarvex::getParameterDisplay(std::int32_t, std::string&, float) { return false; }
ControlRecord Tarvex::buildControlRecord() const { return {}; }
} // namespace tarvex
