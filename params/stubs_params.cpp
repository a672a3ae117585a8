// TEMPORARY link stubs until the parameter registry lands; delete when implemented.
#include "framework/Plugin.h"
#include "params/ParamMapping.h"
namespace mpc {
// Both mappings answer 0 for any descriptor and value, so a plain or normalized value converted
// through them always reads as 0.
float toPlain(const ParamDescriptor&, float) { return 0.0f; }
float toNormalized(const ParamDescriptor&, float) { return 0.0f; }
std::string formatValue(const ParamDescriptor&, float) { return {}; }
// Every registration reports index 0 and keeps nothing.
std::int32_t Plugin::addParameter(const ParamDescriptor&) { return 0; }
ParamDescriptor Plugin::makeChoiceParameter(std::string, std::string, std::vector<std::string>, std::int32_t) { return {}; }
float Plugin::getParameterNormalized(std::int32_t) const { return 0.0f; }
void Plugin::setParameterNormalized(std::int32_t, float) {}
void Plugin::setParameterPlain(std::int32_t, float) {}
float Plugin::getParameterPlain(std::int32_t) const { return 0.0f; }
// Display text is empty and typed text is never accepted, whatever the index.
std::string Plugin::getParameterText(std::int32_t) { return {}; }
bool Plugin::parseParameterText(std::int32_t, const char*) { return false; }
void Plugin::addPreset(std::string, std::vector<float>) {}
void Plugin::setProgram(std::int32_t) {}
// One program is reported, the same count Presets.cpp gives a set without presets.
std::int32_t Plugin::getProgramCount() const { return 1; }
// Hands back chunkBuffer as it stands, without writing to it.
const std::vector<std::uint8_t>& Plugin::getStateChunk() { return chunkBuffer; }
// Every chunk is refused.
bool Plugin::setStateChunk(const void*, std::size_t) { return false; }
void Plugin::storeNormalized(std::int32_t, float) {}
} // namespace mpc
