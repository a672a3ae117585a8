// mpc::Plugin: the base class's own defaults, the audio configuration, switching the
// mains on, and the two parameter requests that also ask for a reset.
#include "framework/Plugin.h"

namespace mpc {

// Members release themselves: the value cells with their owning pointers, then the
// chunk buffer, the presets, the list of cells and the descriptors.
Plugin::~Plugin() = default;

void Plugin::prepare(double /*sampleRate*/, std::int32_t /*maxBlockSize*/) {}

void Plugin::reset() {}

void Plugin::onParameterChanged(std::int32_t /*index*/, float /*plain*/) {}

void Plugin::writeExtraState(std::vector<std::uint8_t>& /*bytes*/) {}

void Plugin::readExtraState(const std::uint8_t* /*data*/, std::uint32_t /*size*/) {}

bool Plugin::getParameterDisplay(std::int32_t /*index*/, std::string& /*text*/, float /*plain*/) {
    return false;
}

// Mains on. Prepares only when the configuration changed since the last prepare (the
// stored block size is passed as it is, even 0), but always resets, so a host can
// silence the plug-in by switching it off and on. Events queued while the plug-in was
// off belong to no block that will be rendered, so they go.
void Plugin::resume() {
    if (!prepared) {
        prepare(sampleRate, blockSize);
        prepared = true;
    }
    reset();
    numInEvents = 0;
}

void Plugin::setSampleRate(double rateHz) {
    sampleRate = rateHz;
    prepared = false;
}

void Plugin::setBlockSize(std::int32_t frames) {
    blockSize = frames;
    prepared = false;
}

// Host thread: the new values take effect with a reset at the start of
// the next block, on the audio thread.
void Plugin::setProgram(std::int32_t index) {
    if (parameters.setProgram(index)) resetRequested.store(true, std::memory_order_release);
}

// Host thread.
bool Plugin::setStateChunk(const void* data, std::size_t size) {
    if (!parameters.setStateChunk(data, size)) return false;
    resetRequested.store(true, std::memory_order_release);
    return true;
}

} // namespace mpc
