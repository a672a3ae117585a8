// A tiny in-process VST 2.4 plug-in that records what its host does to it and calls
// back the way a real plug-in does, so the host library can be checked on its own.
#pragma once

#include "vst2/vst2.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace fake {

// How the next created instance behaves; reset to defaults by resetConfig().
struct Config {
    std::int32_t magic = kEffectMagic;
    std::int32_t numInputs = 0;
    std::int32_t numOutputs = 2;
    bool returnNull = false;
};

struct DispatchCall {
    std::int32_t opcode;
    std::int32_t index;
    std::intptr_t value;
    bool hasPtr;
    float opt;
};

// One event as it reached effProcessEvents, copied out of the host's storage.
struct ReceivedEvent {
    std::int32_t type;
    std::int32_t byteSize;
    std::int32_t deltaFrames;
    std::array<std::uint8_t, 3> midi;
    std::vector<std::uint8_t> sysEx;
};

struct Instance {
    AEffect effect{};
    audioMasterCallback host = nullptr;
    std::intptr_t versionSeen = 0; // the host's answer to audioMasterVersion
    std::vector<DispatchCall> calls;
    std::vector<ReceivedEvent> events;
    std::array<float, 4> params{};
    std::vector<std::uint8_t> chunk{1, 2, 3, 4, 5};
    std::vector<std::uint8_t> receivedChunk;
    std::int32_t receivedChunkIndex = -1;
    // processReplacing
    int blocks = 0;
    std::int32_t lastFrames = 0;
    bool lastInputsNull = false;
    std::array<bool, 8> lastOutputNull{};
    bool sawTimeInfo = false;
    VstTimeInfo timeSeen{};
};

// The entry point, VSTPluginMain's signature.
AEffect* entry(audioMasterCallback host);

Config& config();
void resetConfig();
Instance* instanceOf(AEffect* effect);
int liveInstances();
int closeCount();

// What processReplacing writes: a value per channel and frame that no other block
// produces by accident.
inline float sampleValue(int channel, int frame) {
    return static_cast<float>(channel + 1) + static_cast<float>(frame) / 4096.0f;
}

// The fake's program names; index 3 and above is refused.
constexpr int kNumPrograms = 3;
std::string programName(int index);

} // namespace fake
