// The bundle's only exported function and the C entry points of the LV2 descriptor;
// each recovers the instance and forwards to it. No exception reaches the host.
#include "base/SampleRateRange.h"
#include "lv2/Lv2Instance.h"

#include <cstring>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

namespace tarvexlv2 {
namespace {

Lv2Instance* instanceOf(LV2_Handle handle) {
    return static_cast<Lv2Instance*>(handle);
}

const void* featureData(const LV2_Feature* const* features, const char* uri) {
    if (features == nullptr) return nullptr;
    for (const LV2_Feature* const* f = features; *f != nullptr; ++f) {
        if ((*f)->URI != nullptr && std::strcmp((*f)->URI, uri) == 0) return (*f)->data;
    }
    return nullptr;
}

// The host's largest block, when it tells it through the options feature.
std::int32_t maxBlockLength(const LV2_Options_Option* options, const LV2_URID_Map& map) {
    if (options == nullptr) return 0;
    const LV2_URID key = map.map(map.handle, LV2_BUF_SIZE__maxBlockLength);
    const LV2_URID intType = map.map(map.handle, LV2_ATOM__Int);
    for (const LV2_Options_Option* o = options; o->key != 0 || o->value != nullptr; ++o) {
        if (o->key == key && o->type == intType && o->size == sizeof(std::int32_t) && o->value)
            return *static_cast<const std::int32_t*>(o->value);
    }
    return 0;
}

LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*,
                       const LV2_Feature* const* features) {
    // An LV2 instance lives at one rate: one the plug-in cannot run at (0, NaN, 1e9) is
    // refused here rather than played at another rate than the host's.
    if (!mpc::isUsableSampleRate(sampleRate)) return nullptr;
    try {
        const auto* map = static_cast<const LV2_URID_Map*>(featureData(features, LV2_URID__map));
        if (map == nullptr || map->map == nullptr) return nullptr; // a required feature
        const auto* options =
            static_cast<const LV2_Options_Option*>(featureData(features, LV2_OPTIONS__options));
        std::unique_ptr<mpc::Plugin> plugin(mpc::createPlugin());
        if (!plugin) return nullptr;
        return new Lv2Instance(std::move(plugin), *map, sampleRate, maxBlockLength(options, *map));
    } catch (...) {
        return nullptr;
    }
}

void connectPort(LV2_Handle handle, std::uint32_t port, void* data) {
    if (Lv2Instance* instance = instanceOf(handle)) instance->connect(port, data);
}

void activate(LV2_Handle handle) {
    Lv2Instance* instance = instanceOf(handle);
    if (instance == nullptr) return;
    try {
        instance->activate();
    } catch (...) {
        // prepare or reset failed; the next block prepares again.
    }
}

void run(LV2_Handle handle, std::uint32_t frames) {
    if (Lv2Instance* instance = instanceOf(handle)) instance->run(frames);
}

void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle handle) {
    delete instanceOf(handle);
}

LV2_State_Status saveState(LV2_Handle handle, LV2_State_Store_Function store,
                           LV2_State_Handle state, std::uint32_t, const LV2_Feature* const*) {
    Lv2Instance* instance = instanceOf(handle);
    if (instance == nullptr) return LV2_STATE_ERR_UNKNOWN;
    try {
        return instance->save(store, state);
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN; // out of memory while writing the chunk
    }
}

LV2_State_Status restoreState(LV2_Handle handle, LV2_State_Retrieve_Function retrieve,
                              LV2_State_Handle state, std::uint32_t, const LV2_Feature* const*) {
    Lv2Instance* instance = instanceOf(handle);
    if (instance == nullptr) return LV2_STATE_ERR_UNKNOWN;
    try {
        return instance->restore(retrieve, state);
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

const LV2_State_Interface kStateInterface = {&saveState, &restoreState};

const void* extensionData(const char* uri) {
    if (uri != nullptr && std::strcmp(uri, LV2_STATE__interface) == 0) return &kStateInterface;
    return nullptr;
}

const LV2_Descriptor kDescriptor = {kPluginUri, &instantiate, &connectPort, &activate,
                                    &run,       &deactivate,  &cleanup,     &extensionData};

} // namespace
} // namespace tarvexlv2

extern "C" __attribute__((visibility("default"))) const LV2_Descriptor*
lv2_descriptor(std::uint32_t index) {
    return index == 0 ? &tarvexlv2::kDescriptor : nullptr;
}
