// Answering the plug-in's host requests without allocating.
#include "host/HostCallback.h"

namespace vsthost {

namespace {
// One pointer per thread: calls on different threads can each have their own active host, and the
// pointer is null outside every scope.
thread_local HostCallback* activeHost = nullptr;
} // namespace

HostCallback::HostCallback(std::size_t automationCapacity)
    : automationCapacity_(automationCapacity) {
    automations_.reserve(automationCapacity);
}

HostCallback* HostCallback::active() {
    return activeHost;
}

// The previous pointer is saved so the destructor can restore it. Scopes therefore nest correctly
// only when destroyed in reverse order of creation.
HostCallback::ActiveScope::ActiveScope(HostCallback& host) : previous_(activeHost) {
    activeHost = &host;
}

HostCallback::ActiveScope::~ActiveScope() {
    activeHost = previous_;
}

std::intptr_t HostCallback::handle(AEffect*, std::int32_t opcode, std::int32_t index,
                                   std::intptr_t value, void*, float opt) {
    // Opcodes outside [0, kCountedOpcodes), negatives included, all share one counter.
    if (opcode >= 0 && opcode < kCountedOpcodes)
        ++requestCounts_[static_cast<std::size_t>(opcode)];
    else
        ++otherRequests_;

    switch (opcode) {
    case audioMasterAutomate:
        // Never grow the log here: this runs on the audio thread.
        if (automations_.size() < automationCapacity_)
            automations_.push_back({index, opt});
        else
            ++droppedAutomations_;
        return 0;
    case audioMasterVersion:
        return vstVersion_;
    case audioMasterGetTime:
        lastTimeRequestFlags_ = value;
        // The address of the member is handed out, so edits made between blocks are seen by the
        // plug-in.
        return hasTimeInfo_ ? reinterpret_cast<std::intptr_t>(&timeInfo_) : 0;
    default:
        return 0;
    }
}

void HostCallback::setTimeInfo(const VstTimeInfo& info) {
    timeInfo_ = info;
    hasTimeInfo_ = true;
}

void HostCallback::advanceTime(std::int32_t frames) {
    if (frames <= 0) return;
    timeInfo_.samplePos += frames;
    const bool tempoKnown = (timeInfo_.flags & kVstTempoValid) && timeInfo_.sampleRate > 0.0;
    // The quarter-note position advances only when tempo, a positive sample rate and position are
    // all valid. For example, 44100 frames at 44100 Hz and 120 BPM last 1 s, which adds 1 × 2 = 2
    // quarter notes.
    if (tempoKnown && (timeInfo_.flags & kVstPpqPosValid)) {
        // quarter notes = seconds * beats per second
        timeInfo_.ppqPos += frames / timeInfo_.sampleRate * (timeInfo_.tempo / 60.0);
    }
}

void HostCallback::clearAutomations() {
    automations_.clear(); // keeps the reserved capacity
    droppedAutomations_ = 0;
}

long HostCallback::requestCount(std::int32_t opcode) const {
    if (opcode >= 0 && opcode < kCountedOpcodes)
        return requestCounts_[static_cast<std::size_t>(opcode)];
    // Any out-of-range opcode, -1 included, reads the shared counter.
    return otherRequests_;
}

void HostCallback::clearRequests() {
    requestCounts_.fill(0);
    otherRequests_ = 0;
    lastTimeRequestFlags_ = 0;
}

} // namespace vsthost

extern "C" std::intptr_t vsthostAudioMaster(AEffect* effect, std::int32_t opcode,
                                            std::int32_t index, std::intptr_t value, void* ptr,
                                            float opt) {
    using vsthost::HostCallback;
    // Inside a scope, the active HostCallback answers and logs every request.
    if (HostCallback* host = HostCallback::active())
        return host->handle(effect, opcode, index, value, ptr, opt);
    // No host call is in progress on this thread: answer like a host with no settings.
    if (opcode == audioMasterVersion) return HostCallback::kDefaultVstVersion;
    return 0;
}
