// A scripted host driving the probe plug-ins of tests/framework through the effect
// record, the way a VST 2.4 host does.
#pragma once

#include "tests/framework/FrameworkTestKit.h"
#include "vst2/CallbackHostLink.h"
#include "vst2/EffectBinding.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <gtest/gtest.h>
#include <vector>

namespace fwtest {

// ---- The host ----

// What the host answers and what it saw the plug-in ask. One per test program; the
// fixtures put it back to its defaults before every test.
struct ScriptedHost {
    std::intptr_t versionAnswer = 2400;
    const VstTimeInfo* timeInfo = nullptr;

    int versionRequests = 0;
    AEffect* versionEffect = reinterpret_cast<AEffect*>(1); // something no request sends
    int timeRequests = 0;
    AEffect* timeEffect = nullptr;
    std::int32_t timeIndex = -1;
    std::intptr_t timeValue = -1;
    int automateRequests = 0;
    AEffect* automateEffect = nullptr;
    std::int32_t automateIndex = -1;
    float automateValue = -1.0f;
    int otherRequests = 0;
};

inline ScriptedHost host;

inline std::intptr_t hostCallback(AEffect* effect, std::int32_t opcode, std::int32_t index,
                                  std::intptr_t value, void*, float opt) {
    switch (opcode) {
    case audioMasterVersion:
        ++host.versionRequests;
        host.versionEffect = effect;
        return host.versionAnswer;
    case audioMasterGetTime:
        ++host.timeRequests;
        host.timeEffect = effect;
        host.timeIndex = index;
        host.timeValue = value;
        return reinterpret_cast<std::intptr_t>(host.timeInfo);
    case audioMasterAutomate:
        ++host.automateRequests;
        host.automateEffect = effect;
        host.automateIndex = index;
        host.automateValue = opt;
        return 0;
    default:
        ++host.otherRequests;
        return 0;
    }
}

// ---- One bound instance ----

template <class P = ProbePlugin> class Instance {
  public:
    explicit Instance(audioMasterCallback callback = &hostCallback)
        : effect_(mpc::createEffect(callback, &make<P>)) {}
    ~Instance() { close(); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    AEffect* effect() const { return effect_; }
    P& plugin() const { return *static_cast<P*>(static_cast<mpc::Plugin*>(effect_->object)); }

    std::intptr_t dispatch(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0,
                           void* ptr = nullptr, float opt = 0.0f) const {
        return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
    }
    void process(float** inputs, float** outputs, std::int32_t frames) const {
        effect_->processReplacing(effect_, inputs, outputs, frames);
    }
    void setParameter(std::int32_t index, float value) const {
        effect_->setParameter(effect_, index, value);
    }
    float getParameter(std::int32_t index) const { return effect_->getParameter(effect_, index); }

    void close() {
        if (effect_) dispatch(effClose);
        effect_ = nullptr;
    }

  private:
    AEffect* effect_;
};

// ---- Host-side data ----

// A host's event list: VstEvents with as many entries as needed, pointing at events
// owned here.
class EventList {
  public:
    EventList& midi(std::int32_t deltaFrames, std::uint8_t status, std::uint8_t data1,
                    std::uint8_t data2) {
        VstMidiEvent& e = midi_.emplace_back();
        std::memset(&e, 0, sizeof(e));
        e.type = kVstMidiType;
        e.byteSize = sizeof(VstMidiEvent);
        e.deltaFrames = deltaFrames;
        e.midiData[0] = static_cast<char>(status);
        e.midiData[1] = static_cast<char>(data1);
        e.midiData[2] = static_cast<char>(data2);
        pointers_.push_back(reinterpret_cast<VstEvent*>(&e));
        return *this;
    }
    EventList& sysex(std::int32_t deltaFrames) {
        VstMidiSysexEvent& e = sysex_.emplace_back();
        std::memset(&e, 0, sizeof(e));
        e.type = kVstSysExType;
        e.byteSize = sizeof(VstMidiSysexEvent);
        e.deltaFrames = deltaFrames;
        e.dumpBytes = 3;
        e.sysexDump = dump_;
        pointers_.push_back(reinterpret_cast<VstEvent*>(&e));
        return *this;
    }
    EventList& nullEntry() {
        pointers_.push_back(nullptr);
        return *this;
    }

    // The list as the host hands it over; valid until the next change.
    VstEvents* get() {
        static_assert(offsetof(VstEvents, events) == 2 * sizeof(std::intptr_t));
        storage_.assign(2 + std::max<std::size_t>(pointers_.size(), 2), 0);
        auto* list = reinterpret_cast<VstEvents*>(storage_.data());
        list->numEvents = static_cast<std::int32_t>(pointers_.size());
        list->reserved = 0;
        std::copy(pointers_.begin(), pointers_.end(),
                  reinterpret_cast<VstEvent**>(storage_.data() + 2));
        return list;
    }

  private:
    std::deque<VstMidiEvent> midi_;
    std::deque<VstMidiSysexEvent> sysex_;
    std::vector<VstEvent*> pointers_;
    std::vector<std::intptr_t> storage_;
    char dump_[4] = {char(0xF0), 0x7E, char(0xF7), 0};
};

// Puts the scripted host and the probes' counters back before every test.
class Vst2Test : public ::testing::Test {
  protected:
    void SetUp() override {
        host = ScriptedHost{};
        ProbePlugin::constructed = 0;
        ProbePlugin::alive = 0;
    }
};

} // namespace fwtest
