// A plug-in's parameter cells as the host reads them, and a chunk loaded from bytes:
// what the state and preset tests of the params layer and of the synth compare.
#pragma once

#include "framework/Plugin.h"

#include <cstdint>
#include <vector>

namespace paramtest {

// Every parameter's normalized value, in index order.
inline std::vector<float> cells(const mpc::Plugin& p) {
    std::vector<float> v;
    for (std::int32_t k = 0; k < p.getParameterCount(); ++k)
        v.push_back(p.getParameterNormalized(k));
    return v;
}

inline bool load(mpc::Plugin& p, const std::vector<std::uint8_t>& bytes) {
    return p.setStateChunk(bytes.data(), bytes.size());
}

} // namespace paramtest
