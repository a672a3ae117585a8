// The bundle's control ports as released: hosts store these symbols, and some the
// indices, in their sessions, so the ports the plug-in derives from its parameters
// must keep this order for good. New ports may only follow.
#pragma once

#include "lv2/PortLayout.h"

#include <array>
#include <cstdint>

namespace releasedports {

// Control inputs from port tarvexlv2::kFirstControlPort on.
inline constexpr std::array<const char*, 18> kControlInputIds = {
    "volume", "cutoff",   "reso",      "envmod",    "decay",     "accent",
    "tune",   "wave",     "drive",     "drivetype", "cutrange",  "bassboost",
    "slide",  "accsweep", "accthresh", "glideback", "drivetone", "theme"};
// Inputs hosts show as whole numbers.
inline constexpr std::array<const char*, 1> kWholeNumberInputIds = {"accthresh"};
// Control outputs, right after the inputs.
inline constexpr std::array<const char*, 2> kControlOutputIds = {"accentlight", "slidelight"};

inline constexpr std::uint32_t kNumControlInputs = kControlInputIds.size();
inline constexpr std::uint32_t kNumControlOutputs = kControlOutputIds.size();
inline constexpr std::uint32_t kFirstOutputControlPort =
    tarvexlv2::kFirstControlPort + kNumControlInputs;
inline constexpr std::uint32_t kNumPorts = kFirstOutputControlPort + kNumControlOutputs;

} // namespace releasedports
