// The URID map and unmap features a host hands to an LV2 plug-in: URIs numbered from 1
// in the order they are first asked for. Mapping a new URI allocates, so a plug-in maps
// its URIs when it is instantiated; not synchronised (one host thread).
#pragma once

#include <cstdint>
#include <lv2/urid/urid.h>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace lv2host {

class UridMap {
  public:
    UridMap();
    UridMap(const UridMap&) = delete;
    UridMap& operator=(const UridMap&) = delete;

    LV2_URID map(const char* uri);
    // Null for 0 or an id never handed out.
    const char* unmap(LV2_URID id) const;

    LV2_URID_Map* mapFeature() { return &map_; }
    LV2_URID_Unmap* unmapFeature() { return &unmap_; }

  private:
    std::unordered_map<std::string, LV2_URID> ids_;
    std::vector<std::unique_ptr<std::string>> uris_; // index id - 1; addresses stay put
    LV2_URID_Map map_;
    LV2_URID_Unmap unmap_;
};

} // namespace lv2host
