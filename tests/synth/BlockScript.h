// Helpers for driving Tarvex block by block with hand-made event lists, as the
// processing wrapper would, and for recording what the plug-in tells the host.
#pragma once

#include "framework/HostLink.h"
#include "framework/ProcessContext.h"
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

// One output parameter change as the host was told it.
struct AutomateCall {
    std::int32_t index;
    float value;
};

// The host side: what the synth reported through its host link.
class HostLog {
  public:
    HostLog();
    // Reports for one parameter index, in order.
    std::vector<AutomateCall> callsFor(std::int32_t index) const;
    std::vector<AutomateCall> calls; // room reserved: reporting never allocates
    int timeRequests = 0;
};

// A host link that writes into a log owned by the test.
class LogLink final : public mpc::HostLink {
  public:
    explicit LogLink(HostLog& log) : log_(log) {}
    void readTime(mpc::ProcessContext& context) override;
    void outputParameterChanged(std::int32_t index, float normalized) override;

  private:
    HostLog& log_;
};

// A synth with two output buffers, driven one block at a time.
class SynthRig {
  public:
    explicit SynthRig(int maxFrames = 4096);

    // Gives the synth a host link that writes into log.
    void connect(HostLog& log);

    // Renders one block of frames with the events (sorted by the caller).
    void run(const std::vector<mpc::EventRecord>& events, int frames, bool playing = false);

    // The context run() hands over, for tests that change channels or counts first.
    mpc::ProcessContext context(const std::vector<mpc::EventRecord>& events, int frames,
                                bool playing = false);

    std::unique_ptr<tarvex::Tarvex> synth;
    std::vector<float> left, right;
    float* channels[2] = {};
};

// Held notes of the engine, oldest first, as (note, holds) pairs.
std::vector<std::pair<int, int>> heldNotes(const tarvex::SynthEngine& engine);

} // namespace synthtest
