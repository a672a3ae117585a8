// The audio-side entries of the effect record: parameter access, the host's event
// lists and the block the host asks for, each handed to the plug-in object.
#include "vst2/EffectBinding.h"

namespace mpc {

void queueVstEvents(Plugin& plugin, const VstEvents* list) {
    if (!list || list->numEvents < 1) return;
    VstEvent* const* events = list->events;
    for (std::int32_t i = 0; i < list->numEvents; ++i) {
        const VstEvent* event = events[i];
        if (!event || event->type != kVstMidiType) continue; // SysEx and the rest: ignored
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
        if (!plugin.queueMidiEvent(midi->deltaFrames, static_cast<std::uint8_t>(midi->midiData[0]),
                                   static_cast<std::uint8_t>(midi->midiData[1]),
                                   static_cast<std::uint8_t>(midi->midiData[2])))
            return; // full: the rest is dropped
    }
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
        plugin->clearOutputs(inputs, outputs, frames);
    }
}

} // extern "C"

} // namespace mpc
