#include "lv2/PortLayout.h"

namespace tarvexlv2 {

std::int32_t findParameter(const mpc::Plugin& plugin, const std::string& id) {
    for (std::int32_t i = 0; i < plugin.getParameterCount(); ++i) {
        if (plugin.parameters.descriptor(i).id == id) return i;
    }
    return -1;
}

} // namespace tarvexlv2
