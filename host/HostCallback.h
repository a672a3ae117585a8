// The host side of the plug-in's callback: scriptable answers and a log of what the
// plug-in told the host.
#pragma once

#include "vst2/vst2.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The host callback handed to every plug-in: C linkage, as the interface requires.
// It forwards to the HostCallback that is active on the calling thread.
extern "C" std::intptr_t vsthostAudioMaster(AEffect* effect, std::int32_t opcode,
                                            std::int32_t index, std::intptr_t value, void* ptr,
                                            float opt);

namespace vsthost {

// One audioMasterAutomate notification: parameter index and normalized value.
struct AutomationEvent {
    std::int32_t index;
    float value;

    friend bool operator==(const AutomationEvent&, const AutomationEvent&) = default;
};

// The answers one plug-in instance gets from its host, and the record of its requests.
//
// The plug-in calls back from inside the calls the host makes into it (creation,
// dispatcher, parameter access, processReplacing), on the caller's thread. The C entry
// `callback` finds the HostCallback of the instance through a thread-local pointer that
// an ActiveScope sets around each such call; during VSTPluginMain the effect pointer is
// still null, so nothing else could identify the instance there. A request that
// arrives outside any scope (a thread the plug-in started itself) gets the default
// answers of a fresh HostCallback.
//
// Answering allocates nothing: the automation log has a fixed capacity chosen at
// construction; notifications beyond it are counted, not stored. The object is not
// synchronised: configure it and read its log between calls into the plug-in.
class HostCallback {
  public:
    static constexpr std::intptr_t kDefaultVstVersion = 2400;
    static constexpr std::size_t kDefaultAutomationCapacity = 4096;
    static constexpr std::int32_t kCountedOpcodes = 64;

    explicit HostCallback(std::size_t automationCapacity = kDefaultAutomationCapacity);
    HostCallback(const HostCallback&) = delete;
    HostCallback& operator=(const HostCallback&) = delete;

    // The C function handed to VSTPluginMain.
    static constexpr audioMasterCallback callback = &vsthostAudioMaster;

    // Makes a HostCallback the one that answers on this thread for the scope's lifetime.
    // Scopes nest (the previous one is restored); setting one allocates nothing.
    class ActiveScope {
      public:
        explicit ActiveScope(HostCallback& host);
        ~ActiveScope();
        ActiveScope(const ActiveScope&) = delete;
        ActiveScope& operator=(const ActiveScope&) = delete;

      private:
        HostCallback* previous_;
    };

    // The HostCallback answering on this thread, or null outside every scope.
    static HostCallback* active();

    // Answers one request; `callback` forwards here.
    std::intptr_t handle(AEffect* effect, std::int32_t opcode, std::int32_t index,
                         std::intptr_t value, void* ptr, float opt);

    // ---- Answer to audioMasterVersion (0 refuses the plug-in) ----
    void setVstVersion(std::intptr_t version) { vstVersion_ = version; }
    std::intptr_t vstVersion() const { return vstVersion_; }

    // ---- Time information answered to audioMasterGetTime ----
    // Without time information the request is answered with 0.
    void setTimeInfo(const VstTimeInfo& info);
    void clearTimeInfo() { hasTimeInfo_ = false; }
    bool hasTimeInfo() const { return hasTimeInfo_; }
    // The record handed to the plug-in; may be edited in place between blocks.
    VstTimeInfo& timeInfo() { return timeInfo_; }
    const VstTimeInfo& timeInfo() const { return timeInfo_; }
    // Moves the transport on by a block: samplePos by frames and, when tempo and
    // position are valid, ppqPos by the quarter notes those frames last at that tempo.
    void advanceTime(std::int32_t frames);

    // ---- What the plug-in asked for ----
    const std::vector<AutomationEvent>& automations() const { return automations_; }
    std::size_t droppedAutomations() const { return droppedAutomations_; }
    void clearAutomations();
    // Number of requests with this opcode since construction (or the last clearRequests);
    // opcodes outside [0, kCountedOpcodes) are counted together under -1.
    long requestCount(std::int32_t opcode) const;
    // The `value` argument (flags wanted) of the latest audioMasterGetTime request.
    std::intptr_t lastTimeRequestFlags() const { return lastTimeRequestFlags_; }
    void clearRequests();

  private:
    std::intptr_t vstVersion_ = kDefaultVstVersion;
    bool hasTimeInfo_ = false;
    VstTimeInfo timeInfo_{};
    std::vector<AutomationEvent> automations_;
    std::size_t automationCapacity_;
    std::size_t droppedAutomations_ = 0;
    std::array<long, kCountedOpcodes> requestCounts_{};
    long otherRequests_ = 0;
    std::intptr_t lastTimeRequestFlags_ = 0;
};

} // namespace vsthost
