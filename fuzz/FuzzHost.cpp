// The fuzz targets' host: creates instances through VSTPluginMain, answers the plug-in's
// requests, and checks everything the plug-in hands back.
#include "fuzz/FuzzHost.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

// Resolved at link time against the plug-in library's exported entry point, which every Instance
// calls with fuzzHostCallback.
extern "C" AEffect* VSTPluginMain(audioMasterCallback host);

namespace fuzz {

namespace {

// The output limiter's ceiling, as a 32-bit sample can hold it.
constexpr float kOutputCeiling = 0.891f;

// Shared by every instance: setTimeInfo points it at the caller's record, and audioMasterGetTime
// hands it back as is, so a null here answers the plug-in with no time info.
const VstTimeInfo* timeInfo = nullptr;

// The plug-in may tell the host about a parameter only with a real index and a value
// it could have stored.
extern "C" std::intptr_t fuzzHostCallback(AEffect* effect, std::int32_t opcode, std::int32_t index,
                                          std::intptr_t /*value*/, void* /*ptr*/, float opt) {
    switch (opcode) {
    case audioMasterVersion:
        return 2400;
    case audioMasterGetTime:
        return reinterpret_cast<std::intptr_t>(timeInfo);
    case audioMasterAutomate:
        if (!effect) fault("audioMasterAutomate without an effect record");
        if (index < 0 || index >= effect->numParams) fault("automation of a bad index", index);
        // Written as a negated range test so that a NaN value, for which both comparisons are
        // false, also faults.
        if (!(opt >= 0.0f && opt <= 1.0f)) fault("automation value outside [0, 1]", opt);
        return 0;
    default:
        return 0;
    }
}

// A null channel is skipped, and the two channels are compared only when both exist; 0.9 in either
// channel faults, while 0.5 in both passes.
void checkSamples(const float* left, const float* right, std::int32_t frames) {
    for (std::int32_t i = 0; i < frames; ++i) {
        for (const float* channel : {left, right}) {
            if (!channel) continue;
            const float x = channel[i];
            if (!std::isfinite(x)) fault("non-finite output sample", x);
            if (std::fabs(x) > kOutputCeiling) fault("output sample above 0.891", x);
        }
        if (left && right && left[i] != right[i]) fault("the channels of the mono voice differ");
    }
}

} // namespace

void fault(const char* what, double detail) {
    std::fprintf(stderr, "FAULT: %s (%.9g)\n", what, detail);
    // Aborting ends the process at once, so no later block runs on a state that already broke a
    // check.
    std::abort();
}

void setTimeInfo(const VstTimeInfo* info) {
    timeInfo = info;
}

// The start-up order is open, sample rate, block size, then switching on; reopen repeats none of
// these steps after its fresh VSTPluginMain.
Instance::Instance() {
    effect_ = VSTPluginMain(&fuzzHostCallback);
    if (!effect_) fault("VSTPluginMain returned null");
    dispatch(effOpen);
    dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    dispatch(effSetBlockSize, 0, 512);
    dispatch(effMainsChanged, 0, 1);
}

Instance::~Instance() {
    if (effect_) effect_->dispatcher(effect_, effClose, 0, 0, nullptr, 0.0f);
}

std::intptr_t Instance::dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                 void* ptr, float opt) {
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

void Instance::reopen() {
    effect_->dispatcher(effect_, effClose, 0, 0, nullptr, 0.0f);
    effect_ = nullptr;
    effect_ = VSTPluginMain(&fuzzHostCallback);
    if (!effect_) fault("VSTPluginMain returned null");
}

std::vector<float> Instance::cells() const {
    std::vector<float> values(static_cast<std::size_t>(effect_->numParams));
    for (std::int32_t i = 0; i < effect_->numParams; ++i)
        values[static_cast<std::size_t>(i)] = effect_->getParameter(effect_, i);
    return values;
}

std::vector<std::uint8_t> Instance::saveChunk() {
    void* data = nullptr;
    // The returned size is taken as the chunk's length in bytes, and data must point at that many
    // bytes when the copy below is made.
    const std::intptr_t size = dispatch(effGetChunk, 0, 0, &data);
    if (size <= 0 || !data) fault("effGetChunk handed out no chunk", static_cast<double>(size));
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

void Instance::processBlock(std::int32_t frames, std::uint8_t bufferStyle) {
    // A zero or negative count gives empty buffers, yet the raw frames value still reaches
    // processReplacing.
    const std::size_t n = frames > 0 ? static_cast<std::size_t>(frames) : 0;
    const bool floatAligned = bufferStyle % 8 == 4; // 4 bytes past a 16-byte boundary
    // Buffers start as NaN so any sample the plug-in leaves unwritten fails the finite check;
    // style 4 (mod 8) shifts each channel one float in. For example, style 0x15 passes inputs (bit
    // 0x10), hands a null channel array (5) and skips the checks.
    std::vector<float> leftStorage(n + (floatAligned ? 1 : 0),
                                   std::numeric_limits<float>::quiet_NaN());
    std::vector<float> rightStorage(leftStorage);
    float* left = leftStorage.data() + (floatAligned ? 1 : 0);
    float* right = rightStorage.data() + (floatAligned ? 1 : 0);
    if (bufferStyle % 8 == 6) left = nullptr;
    if (bufferStyle % 8 == 7) right = nullptr;
    float* outputs[2] = {left, right};
    // Some hosts hand an instrument input buffers anyway.
    std::vector<float> inputStorage(n, 0.25f);
    // Both input channels share one buffer of 0.25.
    float* inputs[2] = {inputStorage.data(), inputStorage.data()};

    effect_->processReplacing(effect_, bufferStyle & 0x10 ? inputs : nullptr,
                              bufferStyle % 8 == 5 ? nullptr : outputs, frames);
    if (bufferStyle % 8 == 5) return;
    checkSamples(left, right, frames > 0 ? frames : 0);
}

void checkCells(const Instance& instance) {
    for (float v : instance.cells()) {
        if (!(v >= 0.0f && v <= 1.0f)) fault("a parameter cell outside [0, 1]", v);
    }
}

} // namespace fuzz
