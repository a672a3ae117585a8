// The bundle's Turtle files, written from the plug-in's own parameter table and
// programs, so the description a host reads cannot drift from the code.
#pragma once

#include "framework/Plugin.h"

#include <string>
#include <vector>

namespace tarvexlv2 {

using PluginFactory = mpc::Plugin* (*)();

// One factory program as LV2 port values: the control inputs the program sets.
struct PresetPorts {
    std::string uri;
    std::string label;
    std::int32_t program = 0;                          // the VST program number
    std::vector<std::pair<std::string, float>> values; // port symbol, plain value
};

// The port values of every program. A port is included when the program writes its
// parameter, directly or through the plug-in's reaction to the write; its value is
// a plain value that maps back to exactly the normalized value the program stores.
// Throws std::runtime_error when no such plain value exists.
std::vector<PresetPorts> presetPorts(PluginFactory factory);

std::string manifestTtl(const mpc::Plugin& plugin, const std::vector<PresetPorts>& presets);
std::string pluginTtl(const mpc::Plugin& plugin);
std::string presetsTtl(const std::vector<PresetPorts>& presets);

// A float as a Turtle number that reads back as exactly the same float.
std::string turtleNumber(float value);

} // namespace tarvexlv2
