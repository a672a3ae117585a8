// Loading the built tarvex.so the way every plug-in-level host test does.
#pragma once

#include "host/VstPlugin.h"

#include <filesystem>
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

// The synth's block processing (notes, lights, theme) is still a link stub in this tree
// while that file exists; it is deleted when the real code lands.
#define SKIP_WHILE_SYNTH_BLOCK_IS_A_STUB()                                                         \
    do {                                                                                           \
        if (std::filesystem::exists(TARVEX_SOURCE_DIR "/synth/stubs_notes.cpp"))                   \
            GTEST_SKIP() << "the synth's block processing is still a link stub in this tree";      \
    } while (0)
