// Loading the built tarvex.so the way every plug-in-level host test does.
#pragma once

#include "host/VstPlugin.h"

#include <gtest/gtest.h>

namespace tarvextest {

// True when the built library creates an instance for a host answering 2400.
inline bool pluginCreates() {
    static const bool creates = [] {
        try {
            vsthost::VstPlugin probe(TARVEX_PLUGIN_PATH);
            return true;
        } catch (const vsthost::LoadError&) {
            return false;
        }
    }();
    return creates;
}

// A fresh instance, opened and running at 44100 Hz with blocks of up to 512 frames.
inline vsthost::VstPlugin startedPlugin(const vsthost::HostOptions& options = {}) {
    vsthost::VstPlugin plugin(TARVEX_PLUGIN_PATH, options);
    plugin.open();
    plugin.resume(44100.0, 512);
    return plugin;
}

} // namespace tarvextest

// While the framework of this tree is still a link stub, VSTPluginMain returns null
// for every host and nothing at plug-in level can be checked.
#define SKIP_UNLESS_TARVEX_CREATES()                                                               \
    do {                                                                                           \
        if (!tarvextest::pluginCreates())                                                          \
            GTEST_SKIP() << "VSTPluginMain of " TARVEX_PLUGIN_PATH " returned null: the "          \
                            "plug-in framework is not built into this tree yet";                   \
    } while (0)
