// Which MIDI controller moves which parameter. The default map covers the knobs of a
// bass-line box; `--cc N=PARAM` changes one entry, `--cc N=none` removes it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace jackhost {

struct ControllerDefault {
    int controller;
    const char* param; // a parameter name as --list-params prints it
};

// Controllers 5 (portamento time), 7 (volume), 71 (resonance, "timbre"), 74 (cutoff,
// "brightness"), 75 (decay), then 76 to 78 for env mod, accent and drive.
const std::vector<ControllerDefault>& defaultControllers();

// Controllers 120 to 127 are channel mode messages and cannot be mapped.
constexpr int kFirstModeController = 120;

struct ControllerMap {
    std::array<std::int32_t, 128> param; // parameter index per controller, -1 for none
    ControllerMap() { param.fill(-1); }
};

// "74=cutoff" or "74=none"; throws InputError for anything else.
std::pair<int, std::string> parseControllerOption(const std::string& text);

// Finds a parameter by name or index; throws InputError naming `where` when it cannot.
using ParamFinder = std::function<std::int32_t(const std::string& name, const std::string& where)>;

// The default map with the options applied in order. A default entry the plug-in has no
// parameter for is left out (another instrument than Tarvex); an option that names an
// unknown parameter is an error.
ControllerMap makeControllerMap(const std::vector<std::pair<int, std::string>>& options,
                                const ParamFinder& find);

} // namespace jackhost
