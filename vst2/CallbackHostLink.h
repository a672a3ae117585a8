// The host link of an object bound to an effect record: both directions go through the
// host's callback, with the record as the caller's identity.
#pragma once

#include "framework/HostLink.h"
#include "vst2/vst2.h"

namespace mpc {

class CallbackHostLink final : public HostLink {
  public:
    // A null callback is a host that cannot be asked or told anything.
    explicit CallbackHostLink(audioMasterCallback callback) : callback_(callback) {}

    // The record the host knows the object by; nothing is asked before it is set.
    void bind(AEffect* effect) { effect_ = effect; }
    AEffect* effect() const { return effect_; }
    audioMasterCallback callback() const { return callback_; }

    // audioMasterGetTime.
    void readTime(ProcessContext& context) override;
    // audioMasterAutomate; the host's answer means nothing to us.
    void outputParameterChanged(std::int32_t index, float normalized) override;

  private:
    audioMasterCallback callback_;
    AEffect* effect_ = nullptr;
};

} // namespace mpc
