// mpc::Plugin: the framework base class of a plug-in, whatever format carries it. It
// holds identity, the host link, audio configuration, its parameters (registry, presets
// and state chunk, a ParameterSet) and the fixed event queue; a concrete plug-in derives
// from it once and supplies processBlock. A format's adapter (vst2/, lv2/) turns its
// host's calls into the operations below.
//
// Threads: the audio thread calls runBlock and queueMidiEvent (before its block). Any
// other host thread may write and read parameters, change programs and load or save
// state. The only hand-over between them is the parameter cells (relaxed atomics) and
// resetRequested.
#pragma once

#include "framework/HostLink.h"
#include "framework/ProcessContext.h"
#include "params/ParameterSet.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mpc {

// A four-character code as one number, first character in the high byte: how plug-in
// identities are written.
constexpr std::int32_t fourCC(char a, char b, char c, char d) {
    return static_cast<std::int32_t>(
        (static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24) |
        (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16) |
        (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8) |
        static_cast<std::uint32_t>(static_cast<unsigned char>(d)));
}

class Plugin {
  public:
    Plugin() = default;
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // ---- Table of virtual operations (this order is part of the design) ----

    virtual ~Plugin();
    // Audio configuration changed. Called on the audio thread before a block, or on the
    // thread that switches the mains on. Must not be called concurrently with a block.
    virtual void prepare(double sampleRate, std::int32_t maxBlockSize);
    // Clear all sound state. Audio thread (block start) or the mains-on thread.
    virtual void reset();
    // Audio thread, once per block; numFrames >= 1; must not allocate, lock or log.
    virtual void processBlock(const ProcessContext& context) = 0;
    // Called on the writer's thread after a cell was stored, with the stored plain value.
    virtual void onParameterChanged(std::int32_t index, float plain);
    // Plug-in specific bytes at the end of the state chunk. Host thread.
    virtual void writeExtraState(std::vector<std::uint8_t>& bytes);
    virtual void readExtraState(const std::uint8_t* data, std::uint32_t size);
    // Lets a plug-in supply its own display text; false falls back to formatValue.
    virtual bool getParameterDisplay(std::int32_t index, std::string& text, float plain);

    // ---- Lifecycle (framework/Plugin.cpp) ----

    // Mains on: the host switched the plug-in on.
    void resume();

    // ---- The host link (framework/HostLink.h) ----

    // Set by the adapter that binds this object, before the first block; owned from
    // then on. Null (the default) means no host to ask or to tell.
    void attachHost(std::unique_ptr<HostLink> link) { host_ = std::move(link); }
    HostLink* host() const { return host_.get(); }

    // ---- Block wrapper and event queue (framework/ProcessWrapper.cpp) ----

    // Appends one MIDI message for the next block (a negative offset counts as 0).
    // False when the queue is full and the message was dropped. Audio thread; never
    // allocates. Each adapter turns its host's event lists into these calls.
    bool queueMidiEvent(std::int32_t offset, std::uint8_t status, std::uint8_t data1,
                        std::uint8_t data2);
    // One block with frames >= 1; the transport comes from the host link's readTime.
    void runBlock(float** inputs, float** outputs, std::int32_t frames);
    // The same block for an adapter that learns the transport from its host's own
    // messages: the time fields of `time` (hasTimeInfo to timeSigDenominator) are used
    // instead of asking the host link; its other fields are ignored.
    void runBlock(float** inputs, float** outputs, std::int32_t frames, const ProcessContext& time);
    // Silences every output of a block, except a buffer that is also an input (in-place
    // processing keeps the input samples). What an adapter delivers for a block that
    // threw part way; also the wrapper's own start of a block.
    void clearOutputs(float** inputs, float** outputs, std::int32_t frames) const;

    // ---- Audio configuration (framework/Plugin.cpp) ----

    // The host's rate and largest block: stored for the next prepare, which runs on
    // the next mains-on or before the next block, also when the value is unchanged.
    void setSampleRate(double rateHz);
    void setBlockSize(std::int32_t frames);
    double getSampleRate() const { return sampleRate; }
    std::int32_t getBlockSize() const { return blockSize; }
    bool isPrepared() const { return prepared; }

    // ---- Parameters, presets and state: forwarded to the ParameterSet ----

    std::int32_t addParameter(const ParamDescriptor& descriptor) {
        return parameters.addParameter(descriptor);
    }
    static ParamDescriptor makeChoiceParameter(std::string id, std::string name,
                                               std::vector<std::string> labels,
                                               std::int32_t defaultIndex) {
        return ParameterSet::makeChoiceParameter(std::move(id), std::move(name), std::move(labels),
                                                 defaultIndex);
    }
    std::int32_t getParameterCount() const { return parameters.getParameterCount(); }
    float getParameterNormalized(std::int32_t index) const {
        return parameters.getParameterNormalized(index);
    }
    void setParameterNormalized(std::int32_t index, float value) {
        parameters.setParameterNormalized(index, value);
    }
    void setParameterPlain(std::int32_t index, float plain) {
        parameters.setParameterPlain(index, plain);
    }
    float getParameterPlain(std::int32_t index) const {
        return parameters.getParameterPlain(index);
    }
    // The value as the host shows it; the caller checks the index.
    std::string getParameterText(std::int32_t index) { return parameters.getParameterText(index); }
    // A value the host typed; the caller checks the index and that text is not null.
    bool parseParameterText(std::int32_t index, const char* text) {
        return parameters.parseParameterText(index, text);
    }
    void addPreset(std::string name, std::vector<float> values) {
        parameters.addPreset(std::move(name), std::move(values));
    }
    // A valid program is applied and a reset requested before the next block.
    void setProgram(std::int32_t index);
    std::int32_t getProgramCount() const { return parameters.getProgramCount(); }
    const std::vector<std::uint8_t>& getStateChunk() { return parameters.getStateChunk(); }
    // A chunk that is read to its end requests a reset before the next block.
    bool setStateChunk(const void* data, std::size_t size);

    // ---- Members, in declaration order ----

    const char* productName = "";
    const char* vendorName = "";
    std::int32_t uniqueId = 0;
    std::int32_t version = 0;
    bool isSynth = false;
    std::int32_t numInputs = 0;
    std::int32_t numOutputs = 0;
    // The plug-in's processBlock writes every frame of every non-null output it is
    // handed, whatever happens in the block: the wrapper then leaves the outputs to it
    // instead of clearing them first (a second pass over the buffers, which at idle
    // costs more than the silence itself).
    bool writesWholeOutputs = false;
    bool receivesMidi = false;
    bool sendsMidi = false;
    std::int32_t initialDelay = 0;
    std::int32_t tailSize = 0;

  private:
    // Hands what the parameters report to this object's virtual operations.
    struct ParamHooks final : ParamListener {
        explicit ParamHooks(Plugin& p) : plugin(p) {}
        void parameterStored(std::int32_t index, float plain) override {
            plugin.onParameterChanged(index, plain);
        }
        bool displayText(std::int32_t index, std::string& text, float plain) override {
            return plugin.getParameterDisplay(index, text, plain);
        }
        void writeExtraState(std::vector<std::uint8_t>& bytes) override {
            plugin.writeExtraState(bytes);
        }
        void readExtraState(const std::uint8_t* data, std::uint32_t size) override {
            plugin.readExtraState(data, size);
        }
        Plugin& plugin;
    };
    ParamHooks paramHooks{*this};

  public:
    // The descriptors, value cells, presets, current program and chunk buffer.
    ParameterSet parameters{paramHooks};

  private:
    std::unique_ptr<HostLink> host_;
    // The record each block hands to processBlock (framework/ProcessWrapper.cpp).
    ProcessContext blockContext;
    double sampleRate = 44100.0;
    std::int32_t blockSize = 128;
    bool prepared = false;

  public:
    std::atomic<bool> resetRequested{false};

    EventRecord inEvents[kMaxEvents];
    std::int32_t numInEvents = 0;

  protected:
    // Stores an already computed normalized value (clamped here) and notifies.
    void storeNormalized(std::int32_t index, float normalized) {
        parameters.storeNormalized(index, normalized);
    }
    // Audio thread: tells the host, if there is one, the stored value of a parameter
    // the plug-in writes itself.
    void reportOutputParameter(std::int32_t index) {
        if (host_) host_->outputParameterChanged(index, getParameterNormalized(index));
    }

  private:
    // The block wrapper; time null asks the host link.
    void runBlockWith(float** inputs, float** outputs, std::int32_t frames,
                      const ProcessContext* time);
};

// Defined by the concrete plug-in: builds the one object of a new instance, for
// whichever adapter's entry point asks. May throw (out of memory); the entry points
// catch it.
Plugin* createPlugin();

} // namespace mpc
