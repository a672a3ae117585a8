/*
 * Numbers URIs for plug-ins: each new URI is copied into its own heap string, given its position
 * in that list (from 1) and indexed by text, so asking again returns the same number.
 */
#include "lv2host/UridMap.h"

namespace lv2host {

namespace {

LV2_URID mapCallback(LV2_URID_Map_Handle handle, const char* uri) {
    return static_cast<UridMap*>(handle)->map(uri);
}

const char* unmapCallback(LV2_URID_Unmap_Handle handle, LV2_URID id) {
    return static_cast<UridMap*>(handle)->unmap(id);
}

} // namespace

UridMap::UridMap() : map_{this, &mapCallback}, unmap_{this, &unmapCallback} {}

LV2_URID UridMap::map(const char* uri) {
    if (uri == nullptr) return 0;
    const auto found = ids_.find(uri);
    if (found != ids_.end()) return found->second;
    uris_.push_back(std::make_unique<std::string>(uri));
    const auto id = static_cast<LV2_URID>(uris_.size());
    ids_.emplace(*uris_.back(), id);
    return id;
}

const char* UridMap::unmap(LV2_URID id) const {
    // Ids run from 1 to the list's size, so id 3 reads uris_[2]; 0 and larger ids give null.
    if (id == 0 || id > uris_.size()) return nullptr;
    return uris_[id - 1]->c_str();
}

} // namespace lv2host
