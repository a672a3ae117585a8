// What passes between the panel's server thread and the audio thread, and nothing else:
// the changes the page asks for (a queue the audio thread drains at the start of a
// period), and what the audio thread saw at the end of its last period (atomics the
// server reads). Neither side waits for the other.
#pragma once

#include "tools/panel/SpscQueue.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace panel {

struct PanelChange {
    // Start (index 1) or stop (0) the sequencer; a pattern to switch to at the next bar;
    // a sound slot (from 1) to store the playing sound into.
    enum class Kind : std::uint8_t { Parameter, Program, Transport, Pattern, StoreSound };
    Kind kind = Kind::Parameter;
    std::int32_t index = 0; // the parameter, program, pattern or slot
    float value = 0.0f;     // normalized, for a parameter
};

struct PanelLink {
    static constexpr std::int32_t kMaxParameters = 64;

    // Server thread -> audio thread.
    SpscQueue<PanelChange, 256> changes;

    // Audio thread -> server thread: the values after the last period.
    std::array<std::atomic<float>, kMaxParameters> values{};
    std::atomic<std::int32_t> program{0};
    // The sequencer: the pattern it plays, the step in it (-1 while stopped).
    std::atomic<std::int32_t> pattern{0};
    std::atomic<std::int32_t> step{-1};
    std::atomic<std::uint64_t> periods{0};
};

} // namespace panel
