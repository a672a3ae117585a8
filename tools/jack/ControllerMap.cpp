// Controller map: defaults, options and their parsing.
#include "tools/jack/ControllerMap.h"

#include "tools/common/InputError.h"

#include <cstdlib>

namespace jackhost {

// The map is a function-local static, so it is built once on first use and every caller gets a
// reference to the same vector.
const std::vector<ControllerDefault>& defaultControllers() {
    static const std::vector<ControllerDefault> map = {
        {5, "Slide Time"}, {7, "Volume"},   {71, "Resonance"}, {74, "Cutoff"},
        {75, "Decay"},     {76, "Env Mod"}, {77, "Accent"},    {78, "Drive"},
    };
    return map;
}

// Splits at the first '=' and needs text on both sides: "74=cutoff" gives {74, "cutoff"}, while
// "=cutoff", "74=" and "cutoff" throw. "none" is passed through like any other name.
std::pair<int, std::string> parseControllerOption(const std::string& text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == text.size())
        throw tools::InputError("--cc: '" + text +
                                "' is not CONTROLLER=PARAMETER, as in 74=cutoff");
    const std::string number = text.substr(0, equals);
    char* end = nullptr;
    const long controller = std::strtol(number.c_str(), &end, 10);
    // The end check rejects trailing characters ("7x" stops at 'x'), and the range keeps
    // controllers at 0 to 119.
    if (*end != '\0' || controller < 0 || controller >= kFirstModeController)
        throw tools::InputError("--cc: controller '" + number + "' is outside 0 to " +
                                std::to_string(kFirstModeController - 1));
    return {static_cast<int>(controller), text.substr(equals + 1)};
}

ControllerMap makeControllerMap(const std::vector<std::pair<int, std::string>>& options,
                                const ParamFinder& find) {
    ControllerMap map;
    for (const ControllerDefault& d : defaultControllers()) {
        try {
            // An empty `where` is passed because any InputError is swallowed, so a default the
            // plug-in lacks stays -1.
            map.param[std::size_t(d.controller)] = find(d.param, "");
        } catch (const tools::InputError&) {
        }
    }
    // Options come after the defaults and in order, so a later option for the same controller
    // wins, and "none" clears an entry without calling `find`.
    for (const auto& [controller, name] : options) {
        std::int32_t index = -1;
        if (name != "none") index = find(name, "--cc " + std::to_string(controller) + "=" + name);
        map.param[std::size_t(controller)] = index;
    }
    return map;
}

} // namespace jackhost
