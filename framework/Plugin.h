// mpc::Plugin: the framework base class of a VST 2.4 plug-in. It holds identity,
// host link, audio configuration, the parameter registry, presets, the state chunk
// buffer and the fixed event queue; a concrete plug-in derives from it once and
// supplies processBlock.
//
// Threads: the audio thread calls runBlock (processReplacing) and queueEvents
// (effProcessEvents, before its block). Any other host thread may write and read
// parameters, change programs and load or save state. The only hand-over between
// them is the parameter cells (relaxed atomics) and resetRequested.
#pragma once

#include "framework/ProcessContext.h"
#include "framework/vst2.h"
#include "params/ParamDescriptor.h"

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

    // ---- Parameter registry (params/) ----

    std::int32_t addParameter(const ParamDescriptor& descriptor);
    static ParamDescriptor makeChoiceParameter(std::string id, std::string name,
                                               std::vector<std::string> labels,
                                               std::int32_t defaultIndex);
    std::int32_t getParameterCount() const { return static_cast<std::int32_t>(params.size()); }
    float getParameterNormalized(std::int32_t index) const;
    // Host write: index checked, value clamped to [0, 1], stored, then notified.
    void setParameterNormalized(std::int32_t index, float value);
    // Text-entry write of a plain value.
    void setParameterPlain(std::int32_t index, float plain);
    // Plain value of a parameter's current cell; no allocation (audio side uses it).
    float getParameterPlain(std::int32_t index) const;
    // effGetParamDisplay; the caller checks the index.
    std::string getParameterText(std::int32_t index);
    // effString2Parameter; the caller checks the index and that text is not null.
    bool parseParameterText(std::int32_t index, const char* text);

    // ---- Presets and programs (params/) ----

    void addPreset(std::string name, std::vector<float> values);
    void setProgram(std::int32_t index);
    std::int32_t getProgramCount() const;

    // ---- State chunk (params/) ----

    const std::vector<std::uint8_t>& getStateChunk();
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
    bool receivesMidi = false;
    bool sendsMidi = false;
    std::int32_t initialDelay = 0;
    std::int32_t tailSize = 0;

    std::vector<ParamDescriptor> params;
    // One separately allocated cell per parameter; a cell's address never changes.
    std::vector<std::unique_ptr<std::atomic<float>>> paramValues;
    std::vector<Preset> presets;
    // Set by program changes and read by program requests, which hosts may send from
    // different threads.
    std::atomic<std::int32_t> currentProgram{0};

    double sampleRate = 44100.0;
    std::int32_t blockSize = 128;
    bool prepared = false;
    std::atomic<bool> resetRequested{false};
    std::vector<std::uint8_t> chunkBuffer;

    EventRecord inEvents[kMaxEvents];
    std::int32_t numInEvents = 0;

  protected:
    // Stores an already computed normalized value (clamped here) and notifies.
    void storeNormalized(std::int32_t index, float normalized);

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
