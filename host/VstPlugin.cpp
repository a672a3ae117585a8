// Creating, driving and closing one plug-in instance.
#include "host/VstPlugin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace vsthost {

namespace {
// More than any real plug-in declares; a larger count means a broken record.
constexpr std::int32_t kMaxChannels = 256;
// Text replies get this much room, zero-filled; the interface's own limits are far
// smaller, so a plug-in that overruns them still writes inside the buffer.
constexpr std::size_t kTextBufferBytes = 512;

// Prints the bits as eight upper-case hex digits, so -1 becomes 0xFFFFFFFF. Sixteen bytes hold the
// prefix, the digits and the terminator.
std::string hex32(std::int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}
} // namespace

// The library is opened first; if opening fails, nothing else exists. If create() throws, the
// destructor does not run, but library_ is still destroyed, which closes the library.
VstPlugin::VstPlugin(const std::string& path, const HostOptions& options) {
    library_.emplace(path);
    create(library_->entry(), path, options);
}

// library_ stays empty here, so close() only sends effClose and never closes a library.
VstPlugin::VstPlugin(VSTPluginMainProc entry, const std::string& name, const HostOptions& options) {
    if (!entry) throw LoadError("'" + name + "' has no entry point");
    create(entry, name, options);
}

void VstPlugin::create(VSTPluginMainProc entry, const std::string& name,
                       const HostOptions& options) {
    // The host state is built before the entry point runs, so any callback made during
    // VSTPluginMain already sees the configured version.
    host_ = std::make_unique<HostCallback>(options.automationCapacity);
    host_->setVstVersion(options.vstVersion);

    AEffect* effect = nullptr;
    {
        // The scope is held around every call into the plug-in in this file, both during creation
        // and afterwards.
        HostCallback::ActiveScope scope(*host_);
        effect = entry(HostCallback::callback);
    }
    if (!effect)
        throw LoadError("VSTPluginMain of '" + name +
                        "' returned null: the plug-in could not be created");
    // A record with a bad magic is not ours to close: its layout cannot be trusted.
    if (effect->magic != kEffectMagic)
        throw LoadError("'" + name + "' returned an effect record with bad magic " +
                        hex32(effect->magic) + " (expected " + hex32(kEffectMagic) + ")");
    // Without a dispatcher, effClose could never be sent. The record is rejected before effect_ is
    // set, so no close is attempted on it.
    if (!effect->dispatcher)
        throw LoadError("'" + name + "' returned an effect record without a dispatcher");
    // effect_ is set before the channel check so the close() below can send effClose to a record
    // that is valid but unusable.
    effect_ = effect;

    if (effect->numInputs < 0 || effect->numInputs > kMaxChannels || effect->numOutputs < 0 ||
        effect->numOutputs > kMaxChannels) {
        // The counts are formatted before close(), because effClose frees the record they are read
        // from.
        const std::string counts = std::to_string(effect->numInputs) + " inputs, " +
                                   std::to_string(effect->numOutputs) + " outputs";
        close();
        throw LoadError("'" + name + "' declares an impossible channel layout: " + counts);
    }
    numInputs_ = effect->numInputs;
    numOutputs_ = effect->numOutputs;
    // A zero or negative option still yields one frame per channel, so the buffers and spans are
    // never empty for a channel that exists.
    maxBlockFrames_ = std::max<std::int32_t>(options.maxBlockFrames, 1);

    const auto frames = static_cast<std::size_t>(maxBlockFrames_);
    // Each direction uses one array with channel ch starting at ch * frames. Two outputs of 4096
    // frames make 8192 floats, and channel 1 starts at 4096. The vectors are never resized later,
    // and a move keeps their buffers, so the pointers set below stay valid.
    outputStorage_.assign(frames * static_cast<std::size_t>(numOutputs_), 0.0f);
    inputStorage_.assign(frames * static_cast<std::size_t>(numInputs_), 0.0f);
    outputPtrs_.resize(static_cast<std::size_t>(numOutputs_));
    inputPtrs_.resize(static_cast<std::size_t>(numInputs_));
    for (std::int32_t ch = 0; ch < numOutputs_; ++ch)
        outputPtrs_[static_cast<std::size_t>(ch)] = outputStorage_.data() + ch * frames;
    for (std::int32_t ch = 0; ch < numInputs_; ++ch)
        inputPtrs_[static_cast<std::size_t>(ch)] = inputStorage_.data() + ch * frames;
}

VstPlugin::~VstPlugin() {
    close();
}

VstPlugin::VstPlugin(VstPlugin&& other) noexcept
    : library_(std::move(other.library_)), host_(std::move(other.host_)),
      effect_(std::exchange(other.effect_, nullptr)), numInputs_(other.numInputs_),
      numOutputs_(other.numOutputs_), maxBlockFrames_(other.maxBlockFrames_),
      outputStorage_(std::move(other.outputStorage_)),
      inputStorage_(std::move(other.inputStorage_)), outputPtrs_(std::move(other.outputPtrs_)),
      inputPtrs_(std::move(other.inputPtrs_)) {
    // A moved-from optional is still engaged. Resetting it leaves the source with no library,
    // matching its closed state.
    other.library_.reset();
}

VstPlugin& VstPlugin::operator=(VstPlugin&& other) noexcept {
    if (this != &other) {
        // The current plug-in and its library are closed before the other's are taken, so no
        // effect is dropped without effClose.
        close();
        library_ = std::move(other.library_);
        other.library_.reset();
        host_ = std::move(other.host_);
        effect_ = std::exchange(other.effect_, nullptr);
        numInputs_ = other.numInputs_;
        numOutputs_ = other.numOutputs_;
        maxBlockFrames_ = other.maxBlockFrames_;
        outputStorage_ = std::move(other.outputStorage_);
        inputStorage_ = std::move(other.inputStorage_);
        outputPtrs_ = std::move(other.outputPtrs_);
        inputPtrs_ = std::move(other.inputPtrs_);
    }
    return *this;
}

// effClose must run before the library is reset, because the dispatcher's code lives in that
// library. With no effect this only resets the library, so host_ is never used when it is null.
void VstPlugin::close() {
    if (effect_) {
        // effClose frees the record: forget it before anything else can reach it.
        AEffect* effect = std::exchange(effect_, nullptr);
        HostCallback::ActiveScope scope(*host_);
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    }
    library_.reset();
}

// Every request on a closed plug-in returns 0. effClose is sent through close() so the record is
// forgotten and the library released, not left pointing at freed memory.
std::intptr_t VstPlugin::dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                  void* ptr, float opt) {
    if (!effect_) return 0;
    if (opcode == effClose) {
        close();
        return 0;
    }
    HostCallback::ActiveScope scope(*host_);
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

// Mains go off first so the new rate and block size arrive while the plug-in is stopped. The host
// time info's sample rate is set before mains on and start processing.
void VstPlugin::resume(double sampleRate, std::int32_t blockSize) {
    mainsOff();
    setSampleRate(static_cast<float>(sampleRate));
    setBlockSize(blockSize);
    host_->timeInfo().sampleRate = sampleRate;
    mainsOn();
    startProcess();
}

// The return value is ignored. The last byte is forced to '\0', so a plug-in that writes no
// terminator still gives a bounded string. A closed plug-in gives "".
std::string VstPlugin::readString(std::int32_t opcode, std::int32_t index) {
    char text[kTextBufferBytes] = {};
    dispatch(opcode, index, 0, text);
    text[kTextBufferBytes - 1] = '\0';
    return text;
}

std::string VstPlugin::effectName() {
    return readString(effGetEffectName);
}
std::string VstPlugin::vendorString() {
    return readString(effGetVendorString);
}
std::string VstPlugin::productString() {
    return readString(effGetProductString);
}

// The dispatcher's ptr argument is non-const; the capability text is only passed in to be read.
std::intptr_t VstPlugin::canDo(const std::string& capability) {
    return dispatch(effCanDo, 0, 0, const_cast<char*>(capability.c_str()));
}

// A zero answer is taken as a refusal. The zero-initialised pin is copied out only when the
// plug-in answers non-zero.
std::optional<VstPinProperties> VstPlugin::inputProperties(std::int32_t index) {
    VstPinProperties pin{};
    if (dispatch(effGetInputProperties, index, 0, &pin) == 0) return std::nullopt;
    return pin;
}

std::optional<VstPinProperties> VstPlugin::outputProperties(std::int32_t index) {
    VstPinProperties pin{};
    if (dispatch(effGetOutputProperties, index, 0, &pin) == 0) return std::nullopt;
    return pin;
}

std::string VstPlugin::programName() {
    return readString(effGetProgramName);
}

std::optional<std::string> VstPlugin::programNameIndexed(std::int32_t index) {
    char text[kTextBufferBytes] = {};
    if (dispatch(effGetProgramNameIndexed, index, 0, text) == 0) return std::nullopt;
    text[kTextBufferBytes - 1] = '\0';
    return std::string(text);
}

// Refused indices become empty names, so entry p always belongs to program p. numPrograms() is
// read again on every pass.
std::vector<std::string> VstPlugin::programNames() {
    std::vector<std::string> names;
    for (std::int32_t p = 0; p < numPrograms(); ++p)
        names.push_back(programNameIndexed(p).value_or(std::string()));
    return names;
}

// A closed plug-in, or one without this function, is skipped silently; parameter() likewise
// answers 0.0f.
void VstPlugin::setParameter(std::int32_t index, float normalized) {
    if (!effect_ || !effect_->setParameter) return;
    HostCallback::ActiveScope scope(*host_);
    effect_->setParameter(effect_, index, normalized);
}

float VstPlugin::parameter(std::int32_t index) {
    if (!effect_ || !effect_->getParameter) return 0.0f;
    HostCallback::ActiveScope scope(*host_);
    return effect_->getParameter(effect_, index);
}

std::string VstPlugin::parameterName(std::int32_t index) {
    return readString(effGetParamName, index);
}
std::string VstPlugin::parameterLabel(std::int32_t index) {
    return readString(effGetParamLabel, index);
}
std::string VstPlugin::parameterDisplay(std::int32_t index) {
    return readString(effGetParamDisplay, index);
}

bool VstPlugin::setParameterText(std::int32_t index, const std::string& text) {
    return dispatch(effString2Parameter, index, 0, const_cast<char*>(text.c_str())) != 0;
}

std::optional<VstParameterProperties> VstPlugin::parameterProperties(std::int32_t index) {
    VstParameterProperties properties{};
    if (dispatch(effGetParameterProperties, index, 0, &properties) == 0) return std::nullopt;
    return properties;
}

// The plug-in stores its buffer's address in data and returns the size. A size of zero or less, or
// a null pointer, gives an empty chunk.
std::vector<std::uint8_t> VstPlugin::getChunk(bool isProgram) {
    void* data = nullptr;
    const std::intptr_t size = dispatch(effGetChunk, isProgram ? 1 : 0, 0, &data);
    if (size <= 0 || !data) return {};
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Copy at once: the plug-in may reuse its buffer on the next request.
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

bool VstPlugin::setChunk(const std::vector<std::uint8_t>& bytes, bool isProgram) {
    return setChunk(bytes.data(), bytes.size(), isProgram);
}

// The size travels in the value argument and the bytes in ptr, as effSetChunk expects.
bool VstPlugin::setChunk(const void* data, std::size_t size, bool isProgram) {
    return dispatch(effSetChunk, isProgram ? 1 : 0, static_cast<std::intptr_t>(size),
                    const_cast<void*>(data)) != 0;
}

std::intptr_t VstPlugin::sendEvents(MidiEvents& events) {
    return dispatch(effProcessEvents, 0, 0, events.vstEvents());
}

// Only counts above maxBlockFrames_ are refused, because the buffers hold no more. With no
// channels in a direction, a null array is passed instead of an empty vector's data().
bool VstPlugin::process(std::int32_t frames) {
    if (!effect_ || !effect_->processReplacing || frames > maxBlockFrames_) return false;
    HostCallback::ActiveScope scope(*host_);
    effect_->processReplacing(effect_, numInputs_ > 0 ? inputPtrs_.data() : nullptr,
                              numOutputs_ > 0 ? outputPtrs_.data() : nullptr, frames);
    return true;
}

// The size is checked first so events are never sent for a block that will not be processed.
bool VstPlugin::process(std::int32_t frames, MidiEvents& events) {
    if (frames > maxBlockFrames_) return false;
    sendEvents(events);
    return process(frames);
}

// The span always covers maxBlockFrames_ samples, not just the last block. An out-of-range channel
// gives an empty span.
std::span<const float> VstPlugin::output(std::int32_t ch) const {
    if (ch < 0 || ch >= numOutputs_) return {};
    const auto frames = static_cast<std::size_t>(maxBlockFrames_);
    return {outputStorage_.data() + static_cast<std::size_t>(ch) * frames, frames};
}

std::span<float> VstPlugin::input(std::int32_t ch) {
    if (ch < 0 || ch >= numInputs_) return {};
    const auto frames = static_cast<std::size_t>(maxBlockFrames_);
    return {inputStorage_.data() + static_cast<std::size_t>(ch) * frames, frames};
}

void VstPlugin::fillOutputs(float value) {
    std::fill(outputStorage_.begin(), outputStorage_.end(), value);
}

// Re-enabling restores the same slice create() assigned, so the samples already in that slice are
// kept.
void VstPlugin::setOutputEnabled(std::int32_t ch, bool enabled) {
    if (ch < 0 || ch >= numOutputs_) return;
    const auto index = static_cast<std::size_t>(ch);
    outputPtrs_[index] =
        enabled ? outputStorage_.data() + index * static_cast<std::size_t>(maxBlockFrames_)
                : nullptr;
}

} // namespace vsthost
