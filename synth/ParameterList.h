// The synth's parameters, written once. The row order is the host's numbering, the
// presets' value order and, among the rows with a port, the LV2 port order: hosts keep
// all three in stored sessions, so rows are only ever added at the end.
//
// Everything else is derived from TARVEX_SYNTH_PARAMETERS: the ParamIndex names, the
// table of rows, the descriptors registered with the host (SynthParameters.cpp), the
// display texts and the test of which writes shape the sound (SynthDisplay.cpp), and
// through each descriptor's port role the LV2 ports.
#pragma once

#include "params/ParamDescriptor.h"

#include <cstdint>
#include <span>

namespace tarvex {

constexpr int kNumPresets = 7;
inline constexpr const char* kPresetNames[kNumPresets] = {
    "Init", "Squelch", "Rubber", "Driven", "Everybody Needs", "Higher State", "Raw Chicago"};

inline constexpr const char* kWaveLabels[] = {"Saw", "Square"};
// Fold before Clip here; the control snapshot maps them to the engine's numbering.
inline constexpr const char* kDriveTypeLabels[] = {"Tube", "Fuzz", "Fold", "Clip"};
inline constexpr const char* kOffOnLabels[] = {"Off", "On"};
inline constexpr const char* kThemeLabels[] = {"Silver", "Black"};

// How the synth shows a value; the unit is part of the text.
enum class DisplayFormat : std::uint8_t {
    Percent,      // "50%"
    Decibels,     // "+0.0 dB", signed
    Milliseconds, // "500 ms"
    Semitones,    // "+0.00 st", signed
    WholeNumber,  // "100", rounded as the engine rounds it
    Label,        // the choice's or switch's label, from the framework
};

struct SynthParam {
    mpc::ParamKind kind;
    const char* id;
    const char* name;
    const char* unit;
    float minValue;
    float maxValue;
    float defaultValue; // plain; the default index of a choice
    std::int32_t precision;
    bool logarithmic;
    bool automatable;
    std::span<const char* const> labels; // choices only; their range is the label count
    DisplayFormat display;
    bool soundControl; // false for what the synth writes itself or what only selects
    mpc::PortRole portRole;
};

// clang-format off
// X(index name, kind, id, name, unit, min, max, default, precision, logarithmic,
//   automatable, labels, display, sound control, port role)
#define TARVEX_SYNTH_PARAMETERS(X) \
    X(Volume,      Continuous, "volume",      "Volume",           "dB", -24, 6,    0,   1, false, true,  {},               Decibels,     true,  Input) \
    X(Cutoff,      Continuous, "cutoff",      "Cutoff",           "%",   0,  100,  50,  0, false, true,  {},               Percent,      true,  Input) \
    X(Reso,        Continuous, "reso",        "Resonance",        "%",   0,  100,  50,  0, false, true,  {},               Percent,      true,  Input) \
    X(EnvMod,      Continuous, "envmod",      "Env Mod",          "%",   0,  100,  50,  0, false, true,  {},               Percent,      true,  Input) \
    X(Decay,       Continuous, "decay",       "Decay",            "ms",  100, 2500, 500, 0, true,  true,  {},               Milliseconds, true,  Input) \
    X(Accent,      Continuous, "accent",      "Accent",           "%",   0,  100,  50,  0, false, true,  {},               Percent,      true,  Input) \
    X(Tune,        Continuous, "tune",        "Tune",             "st", -12, 12,   0,   2, false, true,  {},               Semitones,    true,  Input) \
    X(Wave,        Choice,     "wave",        "Waveform",         "",    0,  0,    0,   2, false, true,  kWaveLabels,      Label,        true,  Input) \
    X(Drive,       Continuous, "drive",       "Drive",            "%",   0,  100,  0,   0, false, true,  {},               Percent,      true,  Input) \
    X(DriveType,   Choice,     "drivetype",   "Drive Type",       "",    0,  0,    1,   2, false, true,  kDriveTypeLabels, Label,        true,  Input) \
    X(CutRange,    Continuous, "cutrange",    "Cutoff Range",     "%",   0,  100,  0,   0, false, true,  {},               Percent,      true,  Input) \
    X(BassBoost,   Continuous, "bassboost",   "Bass Boost",       "%",   0,  100,  0,   0, false, true,  {},               Percent,      true,  Input) \
    X(Slide,       Continuous, "slide",       "Slide Time",       "ms",  10, 250,  110, 0, false, true,  {},               Milliseconds, true,  Input) \
    X(AccSweep,    Continuous, "accsweep",    "Accent Sweep",     "%",   0,  100,  50,  0, false, true,  {},               Percent,      true,  Input) \
    X(Preset,      Choice,     "preset",      "Preset",           "",    0,  0,    0,   2, false, false, kPresetNames,     Label,        false, None) \
    X(AccentLight, Toggle,     "accentlight", "Accent Light",     "",    0,  1,    0,   2, false, false, {},               Label,        false, Output) \
    X(SlideLight,  Toggle,     "slidelight",  "Slide Light",      "",    0,  1,    0,   2, false, false, {},               Label,        false, Output) \
    X(AccThresh,   Continuous, "accthresh",   "Accent Threshold", "",    1,  127,  100, 0, false, true,  {},               WholeNumber,  true,  WholeNumberInput) \
    X(GlideBack,   Choice,     "glideback",   "Glide Back",       "",    0,  0,    0,   2, false, true,  kOffOnLabels,     Label,        true,  Input) \
    X(DriveTone,   Continuous, "drivetone",   "Drive Tone",       "%",   0,  100,  50,  0, false, true,  {},               Percent,      true,  Input) \
    X(Theme,       Choice,     "theme",       "Theme",            "",    0,  0,    0,   2, false, false, kThemeLabels,     Label,        false, Input)

// Parameter indices (the host's numbering; presets apply values by index).
enum ParamIndex : std::int32_t {
#define TARVEX_PARAM_INDEX(index, ...) kParam##index,
    TARVEX_SYNTH_PARAMETERS(TARVEX_PARAM_INDEX)
#undef TARVEX_PARAM_INDEX
    kNumParams,
};

inline constexpr SynthParam kSynthParams[kNumParams] = {
#define TARVEX_PARAM_ROW(index, kind, id, name, unit, min, max, def, precision, logarithmic, \
                         automatable, labels, display, sound, role)                          \
    {mpc::ParamKind::kind, id, name, unit, min, max, def, precision, logarithmic,            \
     automatable, labels, DisplayFormat::display, sound, mpc::PortRole::role},
    TARVEX_SYNTH_PARAMETERS(TARVEX_PARAM_ROW)
#undef TARVEX_PARAM_ROW
};
// clang-format on

// A choice takes its range from its labels and shows them, and so does a switch; the
// registration reads the labels of a choice only, so a row must not say otherwise.
constexpr bool rowsAgreeWithTheirKind() {
    for (const SynthParam& p : kSynthParams) {
        const bool choice = p.kind == mpc::ParamKind::Choice;
        const bool labelled = choice || p.kind == mpc::ParamKind::Toggle;
        if (choice == p.labels.empty() || labelled != (p.display == DisplayFormat::Label))
            return false;
    }
    return true;
}
static_assert(rowsAgreeWithTheirKind());

// The row of a valid index (the caller checks it).
constexpr const SynthParam& synthParam(std::int32_t index) {
    return kSynthParams[index];
}

} // namespace tarvex
