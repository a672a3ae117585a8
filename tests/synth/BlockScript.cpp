// Host-side helpers for the synth tests.
#include "BlockScript.h"

namespace synthtest {

// Reserving 1024 entries lets reports be appended without growing the vector, so reporting during
// processing never reallocates.
HostLog::HostLog() {
    calls.reserve(1024);
}

// Only counts the request; the context keeps the time fields that SynthRig::context set.
void LogLink::readTime(mpc::ProcessContext& /*context*/) {
    ++log_.timeRequests;
}

void LogLink::outputParameterChanged(std::int32_t index, float normalized) {
    // Reports past the reserved capacity are dropped, not stored.
    if (log_.calls.size() < log_.calls.capacity()) log_.calls.push_back({index, normalized});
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
    synth->attachHost(std::make_unique<LogLink>(log));
}

mpc::ProcessContext SynthRig::context(const std::vector<mpc::EventRecord>& events, int frames,
                                      bool playing) {
    // Buffers only grow, and a resize may move their data, so the channel pointers are taken
    // afresh on every call.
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
    // An empty list goes over as a null pointer with a count of zero.
    c.events = events.empty() ? nullptr : events.data();
    c.numEvents = static_cast<std::int32_t>(events.size());
    c.sampleRate = synth->getSampleRate();
    // One flag drives both fields, so a stopped block also reports no time info.
    c.hasTimeInfo = playing ? 1 : 0;
    c.transportPlaying = playing ? 1 : 0;
    return c;
}

void SynthRig::run(const std::vector<mpc::EventRecord>& events, int frames, bool playing) {
    synth->processBlock(context(events, frames, playing));
}

std::vector<std::pair<int, int>> heldNotes(const tarvex::SynthEngine& engine) {
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < engine.voice.notes.noteCount; ++i)
        out.emplace_back(engine.voice.notes.noteStack[i], engine.voice.notes.noteHolds[i]);
    return out;
}

} // namespace synthtest
