// Fuzz target: the LV2 entry points. An instance made through lv2_descriptor is driven
// with control values of any bit pattern, atom sequences built from the input (MIDI of
// any length, time:Position objects with any property values, atoms of unknown types,
// and raw bytes behind an honest outer size), state restored from arbitrary bytes,
// saved state restored again, re-activation, unconnected ports and runs of any length
// from zero. Every output sample must be finite and within 0.891, the lights 0 or 1.
#include "fuzz/FuzzHost.h"
#include "fuzz/FuzzInput.h"
#include "lv2/PortLayout.h"

#include <cmath>
#include <cstring>
#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>
#include <memory>
#include <string>
#include <vector>

extern "C" const LV2_Descriptor* lv2_descriptor(std::uint32_t index);

using fuzz::fault;
using fuzz::FuzzInput;
using namespace tarvexlv2;

namespace {

// Upper bound for a run's frame count, and the length of each static audio buffer below, so a run
// never writes past them.
constexpr std::uint32_t kMaxFrames = 2048;
constexpr int kMaxSteps = 48;
// Each connected output sample's absolute value must not exceed this.
constexpr float kOutputCeiling = 0.891f;

// URIs numbered in the order first asked for; the same for every input.
struct Map {
    std::vector<std::string> uris;
    LV2_URID_Map feature{this, &Map::map};
    // Searches linearly and returns position plus one, so no URI is ever given 0. For example, the
    // first new URI gets 1, the next new one 2, and asking for the first again returns 1 without
    // growing the list.
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri) {
        auto* self = static_cast<Map*>(handle);
        for (std::size_t i = 0; i < self->uris.size(); ++i) {
            if (self->uris[i] == uri) return static_cast<LV2_URID>(i + 1);
        }
        self->uris.emplace_back(uri);
        return static_cast<LV2_URID>(self->uris.size());
    }
    // Lets the harness map URIs itself and get the same numbers the plug-in gets through the
    // feature.
    LV2_URID operator()(const char* uri) { return map(this, uri); }
};

// Holds a single value: store overwrites it on every call, whatever the key, so after a save only
// the last property stored remains.
struct SavedState {
    std::vector<std::uint8_t> bytes;
    std::uint32_t type = 0;
};

LV2_State_Status store(LV2_State_Handle handle, std::uint32_t, const void* value, std::size_t size,
                       std::uint32_t type, std::uint32_t) {
    auto* saved = static_cast<SavedState*>(handle);
    const auto* bytes = static_cast<const std::uint8_t*>(value);
    // Copies the bytes, so the value outlives the buffer the plug-in passed in.
    saved->bytes.assign(bytes, bytes + size);
    saved->type = type;
    return LV2_STATE_SUCCESS;
}

const void* retrieve(LV2_State_Handle handle, std::uint32_t, std::size_t* size, std::uint32_t* type,
                     std::uint32_t* flags) {
    auto* saved = static_cast<SavedState*>(handle);
    *size = saved->bytes.size();
    *type = saved->type;
    *flags = LV2_STATE_IS_POD;
    // Every key gets the same bytes back; an empty store answers null with size 0.
    return saved->bytes.empty() ? nullptr : saved->bytes.data();
}

// One block's sequence, made of forged events, or raw input bytes behind a sequence
// header whose own size is honest.
void buildSequence(FuzzInput& in, Map& map, std::vector<std::uint64_t>& storage) {
    // The storage is made of 64-bit words, so the sequence and every forged atom start 8-byte
    // aligned.
    auto* bytes = reinterpret_cast<std::uint8_t*>(storage.data());
    const std::size_t capacity = storage.size() * sizeof(std::uint64_t);
    if (in.byte() % 4 == 0) {
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(bytes);
        std::size_t got = 0;
        const std::uint8_t* raw = in.take(in.range(0, 600), got);
        sequence->atom.type = map(LV2_ATOM__Sequence);
        // The outer size counts the body header plus exactly the bytes copied behind it, so the
        // size never claims more than was written, while the events inside may be anything.
        sequence->atom.size = static_cast<std::uint32_t>(sizeof(LV2_Atom_Sequence_Body) + got);
        sequence->body.unit = 0;
        sequence->body.pad = 0;
        std::memcpy(sequence + 1, raw, got);
        return;
    }
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, &map.feature);
    lv2_atom_forge_set_buffer(&forge, bytes, capacity);
    LV2_Atom_Forge_Frame frame;
    lv2_atom_forge_sequence_head(&forge, &frame, 0);
    const int events = in.range(0, 24);
    for (int e = 0; e < events; ++e) {
        // The forge answers 0 once the buffer is full, which ends the sequence early. Event times
        // come from interestingInt, so they may be negative or out of order.
        if (lv2_atom_forge_frame_time(&forge, in.interestingInt()) == 0) break;
        switch (in.byte() % 5) {
        case 0: { // a time:Position with any of its properties, of any numeric type
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_object(&forge, &object, 0, map(LV2_TIME__Position));
            // LV2_ATOM__Int is not a time property; it puts an unexpected key inside the object.
            const char* keys[] = {
                LV2_TIME__speed,       LV2_TIME__beatsPerMinute, LV2_TIME__bar,   LV2_TIME__barBeat,
                LV2_TIME__beatsPerBar, LV2_TIME__beatUnit,       LV2_TIME__frame, LV2_ATOM__Int};
            for (int p = in.range(0, 6); p > 0; --p) {
                lv2_atom_forge_key(&forge, map(keys[in.byte() % std::size(keys)]));
                switch (in.byte() % 4) {
                case 0:
                    lv2_atom_forge_float(&forge, in.interestingFloat());
                    break;
                case 1:
                    lv2_atom_forge_double(&forge, in.interestingFloat());
                    break;
                case 2:
                    lv2_atom_forge_int(&forge, in.interestingInt());
                    break;
                default:
                    lv2_atom_forge_long(&forge, in.interestingInt());
                    break;
                }
            }
            lv2_atom_forge_pop(&forge, &object);
            break;
        }
        case 1: { // anything under an unknown type, or an object of another kind
            std::size_t got = 0;
            const std::uint8_t* raw = in.take(in.range(0, 40), got);
            // A body of raw bytes under either type: an unknown type to skip, or an Object whose
            // body need not be well formed.
            const char* type = in.byte() % 2 ? "urn:fuzz:unknown" : LV2_ATOM__Object;
            lv2_atom_forge_atom(&forge, static_cast<std::uint32_t>(got), map(type));
            lv2_atom_forge_write(&forge, raw, static_cast<std::uint32_t>(got));
            break;
        }
        default: { // MIDI of any length, mostly note messages
            std::uint8_t message[8];
            // A quarter of the messages have 0 to 8 bytes; the rest have the 3 of a note message.
            const int length = in.byte() % 4 == 0 ? in.range(0, 8) : 3;
            for (int i = 0; i < length; ++i)
                message[i] = in.byte();
            // Forces a status byte in 0x80..0x9F, a note-off or note-on on some channel. For
            // example, 0x35 becomes 0x80 | 0x15 = 0x95.
            if (length > 0 && in.byte() % 2) message[0] = 0x80 | (message[0] & 0x1F);
            lv2_atom_forge_atom(&forge, static_cast<std::uint32_t>(length),
                                map(LV2_MIDI__MidiEvent));
            lv2_atom_forge_write(&forge, message, static_cast<std::uint32_t>(length));
            break;
        }
        }
    }
}

void checkOutputs(const float* const audio[2], std::uint32_t frames,
                  const std::vector<float>& lights) {
    for (int ch = 0; ch < 2; ++ch) {
        // An unconnected channel is skipped. The lights are checked whether connected or not,
        // which is why disconnecting one zeroes its value.
        if (audio[ch] == nullptr) continue;
        for (std::uint32_t i = 0; i < frames; ++i) {
            const float x = audio[ch][i];
            if (!std::isfinite(x)) fault("non-finite output sample");
            if (std::fabs(x) > kOutputCeiling) fault("output sample above 0.891", x);
        }
    }
    for (float light : lights) {
        if (light != 0.0f && light != 1.0f) fault("a light neither 0 nor 1", light);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    // Static, so URI numbers carry over from one input to the next.
    static Map map;
    const LV2_Descriptor* d = lv2_descriptor(0);
    // Exactly one plug-in must be listed: index 0 gives a descriptor, index 1 none.
    if (d == nullptr || lv2_descriptor(1) != nullptr) fault("descriptor list");

    const double rates[] = {44100.0, 48000.0, 96000.0, 22050.0, 8000.0};
    const LV2_Feature mapFeature = {LV2_URID__map, &map.feature};
    const LV2_Feature* features[] = {&mapFeature, nullptr};
    // One input byte picks the sample rate; the bundle path is empty.
    LV2_Handle h = d->instantiate(d, rates[in.byte() % std::size(rates)], "", features);
    if (h == nullptr) fault("instantiate refused");

    // Static buffers are reused across inputs. The 512 sequence words give 4096 bytes for forged
    // or raw events.
    static std::vector<float> left(kMaxFrames), right(kMaxFrames);
    static std::vector<std::uint64_t> sequence(512);
    // The ports the bundle derives from the plug-in's parameters.
    static const PortLayout layout(std::unique_ptr<mpc::Plugin>(mpc::createPlugin())->parameters);
    std::vector<float> controls(layout.inputCount());
    std::vector<float> lights(layout.outputCount());
    float* const buffers[2] = {left.data(), right.data()};
    float* audio[2] = {buffers[0], buffers[1]}; // null while the port is unconnected
    // Every port is connected before activate. Each control and light gets its own slot.
    d->connect_port(h, kPortMidiIn, sequence.data());
    d->connect_port(h, kPortAudioLeft, audio[0]);
    d->connect_port(h, kPortAudioRight, audio[1]);
    for (std::uint32_t i = 0; i < layout.inputCount(); ++i)
        d->connect_port(h, kFirstControlPort + i, &controls[i]);
    for (std::uint32_t i = 0; i < layout.outputCount(); ++i)
        d->connect_port(h, layout.firstOutputPort() + i, &lights[i]);
    d->activate(h);

    const auto* state =
        static_cast<const LV2_State_Interface*>(d->extension_data(LV2_STATE__interface));
    if (state == nullptr) fault("no state interface");
    SavedState saved;
    for (int step = 0; step < kMaxSteps && !in.empty(); ++step) {
        // Four of the ten cases restore, save, reactivate or change a connection; the other six
        // run a block.
        switch (in.byte() % 10) {
        case 0: { // restore arbitrary bytes, mostly behind the chunk magic
            std::size_t got = 0;
            const std::uint8_t* raw = in.take(in.range(0, 400), got);
            saved.bytes.assign(raw, raw + got);
            // Three times in four the bytes are prefixed with the magic, so more of them get past
            // the header check into the entries.
            if (in.byte() % 4 != 0) saved.bytes.insert(saved.bytes.begin(), {'M', 'P', 'C', 'P'});
            // Mostly typed as a chunk; one restore in eight is typed as a string instead.
            saved.type = in.byte() % 8 ? map(LV2_ATOM__Chunk) : map(LV2_ATOM__String);
            // The status is ignored here: arbitrary bytes may be refused.
            state->restore(h, &retrieve, &saved, 0, nullptr);
            break;
        }
        case 1: // what was saved comes back
            // Save replaces the held bytes with the plug-in's state; restoring that state must
            // then succeed.
            if (state->save(h, &store, &saved, LV2_STATE_IS_POD, nullptr) != LV2_STATE_SUCCESS)
                fault("save failed");
            if (state->restore(h, &retrieve, &saved, 0, nullptr) != LV2_STATE_SUCCESS)
                fault("restoring a saved state failed");
            break;
        case 2:
            d->deactivate(h);
            d->activate(h);
            break;
        case 3: { // a port left unconnected, or connected again
            // Ports are MIDI, the two audio ports, controls up to firstOutputPort, then lights.
            // Connecting again gives the port its original target.
            const std::uint32_t port = in.byte() % layout.portCount();
            const bool connect = in.byte() % 2 != 0;
            void* target = nullptr;
            if (port == kPortMidiIn) {
                target = sequence.data();
            } else if (port == kPortAudioLeft || port == kPortAudioRight) {
                const std::uint32_t ch = port - kPortAudioLeft;
                target = buffers[ch];
                // Kept in step with the connection, so outputs are checked only on channels the
                // plug-in can write.
                audio[ch] = connect ? buffers[ch] : nullptr;
            } else if (port < layout.firstOutputPort()) {
                target = &controls[port - kFirstControlPort];
            } else {
                target = &lights[port - layout.firstOutputPort()];
                lights[port - layout.firstOutputPort()] = 0.0f; // unwritten while unconnected
            }
            d->connect_port(h, port, connect ? target : nullptr);
            break;
        }
        default: { // a block
            // Up to four control values change per block, each to an interesting bit pattern.
            for (int c = in.range(0, 4); c > 0; --c)
                controls[in.byte() % layout.inputCount()] = in.interestingFloat();
            buildSequence(in, map, sequence);
            // One block in eight runs zero frames; the rest run 1 to kMaxFrames.
            const std::uint32_t frames = in.byte() % 8 == 0 ? 0 : in.range(1, kMaxFrames);
            d->run(h, frames);
            const float* out[2] = {audio[0], audio[1]};
            checkOutputs(out, frames, lights);
            break;
        }
        }
    }
    d->cleanup(h);
    return 0;
}
