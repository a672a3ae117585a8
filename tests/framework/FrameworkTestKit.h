// A scripted host and small probe plug-ins for driving mpc::Plugin through its effect
// record, the way a VST 2.4 host does.
#pragma once

#include "framework/Plugin.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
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
    int otherRequests = 0;
};

inline ScriptedHost host;

inline std::intptr_t hostCallback(AEffect* effect, std::int32_t opcode, std::int32_t index,
                                  std::intptr_t value, void*, float) {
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
    default:
        ++host.otherRequests;
        return 0;
    }
}

// ---- Floating-point probes ----

// 1e-20 squared is 1e-40, below the smallest normal float (1.18e-38): a denormal
// result, or 0 when results are flushed. volatile keeps the compiler from folding it.
[[gnu::noinline]] inline float denormalProduct() {
    volatile float tiny = 1e-20f;
    return tiny * tiny;
}

// A denormal operand times one: the operand itself, or 0 when inputs are flushed.
[[gnu::noinline]] inline float denormalTimesOne() {
    volatile float denormal = 1e-40f;
    volatile float one = 1.0f;
    return denormal * one;
}

// ---- Probe plug-ins ----

enum class Fault { None, InPrepare, InReset, InProcessBlock, InParameterChanged, InDisplay };

struct ThrownByProbe : std::runtime_error {
    ThrownByProbe() : std::runtime_error("probe fault") {}
};

// An instrument that renders nothing and records everything it is asked to do. It
// never allocates in its audio hooks, so it can sit inside allocation counts.
class ProbePlugin : public mpc::Plugin {
  public:
    ProbePlugin() {
        productName = "Probe";
        vendorName = "Probe Works";
        uniqueId = vstFourCC('P', 'r', 'b', '1');
        version = 1234;
        isSynth = true;
        numInputs = 0;
        numOutputs = 2;
        tailSize = 4410;
        ++constructed;
        ++alive;
    }
    ~ProbePlugin() override { --alive; }

    void prepare(double rate, std::int32_t maxBlockSize) override {
        note('P');
        ++prepareCalls;
        preparedRate = rate;
        preparedBlockSize = maxBlockSize;
        if (fault == Fault::InPrepare) throw ThrownByProbe();
    }
    void reset() override {
        note('R');
        ++resetCalls;
        if (fault == Fault::InReset) throw ThrownByProbe();
    }
    void processBlock(const mpc::ProcessContext& c) override {
        note('B');
        ++blockCalls;
        context = c;
        std::copy_n(c.events, c.numEvents, seenEvents);
        productInBlock = denormalProduct();
        timesOneInBlock = denormalTimesOne();
        if (fault == Fault::InProcessBlock) throw ThrownByProbe();
    }
    void onParameterChanged(std::int32_t index, float plain) override {
        ++changeCalls;
        changedIndex = index;
        changedPlain = plain;
        if (fault == Fault::InParameterChanged) throw ThrownByProbe();
    }
    bool getParameterDisplay(std::int32_t index, std::string& text, float plain) override {
        if (fault == Fault::InDisplay) throw ThrownByProbe();
        if (index != displayIndex) return false;
        text = "shown " + std::to_string(static_cast<int>(plain));
        return true;
    }

    // The hooks called so far, in order: P = prepare, R = reset, B = processBlock.
    std::string calls() const { return std::string(callLog, static_cast<std::size_t>(numCalls)); }
    std::vector<mpc::EventRecord> events() const {
        return {seenEvents, seenEvents + context.numEvents};
    }

    // Registers a descriptor as it is, so that requests that only read descriptors can be
    // tested with any descriptor at all.
    void pushParameter(const mpc::ParamDescriptor& descriptor) { addParameter(descriptor); }

    static inline int constructed = 0;
    static inline int alive = 0;

    Fault fault = Fault::None;
    int prepareCalls = 0;
    int resetCalls = 0;
    int blockCalls = 0;
    double preparedRate = 0.0;
    std::int32_t preparedBlockSize = -12345;
    mpc::ProcessContext context;
    mpc::EventRecord seenEvents[mpc::kMaxEvents];
    float productInBlock = -1.0f;
    float timesOneInBlock = -1.0f;
    int changeCalls = 0;
    std::int32_t changedIndex = -1;
    float changedPlain = -1.0f;
    std::int32_t displayIndex = -1; // the parameter whose text the probe supplies

  private:
    void note(char c) {
        if (numCalls < static_cast<int>(sizeof(callLog))) callLog[numCalls++] = c;
    }
    char callLog[64] = {};
    int numCalls = 0;
};

// An effect with two inputs and two outputs, for in-place processing.
class EffectProbe : public ProbePlugin {
  public:
    EffectProbe() {
        isSynth = false;
        numInputs = 2;
        numOutputs = 2;
        initialDelay = 64;
    }
};

template <class P> mpc::Plugin* make() {
    return new P();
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

// Audio buffers for a block: each channel holds `frames` samples plus a guard sample.
class AudioBuffers {
  public:
    AudioBuffers(int channels, std::int32_t frames, float fill)
        : frames_(frames), data_(static_cast<std::size_t>(channels),
                                 std::vector<float>(static_cast<std::size_t>(frames) + 1, fill)) {
        for (auto& channel : data_)
            pointers_.push_back(channel.data());
    }
    float** channels() { return pointers_.data(); }
    float* channel(int c) { return data_[static_cast<std::size_t>(c)].data(); }
    std::int32_t frames() const { return frames_; }

    bool allEqual(int c, float value) const {
        const auto& ch = data_[static_cast<std::size_t>(c)];
        return std::all_of(ch.begin(), ch.begin() + frames_, [&](float x) { return x == value; });
    }
    float guard(int c) const {
        return data_[static_cast<std::size_t>(c)][static_cast<std::size_t>(frames_)];
    }

  private:
    std::int32_t frames_;
    std::vector<std::vector<float>> data_;
    std::vector<float*> pointers_;
};

// Puts the scripted host and the probes' counters back before every test.
class FrameworkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host = ScriptedHost{};
        ProbePlugin::constructed = 0;
        ProbePlugin::alive = 0;
    }
};

inline mpc::ParamDescriptor descriptor(mpc::ParamKind kind, std::string name, float minValue,
                                       float maxValue) {
    mpc::ParamDescriptor d;
    d.kind = kind;
    d.id = name;
    d.name = std::move(name);
    d.minValue = minValue;
    d.maxValue = maxValue;
    return d;
}

} // namespace fwtest
