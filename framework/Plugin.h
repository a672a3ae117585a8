// mpc::Plugin: the framework base class of a VST 2.4 plug-in. It holds identity,
// host link, audio configuration, its parameters (registry, presets and state chunk,
// a ParameterSet) and the fixed event queue; a concrete plug-in derives from it once
// and supplies processBlock.
//
// Threads: the audio thread calls runBlock (processReplacing) and queueEvents
// (effProcessEvents, before its block). Any other host thread may write and read
// parameters, change programs and load or save state. The only hand-over between
// them is the parameter cells (relaxed atomics) and resetRequested.
#pragma once

#include "framework/ProcessContext.h"
#include "framework/vst2.h"
#include "params/ParameterSet.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mpc {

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

    // effMainsChanged with a non-zero value.
    void resume();

    // ---- Block wrapper and event queue (framework/ProcessWrapper.cpp) ----

    // effProcessEvents: copies MIDI events into the queue; never allocates.
    void queueEvents(const VstEvents* list);
    // Appends one MIDI message for the next block (a negative offset counts as 0).
    // False when the queue is full and the message was dropped. Audio thread; never
    // allocates. Used by queueEvents and by bindings whose host delivers events in
    // another form.
    bool queueMidiEvent(std::int32_t offset, std::uint8_t status, std::uint8_t data1,
                        std::uint8_t data2);
    // processReplacing with frames >= 1; the transport comes from audioMasterGetTime.
    void runBlock(float** inputs, float** outputs, std::int32_t frames);
    // The same block for a binding that learns the transport from its host's own
    // messages: the time fields of `time` (hasTimeInfo to timeSigDenominator) are used
    // instead of asking through the VST callback; its other fields are ignored.
    void runBlock(float** inputs, float** outputs, std::int32_t frames, const ProcessContext& time);

    // ---- Audio configuration (framework/Plugin.cpp) ----

    // effSetSampleRate and effSetBlockSize: stored for the next prepare, which runs on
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
    // effGetParamDisplay; the caller checks the index.
    std::string getParameterText(std::int32_t index) { return parameters.getParameterText(index); }
    // effString2Parameter; the caller checks the index and that text is not null.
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

    AEffect* effect = nullptr;
    audioMasterCallback hostCallback = nullptr;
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

  private:
    // The block wrapper; time null asks the host through the VST callback.
    void runBlockWith(float** inputs, float** outputs, std::int32_t frames,
                      const ProcessContext* time);
};

// Defined by the concrete plug-in: builds the one object of a new instance.
// May throw (out of memory); the entry point catches it.
Plugin* createPlugin();

// Builds an instance for a host: asks the host's version (0 refuses), creates the
// object with factory, allocates and fills the effect record and links the two.
// Returns null when refused or when anything fails; never throws.
AEffect* createEffect(audioMasterCallback host, Plugin* (*factory)());

// The four function entries of the effect record.
extern "C" {
std::intptr_t vstDispatcher(AEffect* effect, std::int32_t opcode, std::int32_t index,
                            std::intptr_t value, void* ptr, float opt);
void vstSetParameter(AEffect* effect, std::int32_t index, float value);
float vstGetParameter(AEffect* effect, std::int32_t index);
void vstProcessReplacing(AEffect* effect, float** inputs, float** outputs, std::int32_t frames);
}

} // namespace mpc
