// The one way an entry point of the effect record finds its plug-in object.
#pragma once

#include "framework/Plugin.h"
#include "framework/vst2.h"

namespace mpc {

// Null for a null record and for a record whose object is gone or was never set;
// every entry point then answers 0 or does nothing.
inline Plugin* pluginOf(AEffect* effect) noexcept {
    return effect ? static_cast<Plugin*>(effect->object) : nullptr;
}

} // namespace mpc
