// Loading the built tarvex.so the way every plug-in-level host test does.
#pragma once

#include "host/VstPlugin.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace tarvextest {

// The accent light: the output parameter the lights tests watch.
inline constexpr std::int32_t kAccentLight = 15;

// Every parameter's value, in index order.
inline std::vector<float> allParameters(vsthost::VstPlugin& plugin) {
    std::vector<float> values;
    for (std::int32_t i = 0; i < plugin.numParameters(); ++i)
        values.push_back(plugin.parameter(i));
    return values;
}

// A fresh instance, opened and running at 44100 Hz with blocks of up to 512 frames.
inline vsthost::VstPlugin startedPlugin(const vsthost::HostOptions& options = {}) {
    vsthost::VstPlugin plugin(TARVEX_PLUGIN_PATH, options);
    plugin.open();
    plugin.resume(44100.0, 512);
    return plugin;
}

// A fresh instance, opened but not yet resumed, for the tests that ask it questions.
class OpenedTarvex : public ::testing::Test {
  protected:
    void SetUp() override {
        plugin.emplace(TARVEX_PLUGIN_PATH);
        plugin->open();
    }
    std::optional<vsthost::VstPlugin> plugin;
};

} // namespace tarvextest
