// The host callback as the plug-in object's host link: the time query of every block
// and the automate request for parameters the plug-in writes itself.
#include "vst2/CallbackHostLink.h"

namespace mpc {
namespace {

// The time information the wrapper asks for: musical position, tempo, bar start,
// cycle and time signature.
constexpr std::intptr_t kTimeRequestFlags =
    kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstCyclePosValid | kVstTimeSigValid;
static_assert(kTimeRequestFlags == 0x3E00);

} // namespace

void CallbackHostLink::readTime(ProcessContext& context) {
    if (!callback_ || !effect_) return;
    const std::intptr_t answer =
        callback_(effect_, audioMasterGetTime, 0, kTimeRequestFlags, nullptr, 0.0f);
    const auto* info = reinterpret_cast<const VstTimeInfo*>(answer);
    if (!info) return;

    const std::int32_t flags = info->flags;
    const auto has = [flags](std::int32_t bit) -> std::uint8_t { return (flags & bit) ? 1 : 0; };
    context.hasTimeInfo = 1;
    context.transportPlaying = has(kVstTransportPlaying);
    context.transportRecording = has(kVstTransportRecording);
    context.cycleActive = has(kVstTransportCycleActive);
    context.tempoValid = has(kVstTempoValid);
    context.ppqPosValid = has(kVstPpqPosValid);
    context.samplePos = info->samplePos;
    if (flags & kVstTempoValid) context.tempo = info->tempo;
    if (flags & kVstPpqPosValid) context.ppqPos = info->ppqPos;
    if (flags & kVstBarsValid) context.barStartPos = info->barStartPos;
    if (flags & kVstCyclePosValid) {
        context.cycleStartPos = info->cycleStartPos;
        context.cycleEndPos = info->cycleEndPos;
    }
    if (flags & kVstTimeSigValid) {
        context.timeSigNumerator = info->timeSigNumerator;
        context.timeSigDenominator = info->timeSigDenominator;
    }
}

void CallbackHostLink::outputParameterChanged(std::int32_t index, float normalized) {
    if (!callback_ || !effect_) return;
    callback_(effect_, audioMasterAutomate, index, 0, nullptr, normalized);
}

} // namespace mpc
