// Factory presets as host programs: a program change applies a preset's plain values
// to parameters 0, 1, 2, ...; the owner then asks for a reset before the next block.
#include "params/ParamMapping.h"
#include "params/ParameterSet.h"

namespace mpc {

// Construction only.
void ParameterSet::addPreset(std::string name, std::vector<float> values) {
    presets.push_back(Preset{std::move(name), std::move(values)});
}

// Host thread (effSetProgram). An invalid program changes nothing at all. Otherwise the
// cells are written one by one in index order, each with its notification, exactly
// like host writes; a block rendered meanwhile may see part of the preset.
bool ParameterSet::setProgram(std::int32_t index) {
    if (index < 0 || presets.empty() || index >= static_cast<std::int32_t>(presets.size()))
        return false;
    currentProgram.store(index, std::memory_order_relaxed);
    const Preset& preset = presets[static_cast<std::size_t>(index)];
    const std::size_t count = std::min(preset.values.size(), params.size());
    for (std::size_t k = 0; k < count; ++k)
        storeNormalized(static_cast<std::int32_t>(k), toNormalized(params[k], preset.values[k]));
    return true;
}

// A plug-in without presets still shows the host one program ("Default").
std::int32_t ParameterSet::getProgramCount() const {
    return presets.empty() ? 1 : static_cast<std::int32_t>(presets.size());
}

} // namespace mpc
