// Pure conversions between a parameter's normalized value [0, 1] and its plain value,
// and its default display text. Shared by the registry, presets, the state chunk and
// the audio side, so their rounding and clamping are the whole system's.
#pragma once

#include "params/ParamDescriptor.h"

#include <string>

namespace mpc {

// Normalized -> plain. A NaN normalized value counts as 0.
float toPlain(const ParamDescriptor& d, float normalized);
// Plain -> normalized, always within [0, 1]. A NaN plain value gives 0.
float toNormalized(const ParamDescriptor& d, float plain);
// The default display text of a plain value.
std::string formatValue(const ParamDescriptor& d, float plain);

} // namespace mpc
