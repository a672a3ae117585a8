// The instrument a tool plays, chosen by what --plugin names: a VST 2.4 library file, an
// LV2 bundle folder, or an LV2 plug-in URI looked up in the LV2 path.
#pragma once

#include "tools/common/Instrument.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tools {

enum class PluginKind { Vst, Lv2Bundle, Lv2Uri };

// What `plugin` names. A URI (a scheme such as urn: or http: before a colon) that is not
// also the name of an existing file or folder is a plug-in URI; a folder is an LV2 bundle;
// anything else is a VST library.
PluginKind pluginKind(const std::string& plugin);

// Opens the instrument `plugin` names; `uri` chooses the plug-in within an LV2 bundle.
// Throws InputError naming the cause (a folder that is no LV2 bundle, a URI it does not
// hold, a URI not in the LV2 path, a plug-in that is not an instrument...).
std::unique_ptr<Instrument> openInstrument(const std::string& plugin, const std::string& uri,
                                           double sampleRate, std::int32_t maxBlockFrames);

} // namespace tools
