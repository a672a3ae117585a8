// The sample rates a host can really run at, with room on both sides. Outside them the
// sample counts derived from the rate (hold times, windows) would overflow 32 bits, or
// a phase wrap would never end, so a rate outside is ignored wherever it arrives.
#pragma once

namespace mpc {

constexpr double kMinSampleRateHz = 1000.0;
constexpr double kMaxSampleRateHz = 1.0e7;

// False also for a rate that is not a number.
constexpr bool isUsableSampleRate(double rateHz) {
    return rateHz >= kMinSampleRateHz && rateHz <= kMaxSampleRateHz;
}

} // namespace mpc
