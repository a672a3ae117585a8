// Helpers for driving Tarvex block by block with hand-made event lists, as the
// processing wrapper would, and for recording what the plug-in tells the host.
#pragma once

#include "framework/ProcessContext.h"
#include "framework/vst2.h"
#include "synth/Tarvex.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace synthtest {

inline mpc::EventRecord noteOnAt(int offset, int note, int velocity = 80, int channel = 0) {
    return {offset, static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(note),
            static_cast<std::uint8_t>(velocity)};
}

inline mpc::EventRecord noteOffAt(int offset, int note, int channel = 0) {
    return {offset, static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(note), 64};
}

inline mpc::EventRecord controllerAt(int offset, int controller, int value = 0, int channel = 0) {
    return {offset, static_cast<std::uint8_t>(0xB0 | channel),
            static_cast<std::uint8_t>(controller), static_cast<std::uint8_t>(value)};
}

// One automate request as the host saw it.
struct AutomateCall {
    std::int32_t index;
    float value;
};

// The host side: a callback that logs audioMasterAutomate, shared by one test at a time.
class HostLog {
  public:
    HostLog();
    ~HostLog();
    static std::intptr_t callback(AEffect* effect, std::int32_t opcode, std::int32_t index,
                                  std::intptr_t value, void* ptr, float opt);
    // Requests for one parameter index, in order.
    std::vector<AutomateCall> callsFor(std::int32_t index) const;
    std::vector<AutomateCall> calls;
    int otherRequests = 0;
    const AEffect* lastEffect = nullptr;
};

// A synth with two output buffers, driven one block at a time.
class SynthRig {
  public:
    explicit SynthRig(int maxFrames = 4096);

    // Binds the synth to log as its host (callback and a dummy effect record).
    void connect(HostLog& log);

    // Renders one block of frames with the events (sorted by the caller).
    void run(const std::vector<mpc::EventRecord>& events, int frames, bool playing = false);

    // The context run() hands over, for tests that change channels or counts first.
    mpc::ProcessContext context(const std::vector<mpc::EventRecord>& events, int frames,
                                bool playing = false);

    std::unique_ptr<tarvex::Tarvex> synth;
    std::vector<float> left, right;
    float* channels[2] = {};
    AEffect effect{};
};

// Held notes of the engine, oldest first, as (note, holds) pairs.
std::vector<std::pair<int, int>> heldNotes(const tarvex::SynthEngine& engine);

} // namespace synthtest
