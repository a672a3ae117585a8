// The MIDI event queue and the wrapper around every block a host asks for, whichever
// adapter carries the request.
#include "framework/FloatingPointMode.h"
#include "framework/Plugin.h"

#include <algorithm>

namespace mpc {
namespace {

// Stable insertion sort by offset. Hosts deliver events nearly in order, where this is
// linear; equal offsets keep their arrival order, so a note-off and a note-on at the
// same frame are seen the way the host sent them.
void sortByOffset(EventRecord* events, std::int32_t count) {
    for (std::int32_t i = 1; i < count; ++i) {
        const EventRecord record = events[i];
        std::int32_t j = i;
        while (j > 0 && events[j - 1].offset > record.offset) {
            events[j] = events[j - 1];
            --j;
        }
        events[j] = record;
    }
}

// Events the host placed past the end of the block still belong to it: they land on
// its last frame, which keeps the list ascending.
void clampOffsets(EventRecord* events, std::int32_t count, std::int32_t frames) {
    for (std::int32_t i = 0; i < count; ++i) {
        if (events[i].offset >= frames) events[i].offset = frames - 1;
    }
}

// The transport and tempo fields, from a binding that learned them its own way.
void copyTimeInfo(const ProcessContext& from, ProcessContext& to) {
    to.hasTimeInfo = from.hasTimeInfo;
    to.transportPlaying = from.transportPlaying;
    to.transportRecording = from.transportRecording;
    to.cycleActive = from.cycleActive;
    to.tempoValid = from.tempoValid;
    to.ppqPosValid = from.ppqPosValid;
    to.tempo = from.tempo;
    to.ppqPos = from.ppqPos;
    to.barStartPos = from.barStartPos;
    to.cycleStartPos = from.cycleStartPos;
    to.cycleEndPos = from.cycleEndPos;
    to.samplePos = from.samplePos;
    to.timeSigNumerator = from.timeSigNumerator;
    to.timeSigDenominator = from.timeSigDenominator;
}

bool isInput(float* channel, float** inputs, std::int32_t numInputs) {
    if (!inputs) return false;
    for (std::int32_t i = 0; i < numInputs; ++i) {
        if (inputs[i] == channel) return true;
    }
    return false;
}

// Every queued record belongs to the block that is being run, also when it fails.
struct QueueDrain {
    std::int32_t& count;
    ~QueueDrain() { count = 0; }
};

} // namespace

// Every output starts the block silent, so a plug-in may render only part of it (unless
// it writes them whole itself).
void Plugin::clearOutputs(float** inputs, float** outputs, std::int32_t frames) const {
    if (!outputs) return;
    for (std::int32_t ch = 0; ch < numOutputs; ++ch) {
        float* out = outputs[ch];
        if (out && !isInput(out, inputs, numInputs)) std::fill_n(out, frames, 0.0f);
    }
}

bool Plugin::queueMidiEvent(std::int32_t offset, std::uint8_t status, std::uint8_t data1,
                            std::uint8_t data2) {
    if (numInEvents >= kMaxEvents) return false;
    EventRecord& record = inEvents[numInEvents++];
    record.offset = std::max(offset, 0);
    record.status = status;
    record.data1 = data1;
    record.data2 = data2;
    return true;
}

void Plugin::runBlock(float** inputs, float** outputs, std::int32_t frames) {
    runBlockWith(inputs, outputs, frames, nullptr);
}

void Plugin::runBlock(float** inputs, float** outputs, std::int32_t frames,
                      const ProcessContext& time) {
    runBlockWith(inputs, outputs, frames, &time);
}

void Plugin::runBlockWith(float** inputs, float** outputs, std::int32_t frames,
                          const ProcessContext* time) {
    if (frames < 1) return; // nothing to render; queued events wait for a real block

    const FlushToZeroScope flushToZero;
    const QueueDrain drain{numInEvents};

    if (!prepared) {
        prepare(sampleRate, blockSize > 0 ? blockSize : frames);
        prepared = true;
    }
    // Any number of program changes and state loads since the last block: one reset,
    // on this thread, before anything is rendered. Looked at before it is taken: the
    // exchange is a library call on AArch64, and it is nearly always false.
    if (resetRequested.load(std::memory_order_relaxed) &&
        resetRequested.exchange(false, std::memory_order_acq_rel))
        reset();
    // A host may exceed the block size it announced; remember the largest seen. The
    // plug-in is not prepared again for it.
    if (frames > blockSize) blockSize = frames;

    sortByOffset(inEvents, numInEvents);
    clampOffsets(inEvents, numInEvents, frames);

    // The block's record lives in the object: a record made afresh on the stack is
    // cleared whole first (a call to the C library's memset on 32-bit ARM, a 14-step
    // "rep stos" on x86_64) and then written again. The time fields start at their
    // defaults in every block, as a fresh record's would, for a host that gives only
    // some of them.
    ProcessContext& context = blockContext;
    static constexpr ProcessContext kNoTime{};
    copyTimeInfo(time != nullptr ? *time : kNoTime, context);
    if (time == nullptr && host_) host_->readTime(context);
    if (!writesWholeOutputs) clearOutputs(inputs, outputs, frames);

    context.inputs = inputs;
    context.outputs = outputs;
    context.numInputs = numInputs;
    context.numOutputs = numOutputs;
    context.numFrames = frames;
    context.events = inEvents;
    context.numEvents = numInEvents;
    context.sampleRate = sampleRate;
    processBlock(context);
}

} // namespace mpc
