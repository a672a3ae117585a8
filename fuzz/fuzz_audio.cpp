// Fuzz target: the audio path. Block after block of arbitrary MIDI (any status and data
// bytes, any offsets, more events than the queue holds), parameter writes including
// values that are not numbers or infinite, program changes, sample rates and block
// sizes. Every output sample must be finite and within 0.891, and after every block
// the voice's bookkeeping must hold together.
#include "fuzz/FuzzHost.h"
#include "fuzz/FuzzInput.h"
#include "synth/Tarvex.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

using fuzz::fault;
using fuzz::FuzzInput;

namespace {

// Enough audio per input to reach long releases and slides, few enough for speed.
constexpr std::int32_t kMaxFramesPerInput = 1 << 15;
constexpr int kMaxBlocksPerInput = 48;

float pickSampleRate(FuzzInput& in) {
    const float rates[] = {44100.0f, 48000.0f, 96000.0f, 192000.0f, 22050.0f,  8000.0f, 1000.0f,
                           999.0f,   1.0e7f,   1.1e7f,   0.0f,      -44100.0f, 1.0e30f, 1.0e-30f};
    const std::uint8_t b = in.byte();
    if (b < 200) return rates[b % std::size(rates)];
    return in.interestingFloat();
}

// The note bookkeeping every operation keeps: a held key means an open gate, a slide
// needs a held key, and a sleeping voice holds nothing.
void checkVoice(const tarvex::Tarvex& synth) {
    const tarvex::SynthEngine& e = synth.engine;
    if (e.voice.notes.noteCount < 0 || e.voice.notes.noteCount > tarvex::kNoteStackSize)
        fault("note count outside the stack", e.voice.notes.noteCount);
    if (e.voice.gate != (e.voice.notes.noteCount > 0))
        fault("gate and held keys disagree", e.voice.notes.noteCount);
    if (e.voice.sliding && !e.voice.gate) fault("a slide without a held key");
    if (e.idle && e.voice.gate) fault("a sleeping voice with a held key");
    for (int i = 0; i < e.voice.notes.noteCount; ++i) {
        if (e.voice.notes.noteStack[i] < 0 || e.voice.notes.noteStack[i] > 127)
            fault("a held note outside 0-127");
        if (e.voice.notes.noteHolds[i] < 1) fault("a held key that owes no release");
    }
    // The lights are outputs: after a block each is exactly off or on.
    for (std::int32_t light : {tarvex::kParamAccentLight, tarvex::kParamSlideLight}) {
        const float v = synth.getParameterNormalized(light);
        if (v != 0.0f && v != 1.0f) fault("a light neither on nor off", v);
    }
}

struct Events {
    std::vector<VstMidiEvent> midi;
    std::vector<VstEvent*> pointers;
    std::vector<std::uint8_t> header;

    VstEvents* build(FuzzInput& in, std::int32_t frames) {
        const std::uint8_t shape = in.byte();
        const int count = shape % 16 == 0 ? in.range(1000, 1100) : in.range(0, 24);
        midi.assign(static_cast<std::size_t>(count), VstMidiEvent{});
        pointers.assign(static_cast<std::size_t>(count), nullptr);
        for (int i = 0; i < count; ++i) {
            VstMidiEvent& e = midi[static_cast<std::size_t>(i)];
            e.type = kVstMidiType;
            e.byteSize = sizeof(VstMidiEvent);
            const std::uint8_t where = in.byte();
            e.deltaFrames = where % 8 == 0 ? in.interestingInt()
                                           : static_cast<std::int32_t>(where) * frames / 256;
            // Mostly notes and their releases, then anything at all.
            const std::uint8_t kind = in.byte();
            const std::uint8_t statusBytes[] = {0x90, 0x80, 0x90, 0xB0};
            const std::uint8_t status =
                kind < 192 ? static_cast<std::uint8_t>(statusBytes[kind % 4] | (kind >> 4 & 0x0F))
                           : in.byte();
            e.midiData[0] = static_cast<char>(status);
            e.midiData[1] = static_cast<char>(kind < 192 ? 24 + in.byte() % 72 : in.byte());
            e.midiData[2] = static_cast<char>(in.byte());
            pointers[static_cast<std::size_t>(i)] = reinterpret_cast<VstEvent*>(&e);
        }
        header.assign(offsetof(VstEvents, events) + pointers.size() * sizeof(VstEvent*), 0);
        auto* list = reinterpret_cast<VstEvents*>(header.data());
        list->numEvents = count;
        if (count > 0)
            std::memcpy(header.data() + offsetof(VstEvents, events), pointers.data(),
                        pointers.size() * sizeof(VstEvent*));
        return list;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    VstTimeInfo time{};
    time.sampleRate = 44100.0;
    time.tempo = 120.0;
    time.flags = kVstTempoValid;
    fuzz::setTimeInfo(&time);

    fuzz::Instance instance;
    const auto& synth = static_cast<const tarvex::Tarvex&>(instance.plugin());
    std::int32_t framesLeft = kMaxFramesPerInput;
    for (int block = 0; block < kMaxBlocksPerInput && framesLeft > 0 && !in.empty(); ++block) {
        const std::uint8_t changes = in.byte();
        if (changes & 0x01) instance.dispatch(effSetSampleRate, 0, 0, nullptr, pickSampleRate(in));
        if (changes & 0x02) instance.dispatch(effSetBlockSize, 0, in.interestingInt());
        if (changes & 0x04) {
            instance.dispatch(effMainsChanged, 0, 0);
            instance.dispatch(effMainsChanged, 0, 1);
        }
        if (changes & 0x08) instance.dispatch(effSetProgram, 0, in.range(-1, 7));
        if (changes & 0x10) time.flags ^= kVstTransportPlaying;
        const int writes = changes & 0x20 ? in.range(1, 8) : 0;
        for (int i = 0; i < writes; ++i)
            instance.effect()->setParameter(instance.effect(), in.range(-1, 21),
                                            in.interestingFloat());

        const std::int32_t frames = std::min<std::int32_t>(
            framesLeft, in.byte() % 4 == 0 ? in.range(1, 4096) : in.range(1, 512));
        Events events;
        instance.dispatch(effProcessEvents, 0, 0, events.build(in, frames));
        instance.processBlock(frames, changes & 0x40 ? in.byte() : 0);
        framesLeft -= frames;
        fuzz::checkCells(instance);
        checkVoice(synth);
    }
    fuzz::setTimeInfo(nullptr);
    return 0;
}
