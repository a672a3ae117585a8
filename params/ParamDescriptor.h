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
};

// A factory program: a name and plain values applied to parameters 0, 1, 2, ...
struct Preset {
    std::string name;
    std::vector<float> values;
};

} // namespace mpc
