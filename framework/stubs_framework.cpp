// TEMPORARY link stubs until the framework lands; delete when implemented.
#include "framework/Plugin.h"
namespace mpc {
// Every hook here has an empty body: prepare, reset, parameter changes, state writing and reading
// and resume do nothing, and getParameterDisplay reports false, so no display text is given.
Plugin::~Plugin() = default;
void Plugin::prepare(double, std::int32_t) {}
void Plugin::reset() {}
void Plugin::onParameterChanged(std::int32_t, float) {}
void Plugin::writeExtraState(std::vector<std::uint8_t>&) {}
void Plugin::readExtraState(const std::uint8_t*, std::uint32_t) {}
bool Plugin::getParameterDisplay(std::int32_t, std::string&, float) { return false; }
void Plugin::resume() {}
void Plugin::queueEvents(const VstEvents*) {}
void Plugin::runBlock(float**, float**, std::int32_t) {}
// createEffect returns null, so VSTPluginMain below also returns null for every host.
AEffect* createEffect(audioMasterCallback, Plugin* (*)()) { return nullptr; }
extern "C" {
std::intptr_t vstDispatcher(AEffect*, std::int32_t, std::int32_t, std::intptr_t, void*, float) { return 0; }
void vstSetParameter(AEffect*, std::int32_t, float) {}
float vstGetParameter(AEffect*, std::int32_t) { return 0.0f; }
void vstProcessReplacing(AEffect*, float**, float**, std::int32_t) {}
}
} // namespace mpc
// Default visibility keeps the entry point exported for a host to look up by name.
extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host) {
    return mpc::createEffect(host, &mpc::createPlugin);
}
