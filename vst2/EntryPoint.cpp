// The library's only exported function and the binding of a plug-in object to a fresh
// VST 2.4 effect record.
#include "vst2/CallbackHostLink.h"
#include "vst2/EffectBinding.h"

#include <cstdlib>
#include <memory>

namespace mpc {

AEffect* createEffect(audioMasterCallback host, Plugin* (*factory)()) {
    try {
        // A host that answers 0 to the version question does not want this plug-in;
        // nothing is built. Without a callback there is nobody to ask.
        if (host && host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
        if (!factory) return nullptr;

        std::unique_ptr<Plugin> plugin(factory());
        if (!plugin) return nullptr;

        // Everything that could still fail is asked before the record exists, so a
        // failure leaves nothing behind.
        const std::int32_t numPrograms = plugin->getProgramCount();
        const std::int32_t numParams = plugin->getParameterCount();
        auto link = std::make_unique<CallbackHostLink>(host);

        // The host reads every field, so the record starts zero-filled: reserved
        // fields, the padding on 64-bit targets and the unused entries stay 0.
        auto* effect = static_cast<AEffect*>(std::calloc(1, sizeof(AEffect)));
        if (!effect) return nullptr; // the unique_ptr destroys the object

        effect->magic = kEffectMagic;
        effect->dispatcher = &vstDispatcher;
        effect->process = nullptr; // the accumulating call is not offered
        effect->setParameter = &vstSetParameter;
        effect->getParameter = &vstGetParameter;
        effect->numPrograms = numPrograms;
        effect->numParams = numParams;
        effect->numInputs = plugin->numInputs;
        effect->numOutputs = plugin->numOutputs;
        effect->flags =
            effFlagsCanReplacing | effFlagsProgramChunks | (plugin->isSynth ? effFlagsIsSynth : 0);
        effect->initialDelay = plugin->initialDelay;
        effect->ioRatio = 1.0f;
        effect->uniqueID = plugin->uniqueId;
        effect->version = plugin->version;
        effect->processReplacing = &vstProcessReplacing;
        effect->processDoubleReplacing = nullptr;

        link->bind(effect);
        plugin->attachHost(std::move(link));
        effect->object = plugin.release();
        return effect;
    } catch (...) {
        // Out of memory or any other failure while building: no plug-in for this host.
        return nullptr;
    }
}

} // namespace mpc

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host) {
    return mpc::createEffect(host, &mpc::createPlugin);
}
