// Small probe plug-ins for driving mpc::Plugin through its own operations, as any
// format's adapter does, and a host link that records what the core asks and tells.
#pragma once

#include "framework/Plugin.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace fwtest {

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

// A failure in each step of a block, with the calls the probe records after the block
// that follows it: the adapters and the core must agree on how a block recovers.
struct BlockFaultCase {
    const char* name;
    Fault fault;
    const char* callsAfterRecovery;
};
inline constexpr BlockFaultCase kBlockFaultCases[] = {
    // A failed prepare is tried again on the next block, with the reset still due.
    {"prepare", Fault::InPrepare, "PPRB"},
    // The reset request was taken by the failed block.
    {"reset", Fault::InReset, "PRB"},
    {"processBlock", Fault::InProcessBlock, "PRBB"},
};

// An instrument that renders nothing and records everything it is asked to do. It
// never allocates in its audio hooks, so it can sit inside allocation counts.
class ProbePlugin : public mpc::Plugin {
  public:
    ProbePlugin() {
        productName = "Probe";
        vendorName = "Probe Works";
        uniqueId = mpc::fourCC('P', 'r', 'b', '1');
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
        if (reportInBlock >= 0) reportOutputParameter(reportInBlock);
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
    std::int32_t displayIndex = -1;  // the parameter whose text the probe supplies
    std::int32_t reportInBlock = -1; // the parameter the probe reports in every block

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

// ---- A host link ----

// Answers readTime with a copy of `time` (when set) and records what it was asked and
// told. Fixed storage, so it can sit inside allocation counts.
class RecordingLink final : public mpc::HostLink {
  public:
    void readTime(mpc::ProcessContext& context) override {
        ++timeRequests;
        if (!time) return;
        const mpc::ProcessContext saved = context;
        context = *time;
        // Only the transport fields are the link's to fill.
        context.inputs = saved.inputs;
        context.outputs = saved.outputs;
        context.numInputs = saved.numInputs;
        context.numOutputs = saved.numOutputs;
        context.numFrames = saved.numFrames;
        context.events = saved.events;
        context.numEvents = saved.numEvents;
        context.sampleRate = saved.sampleRate;
    }
    void outputParameterChanged(std::int32_t index, float normalized) override {
        if (numReports < kMaxReports) reports[numReports++] = {index, normalized};
    }

    struct Report {
        std::int32_t index;
        float normalized;
    };
    static constexpr int kMaxReports = 64;

    const mpc::ProcessContext* time = nullptr;
    int timeRequests = 0;
    Report reports[kMaxReports] = {};
    int numReports = 0;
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

// ---- One object driven as an adapter drives it ----

template <class P = ProbePlugin> class Rig {
  public:
    Rig() : plugin_(std::make_unique<P>()) {}

    P& plugin() const { return *plugin_; }
    void process(float** inputs, float** outputs, std::int32_t frames) const {
        plugin_->runBlock(inputs, outputs, frames);
    }
    // One block into two fresh output buffers.
    void run(std::int32_t frames) const {
        AudioBuffers out(2, frames, 0.0f);
        process(nullptr, out.channels(), frames);
    }
    // One MIDI message for the next block, as an adapter hands its host's events on.
    bool midi(std::int32_t offset, std::uint8_t status, std::uint8_t data1,
              std::uint8_t data2) const {
        return plugin_->queueMidiEvent(offset, status, data1, data2);
    }
    // Gives the object a recording host link and returns it (owned by the object).
    RecordingLink& link() const {
        auto owned = std::make_unique<RecordingLink>();
        RecordingLink& link = *owned;
        plugin_->attachHost(std::move(owned));
        return link;
    }

  private:
    std::unique_ptr<P> plugin_;
};

// Puts the probes' counters back before every test.
class CoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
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

// Every host-time field of a block's context, one by one, so a failure names the field.
inline void expectTimeFields(const mpc::ProcessContext& got, const mpc::ProcessContext& want) {
    EXPECT_EQ(got.hasTimeInfo, want.hasTimeInfo);
    EXPECT_EQ(got.transportPlaying, want.transportPlaying);
    EXPECT_EQ(got.transportRecording, want.transportRecording);
    EXPECT_EQ(got.cycleActive, want.cycleActive);
    EXPECT_EQ(got.tempoValid, want.tempoValid);
    EXPECT_EQ(got.ppqPosValid, want.ppqPosValid);
    EXPECT_EQ(got.tempo, want.tempo);
    EXPECT_EQ(got.ppqPos, want.ppqPos);
    EXPECT_EQ(got.barStartPos, want.barStartPos);
    EXPECT_EQ(got.cycleStartPos, want.cycleStartPos);
    EXPECT_EQ(got.cycleEndPos, want.cycleEndPos);
    EXPECT_EQ(got.samplePos, want.samplePos);
    EXPECT_EQ(got.timeSigNumerator, want.timeSigNumerator);
    EXPECT_EQ(got.timeSigDenominator, want.timeSigDenominator);
}

} // namespace fwtest
