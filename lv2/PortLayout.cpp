/*
 * Sorts parameter indices by port role into the input and output lists that PortLayout serves, and
 * looks up a parameter by its id.
 */
#include "lv2/PortLayout.h"

namespace tarvexlv2 {

PortLayout::PortLayout(const mpc::ParameterSet& parameters) {
    for (std::int32_t k = 0; k < parameters.getParameterCount(); ++k) {
        // Both input roles share one list, and a parameter with role None gets no port at all.
        switch (parameters.descriptor(k).portRole) {
        case mpc::PortRole::Input:
        case mpc::PortRole::WholeNumberInput:
            inputs_.push_back(k);
            break;
        case mpc::PortRole::Output:
            outputs_.push_back(k);
            break;
        case mpc::PortRole::None:
            break;
        }
    }
}

// A linear scan: if ids repeat, the lowest index wins, and -1 means no match.
std::int32_t findParameter(const mpc::Plugin& plugin, const std::string& id) {
    for (std::int32_t i = 0; i < plugin.getParameterCount(); ++i) {
        if (plugin.parameters.descriptor(i).id == id) return i;
    }
    return -1;
}

} // namespace tarvexlv2
