// The synth's host parameters, registered from the rows of synth/ParameterList.h, and
// its seven factory presets.
#include "synth/SynthParameters.h"

#include "params/ParamDescriptor.h"
#include "synth/Tarvex.h"

namespace tarvex {

// The preset parameter sets the drive tone from this table (the value lists stop at 14).
const float presetDriveTone[kNumPresets] = {50, 50, 50, 60, 50, 50, 50};

namespace {

// Plain values of parameters 0..13 per preset; the preset's own number follows as 14.
constexpr int kPresetValueCount = 14;
// clang-format off
const float kPresetValues[kNumPresets][kPresetValueCount] = {
    // vol cut reso env decay acc tune wave drive type range boost slide sweep
    {0, 50, 40,  65, 500,  50, 0, 0, 0,  0, 0,  0,  110, 50},
    {0, 32, 88,  62, 170,  60, 0, 0, 0,  0, 0,  15, 110, 60},
    {0, 38, 55,  45, 1600, 50, 0, 0, 0,  0, 0,  20, 110, 50},
    {0, 42, 70,  55, 420,  60, 0, 0, 85, 1, 0,  10, 110, 55},
    {0, 5,  100, 60, 100,  35, 0, 1, 0,  0, 0,  10, 110, 60},
    {0, 56, 93,  93, 650,  90, 0, 0, 65, 3, 15, 20, 110, 75},
    {0, 40, 60,  50, 700,  50, 0, 0, 0,  0, 0,  5,  110, 50},
};
// clang-format on

mpc::ParamDescriptor describe(const SynthParam& p) {
    if (p.kind == mpc::ParamKind::Choice) {
        mpc::ParamDescriptor d = mpc::Plugin::makeChoiceParameter(
            p.id, p.name, std::vector<std::string>(p.labels.begin(), p.labels.end()),
            static_cast<std::int32_t>(p.defaultValue));
        d.automatable = p.automatable;
        d.portRole = p.portRole;
        return d;
    }
    mpc::ParamDescriptor d; // Continuous, linear, precision 2, automatable
    d.kind = p.kind;
    d.id = p.id;
    d.name = p.name;
    d.unit = p.unit;
    d.minValue = p.minValue;
    d.maxValue = p.maxValue;
    d.defaultValue = p.defaultValue;
    d.precision = p.precision;
    d.logarithmic = p.logarithmic;
    d.automatable = p.automatable;
    d.portRole = p.portRole;
    return d;
}

} // namespace

void registerSynthParameters(mpc::Plugin& plugin) {
    for (const SynthParam& p : kSynthParams)
        plugin.addParameter(describe(p));
}

void registerSynthPresets(mpc::Plugin& plugin) {
    for (int p = 0; p < kNumPresets; ++p) {
        std::vector<float> values(kPresetValues[p], kPresetValues[p] + kPresetValueCount);
        values.push_back(static_cast<float>(p)); // selects itself in the preset parameter
        plugin.addPreset(kPresetNames[p], std::move(values));
    }
}

} // namespace tarvex
