#include "lv2/PortLayout.h"

namespace tarvexlv2 {

std::int32_t findParameter(const mpc::Plugin& plugin, const std::string& id) {
    for (std::int32_t i = 0; i < plugin.getParameterCount(); ++i) {
        if (plugin.params[static_cast<std::size_t>(i)].id == id) return i;
    }
    return -1;
}

} // namespace tarvexlv2
