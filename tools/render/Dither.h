// Reduction of float samples to 16 bits: rounded to the nearest step, by default after
// adding TPDF dither, so that the rounding error is noise independent of the signal instead
// of distortion that follows it (a fade-out then sinks into a steady hiss, not into grit).
#pragma once

#include <cstdint>

namespace tools {

class Quantizer16 {
  public:
    // The seed fixes the dither noise, so that the same render gives the same file.
    static constexpr std::uint64_t kDefaultSeed = 0x7461727665783136ull;

    explicit Quantizer16(bool dither, std::uint64_t seed = kDefaultSeed)
        : dither_(dither), state_(seed) {}

    // Full scale is 1.0 = 32768 steps; beyond it the sample is clipped, not wrapped.
    std::int16_t operator()(float sample);

  private:
    // xorshift64*: fast, and far longer than any render.
    std::uint64_t nextRandom();
    // Uniform in [0, 1) with 24 random bits.
    double uniform() { return double(nextRandom() >> 40) * (1.0 / 16777216.0); }

    bool dither_;
    std::uint64_t state_;
};

// A float sample as a 24-bit step, rounded to the nearest (halves away from zero, as
// the 16-bit path rounds), in the top 24 bits of an int32 as libsndfile takes them. Full
// scale is 1.0 = 8388608 steps; beyond it the sample is clipped, not wrapped. (libsndfile's
// own conversion with clipping floors, a mean error of half a step.)
std::int32_t toInt24Word(float sample);

} // namespace tools
