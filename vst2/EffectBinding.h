// The binding of a plug-in object to a VST 2.4 effect record: the record's entries, the
// one way they find their object, and the builder behind the library's entry point.
#pragma once

#include "framework/Plugin.h"
#include "vst2/vst2.h"

namespace mpc {

// Null for a null record and for a record whose object is gone or was never set;
// every entry point then answers 0 or does nothing.
inline Plugin* pluginOf(AEffect* effect) noexcept {
    return effect ? static_cast<Plugin*>(effect->object) : nullptr;
}

// Builds an instance for a host: asks the host's version (0 refuses), creates the
// object with factory, allocates and fills the effect record and links the two, the
// host callback becoming the object's host link. Returns null when refused or when
// anything fails; never throws.
AEffect* createEffect(audioMasterCallback host, Plugin* (*factory)());

// effProcessEvents: copies the MIDI events of a host's list into the object's queue
// (SysEx and the rest are ignored; past a full queue the rest is dropped). Audio
// thread; never allocates.
void queueVstEvents(Plugin& plugin, const VstEvents* list);

// The four function entries of the effect record.
extern "C" {
std::intptr_t vstDispatcher(AEffect* effect, std::int32_t opcode, std::int32_t index,
                            std::intptr_t value, void* ptr, float opt);
void vstSetParameter(AEffect* effect, std::int32_t index, float value);
float vstGetParameter(AEffect* effect, std::int32_t index);
void vstProcessReplacing(AEffect* effect, float** inputs, float** outputs, std::int32_t frames);
}

} // namespace mpc
