// The synth's host parameters (index order is the host's numbering and the presets'
// value order) and its seven factory presets.
#include "synth/SynthParameters.h"

#include "params/ParamDescriptor.h"
#include "synth/Tarvex.h"

#include <span>

namespace tarvex {

const char* const kPresetNames[kNumPresets] = {
    "Init", "Squelch", "Rubber", "Driven", "Everybody Needs", "Higher State", "Raw Chicago"};

// The preset parameter sets the drive tone from this table (the value lists stop at 14).
const float presetDriveTone[kNumPresets] = {50, 50, 50, 60, 50, 50, 50};

namespace {

using mpc::ParamKind;

const char* const kWaveLabels[] = {"Saw", "Square"};
// Fold before Clip here; the control snapshot maps them to the engine's numbering.
const char* const kDriveTypeLabels[] = {"Tube", "Fuzz", "Fold", "Clip"};
const char* const kOffOnLabels[] = {"Off", "On"};
const char* const kThemeLabels[] = {"Silver", "Black"};

struct SynthParam {
    ParamKind kind;
    const char* id;
    const char* name;
    const char* unit;
    float minValue;
    float maxValue;
    float defaultValue; // plain; the default index of a choice
    std::int32_t precision;
    bool logarithmic;
    bool automatable;
    std::span<const char* const> labels; // choices only
};

// clang-format off
const SynthParam kSynthParams[kNumParams] = {
    {ParamKind::Continuous, "volume",      "Volume",           "dB", -24,  6,    0,   1, false, true,  {}},
    {ParamKind::Continuous, "cutoff",      "Cutoff",           "%",   0,   100,  50,  0, false, true,  {}},
    {ParamKind::Continuous, "reso",        "Resonance",        "%",   0,   100,  50,  0, false, true,  {}},
    {ParamKind::Continuous, "envmod",      "Env Mod",          "%",   0,   100,  50,  0, false, true,  {}},
    {ParamKind::Continuous, "decay",       "Decay",            "ms",  100, 2500, 500, 0, true,  true,  {}},
    {ParamKind::Continuous, "accent",      "Accent",           "%",   0,   100,  50,  0, false, true,  {}},
    {ParamKind::Continuous, "tune",        "Tune",             "st", -12,  12,   0,   2, false, true,  {}},
    {ParamKind::Choice,     "wave",        "Waveform",         "",    0,   0,    0,   2, false, true,  kWaveLabels},
    {ParamKind::Continuous, "drive",       "Drive",            "%",   0,   100,  0,   0, false, true,  {}},
    {ParamKind::Choice,     "drivetype",   "Drive Type",       "",    0,   0,    1,   2, false, true,  kDriveTypeLabels},
    {ParamKind::Continuous, "cutrange",    "Cutoff Range",     "%",   0,   100,  0,   0, false, true,  {}},
    {ParamKind::Continuous, "bassboost",   "Bass Boost",       "%",   0,   100,  0,   0, false, true,  {}},
    {ParamKind::Continuous, "slide",       "Slide Time",       "ms",  10,  250,  110, 0, false, true,  {}},
    {ParamKind::Continuous, "accsweep",    "Accent Sweep",     "%",   0,   100,  50,  0, false, true,  {}},
    {ParamKind::Choice,     "preset",      "Preset",           "",    0,   0,    0,   2, false, false, kPresetNames},
    {ParamKind::Toggle,     "accentlight", "Accent Light",     "",    0,   1,    0,   2, false, false, {}},
    {ParamKind::Toggle,     "slidelight",  "Slide Light",      "",    0,   1,    0,   2, false, false, {}},
    {ParamKind::Continuous, "accthresh",   "Accent Threshold", "",    1,   127,  100, 0, false, true,  {}},
    {ParamKind::Choice,     "glideback",   "Glide Back",       "",    0,   0,    0,   2, false, true,  kOffOnLabels},
    {ParamKind::Continuous, "drivetone",   "Drive Tone",       "%",   0,   100,  50,  0, false, true,  {}},
    {ParamKind::Choice,     "theme",       "Theme",            "",    0,   0,    0,   2, false, false, kThemeLabels},
};
// clang-format on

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
    if (p.kind == ParamKind::Choice) {
        mpc::ParamDescriptor d = mpc::Plugin::makeChoiceParameter(
            p.id, p.name, std::vector<std::string>(p.labels.begin(), p.labels.end()),
            static_cast<std::int32_t>(p.defaultValue));
        d.automatable = p.automatable;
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
