// The float values hostile input is made of, for the tests that feed them in.
#pragma once

#include <limits>

namespace testsupport {

inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInf = std::numeric_limits<float>::infinity();

} // namespace testsupport
