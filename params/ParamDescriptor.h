// One host parameter described once, as data: kind, stable id, texts, range and mapping.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mpc {

enum class ParamKind : std::int32_t {
    Continuous = 0,
    Integer = 1,
    Toggle = 2,
    Choice = 3,
};

// How a format that gives every parameter a control port of its own (LV2) shows one.
// Such formats list the ports in a fixed order that hosts store, so the role is part
// of the descriptor rather than a list of ids kept beside it.
enum class PortRole : std::int32_t {
    None = 0,             // no port: e.g. a program selector where the format has presets
    Input = 1,            // set by the host
    WholeNumberInput = 2, // set by the host; the plug-in reads it as a whole number
    Output = 3,           // written by the plug-in itself; the host only shows it
};

struct ParamDescriptor {
    ParamKind kind = ParamKind::Continuous;
    std::string id;   // stable key of the state chunk; never shown
    std::string name; // shown by the host
    std::string unit; // effGetParamLabel
    float minValue = 0.0f;
    float maxValue = 1.0f;
    float defaultValue = 0.0f; // plain
    float skew = 1.0f;         // 1 = linear
    bool logarithmic = false;
    std::int32_t precision = 2; // decimals of the default display
    bool automatable = true;
    std::vector<std::string> choices; // labels of a Choice, index 0 first
    PortRole portRole = PortRole::Input;
};

// A factory program: a name and plain values applied to parameters 0, 1, 2, ...
struct Preset {
    std::string name;
    std::vector<float> values;
};

} // namespace mpc
