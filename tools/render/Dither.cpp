// TPDF dither: the difference of two independent uniform values spans -1 to +1 step with a
// triangular density; with rounding after it the error has mean 0, stays within 1.5 steps
// and has a variance of 1/4 step squared (1/12 from rounding, 1/6 from the dither).
#include "tools/render/Dither.h"

#include <cmath>

namespace tools {

std::uint64_t Quantizer16::nextRandom() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1Dull;
}

std::int16_t Quantizer16::operator()(float sample) {
    double steps = double(sample) * 32768.0;
    if (dither_) steps += uniform() - uniform();
    const double rounded = std::floor(steps + 0.5);
    if (std::isnan(rounded)) return 0;
    if (rounded >= 32767.0) return 32767;
    if (rounded <= -32768.0) return -32768;
    return static_cast<std::int16_t>(rounded);
}

std::int32_t toInt24Word(float sample) {
    const double rounded = std::floor(double(sample) * 8388608.0 + 0.5);
    if (std::isnan(rounded)) return 0;
    const double clipped = std::fmin(std::fmax(rounded, -8388608.0), 8388607.0);
    return static_cast<std::int32_t>(clipped) * 256;
}

} // namespace tools
