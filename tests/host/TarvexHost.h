// Loading the built tarvex.so the way every plug-in-level host test does.
#pragma once

#include "host/VstPlugin.h"

#include <gtest/gtest.h>

namespace tarvextest {

// A fresh instance, opened and running at 44100 Hz with blocks of up to 512 frames.
inline vsthost::VstPlugin startedPlugin(const vsthost::HostOptions& options = {}) {
    vsthost::VstPlugin plugin(TARVEX_PLUGIN_PATH, options);
    plugin.open();
    plugin.resume(44100.0, 512);
    return plugin;
}

} // namespace tarvextest
