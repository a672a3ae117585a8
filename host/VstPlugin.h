// One VST 2.4 plug-in instance driven the way a DAW drives it.
#pragma once

#include "host/HostCallback.h"
#include "host/LoadError.h"
#include "host/MidiEvents.h"
#include "host/PluginLibrary.h"
#include "vst2/vst2.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vsthost {

struct HostOptions {
    // Answer to audioMasterVersion at creation; 0 refuses the plug-in.
    std::intptr_t vstVersion = HostCallback::kDefaultVstVersion;
    // Largest block process() accepts; its buffers are allocated once, up front.
    std::int32_t maxBlockFrames = 4096;
    std::size_t automationCapacity = HostCallback::kDefaultAutomationCapacity;
};

// Owns a plug-in library, the effect it created and the host state answering it.
//
// Creation only calls VSTPluginMain and checks the record; the DAW sequence that
// follows (effOpen, then sample rate, block size and mains on) is up to the caller:
// open() and resume() do it. Destruction (or close()) sends effClose, then closes the
// library. After close() every request answers 0 and process() does nothing.
//
// process(), sendEvents(), setParameter() and parameter() allocate nothing: the
// output and input buffers and their pointer arrays are made at creation. Movable;
// the host state lives on the heap, so a move leaves the plug-in's view of it intact.
// A moved-from instance is closed and has no host state: only close(), isOpen() and
// assignment remain meaningful.
class VstPlugin {
  public:
    // Loads the library at path and creates one instance. Throws LoadError with a
    // clear message: cannot open, no entry point, entry returned null, bad magic.
    explicit VstPlugin(const std::string& path, const HostOptions& options = {});
    // Creates an instance from an entry point already in the process (a plug-in
    // linked into the program); no library is opened or closed. `name` is used in
    // error messages only.
    VstPlugin(VSTPluginMainProc entry, const std::string& name, const HostOptions& options = {});
    ~VstPlugin();

    VstPlugin(VstPlugin&& other) noexcept;
    VstPlugin& operator=(VstPlugin&& other) noexcept;
    VstPlugin(const VstPlugin&) = delete;
    VstPlugin& operator=(const VstPlugin&) = delete;

    // effClose, then the library is closed. Safe to call more than once.
    void close();
    bool isOpen() const { return effect_ != nullptr; }

    // The record as the plug-in filled it; valid until close(). Prefer the helpers.
    const AEffect& effect() const { return *effect_; }
    AEffect* rawEffect() { return effect_; }
    HostCallback& host() { return *host_; }
    const HostCallback& host() const { return *host_; }

    // ---- Record fields ----
    std::int32_t numPrograms() const { return effect_ ? effect_->numPrograms : 0; }
    std::int32_t numParameters() const { return effect_ ? effect_->numParams : 0; }
    std::int32_t numInputs() const { return numInputs_; }
    std::int32_t numOutputs() const { return numOutputs_; }
    std::int32_t flags() const { return effect_ ? effect_->flags : 0; }
    std::int32_t uniqueId() const { return effect_ ? effect_->uniqueID : 0; }
    std::int32_t version() const { return effect_ ? effect_->version : 0; }

    // ---- Dispatcher ----
    // Any request, with the host state answering the plug-in's callbacks meanwhile.
    std::intptr_t dispatch(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0,
                           void* ptr = nullptr, float opt = 0.0f);

    void open() { dispatch(effOpen); }
    void setSampleRate(float sampleRate) { dispatch(effSetSampleRate, 0, 0, nullptr, sampleRate); }
    void setBlockSize(std::int32_t frames) { dispatch(effSetBlockSize, 0, frames); }
    void mainsOn() { dispatch(effMainsChanged, 0, 1); }
    void mainsOff() { dispatch(effMainsChanged, 0, 0); }
    void startProcess() { dispatch(effStartProcess); }
    void stopProcess() { dispatch(effStopProcess); }
    // The sequence a DAW uses to (re)start audio with a configuration: mains off,
    // sample rate, block size, mains on, start processing. Also sets the time
    // information's sample rate.
    void resume(double sampleRate, std::int32_t blockSize);

    // ---- Identity and capabilities ----
    std::string effectName();
    std::string vendorString();
    std::string productString();
    std::intptr_t vendorVersion() { return dispatch(effGetVendorVersion); }
    std::intptr_t vstVersion() { return dispatch(effGetVstVersion); }
    std::intptr_t category() { return dispatch(effGetPlugCategory); }
    std::intptr_t tailSize() { return dispatch(effGetTailSize); }
    std::intptr_t midiInputChannels() { return dispatch(effGetNumMidiInputChannels); }
    std::intptr_t midiOutputChannels() { return dispatch(effGetNumMidiOutputChannels); }
    // 1 yes, -1 no, 0 no answer.
    std::intptr_t canDo(const std::string& capability);
    // Pin descriptions; nullopt when the plug-in refuses the index.
    std::optional<VstPinProperties> inputProperties(std::int32_t index);
    std::optional<VstPinProperties> outputProperties(std::int32_t index);

    // ---- Programs ----
    void setProgram(std::int32_t program) { dispatch(effSetProgram, 0, program); }
    std::int32_t program() { return static_cast<std::int32_t>(dispatch(effGetProgram)); }
    std::string programName();
    // nullopt when the plug-in refuses the index.
    std::optional<std::string> programNameIndexed(std::int32_t index);
    std::vector<std::string> programNames();

    // ---- Parameters ----
    void setParameter(std::int32_t index, float normalized);
    float parameter(std::int32_t index);
    std::string parameterName(std::int32_t index);
    std::string parameterLabel(std::int32_t index);
    std::string parameterDisplay(std::int32_t index);
    // effString2Parameter: true when the plug-in took the text.
    bool setParameterText(std::int32_t index, const std::string& text);
    bool canBeAutomated(std::int32_t index) { return dispatch(effCanBeAutomated, index) != 0; }
    std::optional<VstParameterProperties> parameterProperties(std::int32_t index);

    // ---- State ----
    // A copy of the chunk the plug-in hands out (empty when it gives none); isProgram
    // asks for the current program's state instead of the whole bank.
    std::vector<std::uint8_t> getChunk(bool isProgram = false);
    // true when the plug-in accepted the chunk.
    bool setChunk(const std::vector<std::uint8_t>& bytes, bool isProgram = false);
    bool setChunk(const void* data, std::size_t size, bool isProgram = false);

    // ---- Audio ----
    // Sends the list to effProcessEvents. The list must stay alive and unchanged until
    // the next process() has returned.
    std::intptr_t sendEvents(MidiEvents& events);
    std::intptr_t sendEvents(VstEvents* events) { return dispatch(effProcessEvents, 0, 0, events); }
    // One processReplacing call of `frames` frames into the owned buffers. frames is
    // passed on as it is, also 0 or negative; a count above maxBlockFrames is not
    // sent and answers false. Outputs keep what the plug-in left in them.
    bool process(std::int32_t frames);
    // sendEvents(events) followed by process(frames).
    bool process(std::int32_t frames, MidiEvents& events);

    std::int32_t maxBlockFrames() const { return maxBlockFrames_; }
    // Output channel ch, maxBlockFrames samples (the last block in the first frames).
    std::span<const float> output(std::int32_t ch) const;
    // Input channel ch, maxBlockFrames samples, for the caller to fill (zero at start).
    std::span<float> input(std::int32_t ch);
    // Sets every output sample, so a test can see which samples the plug-in wrote.
    void fillOutputs(float value);
    // A disabled output is passed to the plug-in as a null channel pointer.
    void setOutputEnabled(std::int32_t ch, bool enabled);

  private:
    void create(VSTPluginMainProc entry, const std::string& name, const HostOptions& options);
    std::string readString(std::int32_t opcode, std::int32_t index = 0);

    std::optional<PluginLibrary> library_;
    std::unique_ptr<HostCallback> host_;
    AEffect* effect_ = nullptr;
    std::int32_t numInputs_ = 0;
    std::int32_t numOutputs_ = 0;
    std::int32_t maxBlockFrames_ = 0;
    std::vector<float> outputStorage_;
    std::vector<float> inputStorage_;
    std::vector<float*> outputPtrs_;
    std::vector<float*> inputPtrs_;
};

} // namespace vsthost
