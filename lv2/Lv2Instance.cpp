// The LV2 binding's instance: control ports become parameter writes through the same
// plain-to-normalized mapping a program uses, the atom input becomes the block
// wrapper's event queue and transport, and the state is the plug-in's state chunk (the
// same bytes a VST host stores).
#include "lv2/Lv2Instance.h"

#include <algorithm>
#include <cstring>

namespace tarvexlv2 {

namespace {

std::uint32_t bitsOf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

Lv2Instance::Lv2Instance(std::unique_ptr<mpc::Plugin> plugin, const LV2_URID_Map& map,
                         double sampleRate, std::int32_t maxBlockFrames)
    : plugin_(std::move(plugin)), urids_(map) {
    plugin_->setSampleRate(sampleRate);
    if (maxBlockFrames > 0) plugin_->setBlockSize(maxBlockFrames);
    const PortLayout layout(plugin_->parameters);
    controlIn_.resize(layout.inputCount());
    for (std::uint32_t i = 0; i < layout.inputCount(); ++i)
        controlIn_[i].parameter = layout.inputParameter(i);
    controlOut_.resize(layout.outputCount());
    for (std::uint32_t i = 0; i < layout.outputCount(); ++i)
        controlOut_[i].parameter = layout.outputParameter(i);
}

void Lv2Instance::connect(std::uint32_t port, void* data) {
    if (port == kPortMidiIn) {
        midiIn_ = static_cast<const LV2_Atom_Sequence*>(data);
    } else if (port == kPortAudioLeft || port == kPortAudioRight) {
        audioOut_[port - kPortAudioLeft] = static_cast<float*>(data);
    } else if (port >= kFirstControlPort) {
        // The inputs, then the outputs (PortLayout).
        const std::size_t i = port - kFirstControlPort;
        if (i < controlIn_.size()) {
            ControlInput& in = controlIn_[i];
            if (restoredSinceRun_ && data != in.buffer) in.keepOnNextRead = true;
            in.buffer = static_cast<const float*>(data);
        } else if (i - controlIn_.size() < controlOut_.size()) {
            controlOut_[i - controlIn_.size()].buffer = static_cast<float*>(data);
        }
    }
}

void Lv2Instance::activate() {
    plugin_->resume();
}

void Lv2Instance::run(std::uint32_t frames) {
    applyControlInputs();
    mpc::ProcessContext blockTime;
    readSequence(midiIn_, frames, urids_, *plugin_, transport_, blockTime);
    // The block wrapper takes an int32 count; a larger run is rendered in pieces.
    constexpr std::uint32_t kMaxPiece = 1u << 30;
    std::uint32_t done = 0;
    while (done < frames) {
        const std::uint32_t piece = std::min(frames - done, kMaxPiece);
        float* outputs[2] = {audioOut_[0] ? audioOut_[0] + done : nullptr,
                             audioOut_[1] ? audioOut_[1] + done : nullptr};
        try {
            plugin_->runBlock(nullptr, outputs, static_cast<std::int32_t>(piece), blockTime);
        } catch (...) {
            // A block that failed part way is delivered as silence, as under VST.
            for (float* out : outputs) {
                if (out) std::fill_n(out, piece, 0.0f);
            }
        }
        done += piece;
    }
    transport_.advance(frames, plugin_->getSampleRate());
    writeControlOutputs();
    restoredSinceRun_ = false;
}

void Lv2Instance::applyControlInputs() {
    for (ControlInput& in : controlIn_) {
        if (in.buffer == nullptr) continue;
        const float value = *in.buffer;
        const std::uint32_t bits = bitsOf(value);
        if (in.keepOnNextRead) {
            in.keepOnNextRead = false;
            in.appliedBits = bits;
            in.applied = true;
            continue;
        }
        if (in.applied && bits == in.appliedBits) continue;
        // Out-of-range values are clamped by the mapping and a NaN is ignored, exactly
        // as when a VST host types the value.
        plugin_->setParameterPlain(in.parameter, value);
        in.appliedBits = bits;
        in.applied = true;
    }
}

void Lv2Instance::writeControlOutputs() {
    for (const ControlOutput& out : controlOut_) {
        if (out.buffer != nullptr) *out.buffer = plugin_->getParameterPlain(out.parameter);
    }
}

void Lv2Instance::keepRestoredValues() {
    // A connected port holds what it held before the restore, which the state has just
    // replaced: a later change of that value is the host moving the port. A port not
    // connected yet is read for its starting point when it is.
    for (ControlInput& in : controlIn_) {
        in.keepOnNextRead = in.buffer == nullptr;
        if (in.buffer == nullptr) continue;
        in.appliedBits = bitsOf(*in.buffer);
        in.applied = true;
    }
    restoredSinceRun_ = true;
}

LV2_State_Status Lv2Instance::save(LV2_State_Store_Function store, LV2_State_Handle handle) {
    if (store == nullptr) return LV2_STATE_ERR_UNKNOWN;
    const std::vector<std::uint8_t>& chunk = plugin_->getStateChunk();
    return store(handle, urids_.stateChunk, chunk.data(), chunk.size(), urids_.atomChunk,
                 LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status Lv2Instance::restore(LV2_State_Retrieve_Function retrieve,
                                      LV2_State_Handle handle) {
    if (retrieve == nullptr) return LV2_STATE_ERR_UNKNOWN;
    std::size_t size = 0;
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    if (const void* data = retrieve(handle, urids_.stateChunk, &size, &type, &flags)) {
        if (type != urids_.atomChunk) return LV2_STATE_ERR_BAD_TYPE;
        if (!plugin_->setStateChunk(data, size)) return LV2_STATE_ERR_UNKNOWN;
        keepRestoredValues();
        return LV2_STATE_SUCCESS;
    }
    // A preset: the program change a VST host makes, new values and voice reset alike.
    // The host then writes the preset's port values, which are the program's own.
    const void* program = retrieve(handle, urids_.stateProgram, &size, &type, &flags);
    if (program == nullptr) return LV2_STATE_ERR_NO_PROPERTY;
    if (type != urids_.atomInt || size != sizeof(std::int32_t)) return LV2_STATE_ERR_BAD_TYPE;
    std::int32_t number = 0;
    std::memcpy(&number, program, sizeof number);
    if (number < 0 || number >= plugin_->getProgramCount()) return LV2_STATE_ERR_UNKNOWN;
    plugin_->setProgram(number);
    keepRestoredValues();
    return LV2_STATE_SUCCESS;
}

} // namespace tarvexlv2
