// The audio-side entries of the effect record: parameter access, the MIDI event queue
// and the wrapper around every block the host asks for.
#include "framework/EffectBinding.h"
#include "framework/FloatingPointMode.h"

#include <algorithm>

namespace mpc {
namespace {

// The time information the wrapper asks for: musical position, tempo, bar start,
// cycle and time signature.
constexpr std::intptr_t kTimeRequestFlags =
    kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstCyclePosValid | kVstTimeSigValid;
static_assert(kTimeRequestFlags == 0x3E00);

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

void readTimeInfo(const Plugin& plugin, ProcessContext& context) {
    if (!plugin.hostCallback || !plugin.effect) return;
    const std::intptr_t answer =
        plugin.hostCallback(plugin.effect, audioMasterGetTime, 0, kTimeRequestFlags, nullptr, 0.0f);
    const auto* info = reinterpret_cast<const VstTimeInfo*>(answer);
    if (!info) return;

    const std::int32_t flags = info->flags;
    const auto has = [flags](std::int32_t bit) -> std::uint8_t { return (flags & bit) ? 1 : 0; };
    context.hasTimeInfo = 1;
    context.transportPlaying = has(kVstTransportPlaying);
    context.transportRecording = has(kVstTransportRecording);
    context.cycleActive = has(kVstTransportCycleActive);
    context.tempoValid = has(kVstTempoValid);
    context.ppqPosValid = has(kVstPpqPosValid);
    context.samplePos = info->samplePos;
    if (flags & kVstTempoValid) context.tempo = info->tempo;
    if (flags & kVstPpqPosValid) context.ppqPos = info->ppqPos;
    if (flags & kVstBarsValid) context.barStartPos = info->barStartPos;
    if (flags & kVstCyclePosValid) {
        context.cycleStartPos = info->cycleStartPos;
        context.cycleEndPos = info->cycleEndPos;
    }
    if (flags & kVstTimeSigValid) {
        context.timeSigNumerator = info->timeSigNumerator;
        context.timeSigDenominator = info->timeSigDenominator;
    }
}

bool isInput(float* channel, float** inputs, std::int32_t numInputs) {
    if (!inputs) return false;
    for (std::int32_t i = 0; i < numInputs; ++i) {
        if (inputs[i] == channel) return true;
    }
    return false;
}

// Every output starts the block silent, so a plug-in may render only part of it (unless
// it writes them whole itself). A buffer that is also an input (in-place processing)
// keeps the input samples.
void clearOutputs(const Plugin& plugin, float** inputs, float** outputs, std::int32_t frames) {
    if (!outputs) return;
    for (std::int32_t ch = 0; ch < plugin.numOutputs; ++ch) {
        float* out = outputs[ch];
        if (out && !isInput(out, inputs, plugin.numInputs)) std::fill_n(out, frames, 0.0f);
    }
}

// Every queued record belongs to the block that is being run, also when it fails.
struct QueueDrain {
    std::int32_t& count;
    ~QueueDrain() { count = 0; }
};

} // namespace

void Plugin::queueEvents(const VstEvents* list) {
    if (!list || list->numEvents < 1) return;
    VstEvent* const* events = list->events;
    for (std::int32_t i = 0; i < list->numEvents; ++i) {
        const VstEvent* event = events[i];
        if (!event || event->type != kVstMidiType) continue; // SysEx and the rest: ignored
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
        if (!queueMidiEvent(midi->deltaFrames, static_cast<std::uint8_t>(midi->midiData[0]),
                            static_cast<std::uint8_t>(midi->midiData[1]),
                            static_cast<std::uint8_t>(midi->midiData[2])))
            return; // full: the rest is dropped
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

    ProcessContext context;
    if (time != nullptr) {
        copyTimeInfo(*time, context);
    } else {
        readTimeInfo(*this, context);
    }
    if (!writesWholeOutputs) clearOutputs(*this, inputs, outputs, frames);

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

extern "C" {

void vstSetParameter(AEffect* effect, std::int32_t index, float value) {
    Plugin* plugin = pluginOf(effect);
    if (!plugin) return;
    try {
        plugin->setParameterNormalized(index, value);
    } catch (...) {
        // A plug-in's change hook that threw; the host has no way to hear about it.
    }
}

float vstGetParameter(AEffect* effect, std::int32_t index) {
    Plugin* plugin = pluginOf(effect);
    if (!plugin) return 0.0f;
    try {
        return plugin->getParameterNormalized(index);
    } catch (...) {
        return 0.0f;
    }
}

void vstProcessReplacing(AEffect* effect, float** inputs, float** outputs, std::int32_t frames) {
    Plugin* plugin = pluginOf(effect);
    if (!plugin || frames < 1) return;
    try {
        plugin->runBlock(inputs, outputs, frames);
    } catch (...) {
        // A block that failed part way (in prepare, reset or the plug-in's rendering)
        // is delivered as silence rather than as whatever the buffers last held.
        clearOutputs(*plugin, inputs, outputs, frames);
    }
}

} // extern "C"

} // namespace mpc
