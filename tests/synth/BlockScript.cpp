// Host-side helpers for the synth tests.
#include "BlockScript.h"

namespace synthtest {

namespace {
HostLog* activeLog = nullptr;
} // namespace

HostLog::HostLog() {
    calls.reserve(1024);
    activeLog = this;
}

HostLog::~HostLog() {
    if (activeLog == this) activeLog = nullptr;
}

std::intptr_t HostLog::callback(AEffect* effect, std::int32_t opcode, std::int32_t index,
                                std::intptr_t /*value*/, void* /*ptr*/, float opt) {
    if (activeLog == nullptr) return 0;
    activeLog->lastEffect = effect;
    if (opcode == audioMasterAutomate && activeLog->calls.size() < activeLog->calls.capacity())
        activeLog->calls.push_back({index, opt});
    else
        ++activeLog->otherRequests;
    return 0;
}

std::vector<AutomateCall> HostLog::callsFor(std::int32_t index) const {
    std::vector<AutomateCall> out;
    for (const AutomateCall& c : calls)
        if (c.index == index) out.push_back(c);
    return out;
}

SynthRig::SynthRig(int maxFrames)
    : synth(std::make_unique<tarvex::Tarvex>()), left(maxFrames), right(maxFrames) {}

void SynthRig::connect(HostLog& log) {
    (void)log;
    synth->hostCallback = &HostLog::callback;
    synth->effect = &effect;
}

mpc::ProcessContext SynthRig::context(const std::vector<mpc::EventRecord>& events, int frames,
                                      bool playing) {
    if (static_cast<int>(left.size()) < frames) {
        left.resize(frames);
        right.resize(frames);
    }
    channels[0] = left.data();
    channels[1] = right.data();
    mpc::ProcessContext c;
    c.outputs = channels;
    c.numOutputs = 2;
    c.numFrames = frames;
    c.events = events.empty() ? nullptr : events.data();
    c.numEvents = static_cast<std::int32_t>(events.size());
    c.sampleRate = synth->getSampleRate();
    c.hasTimeInfo = playing ? 1 : 0;
    c.transportPlaying = playing ? 1 : 0;
    return c;
}

void SynthRig::run(const std::vector<mpc::EventRecord>& events, int frames, bool playing) {
    synth->processBlock(context(events, frames, playing));
}

std::vector<std::pair<int, int>> heldNotes(const tarvex::SynthEngine& engine) {
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < engine.notes.noteCount; ++i)
        out.emplace_back(engine.notes.noteStack[i], engine.notes.noteHolds[i]);
    return out;
}

} // namespace synthtest
