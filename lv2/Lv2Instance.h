// One LV2 instance of the plug-in: the plug-in object, the host's port buffers and what
// the binding remembers between runs. The LV2 entry points in Lv2Entry.cpp forward here.
#pragma once

#include "framework/Plugin.h"
#include "lv2/AtomInput.h"
#include "lv2/PortLayout.h"

#include <cstdint>
#include <lv2/atom/atom.h>
#include <lv2/state/state.h>
#include <memory>
#include <vector>

namespace tarvexlv2 {

class Lv2Instance {
  public:
    Lv2Instance(std::unique_ptr<mpc::Plugin> plugin, const LV2_URID_Map& map, double sampleRate,
                std::int32_t maxBlockFrames);

    // Instantiation thread, also between runs (hosts may connect a port again).
    void connect(std::uint32_t port, void* data);
    // Mains on: prepares for the rate if needed and resets the voice.
    void activate();
    // Audio thread: control inputs, then the sequence, then the block, then the lights.
    // frames may be 0 (controls and events are taken; nothing is rendered). Must not
    // allocate, lock or log.
    void run(std::uint32_t frames);

    // The state extension: the plug-in's state chunk under one property. A restore also
    // takes a preset's program number (see kProgramUri) when there is no chunk.
    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

  private:
    void applyControlInputs();
    void writeControlOutputs();
    // After a restore: the port values that the plug-in's parameters already reflect.
    void keepRestoredValues();

    std::unique_ptr<mpc::Plugin> plugin_;
    Urids urids_;
    TransportFollower transport_;

    const LV2_Atom_Sequence* midiIn_ = nullptr;
    float* audioOut_[2] = {};
    // One control input: the host's buffer, the parameter it sets and what was last
    // handed to the plug-in.
    struct ControlInput {
        const float* buffer = nullptr;
        std::int32_t parameter = -1;
        // Bits of the value when it was last handed to the plug-in; only a change is
        // applied, so parameters set another way (state, the preset rule) stay until
        // the host moves the port.
        std::uint32_t appliedBits = 0;
        bool applied = false;
        // A restore replaced the parameters, but this port was not connected then
        // (hosts may restore first and connect afterwards), or was connected again
        // since: the value it holds at the next run is what the host had before the
        // state, so it is taken as the port's starting point instead of being applied.
        bool keepOnNextRead = false;
    };
    struct ControlOutput {
        float* buffer = nullptr;
        std::int32_t parameter = -1;
    };
    // Sized once from the plug-in's port roles; run() only indexes them.
    std::vector<ControlInput> controlIn_;
    std::vector<ControlOutput> controlOut_;
    bool restoredSinceRun_ = false;
};

} // namespace tarvexlv2
