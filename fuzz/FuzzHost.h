// The host side shared by the fuzz targets: one plug-in instance created through the
// library's entry point, a host callback that checks what the plug-in tells it, and the
// checks every target makes. A failed check aborts, which libFuzzer records as a crash.
#pragma once

#include "framework/Plugin.h"
#include "vst2/vst2.h"

#include <cstdint>
#include <vector>

namespace fuzz {

// Prints what broke and aborts.
[[noreturn]] void fault(const char* what, double detail = 0.0);

// Time information the host answers with; null when it has none.
void setTimeInfo(const VstTimeInfo* info);

// An instance created through VSTPluginMain and switched on at 44100 Hz with blocks of
// up to 512 frames, the way hosts start a plug-in.
class Instance {
  public:
    Instance();
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    AEffect* effect() const { return effect_; }
    mpc::Plugin& plugin() const { return *static_cast<mpc::Plugin*>(effect_->object); }
    std::intptr_t dispatch(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0,
                           void* ptr = nullptr, float opt = 0.0f);

    // effClose, then a fresh instance in its place.
    void reopen();

    // Every parameter value cell, read the way the host reads it.
    std::vector<float> cells() const;
    // A copy of the chunk the plug-in hands out.
    std::vector<std::uint8_t> saveChunk();

    // One processReplacing call into two buffers of exactly `frames` floats (none for a
    // count below 1), then the output checks: every sample finite and within 0.891.
    // Now and then the host hands a null channel, a null channel array, or buffers that
    // are float-aligned only.
    void processBlock(std::int32_t frames, std::uint8_t bufferStyle);

  private:
    AEffect* effect_ = nullptr;
};

// Every cell finite and within [0, 1].
void checkCells(const Instance& instance);

} // namespace fuzz
