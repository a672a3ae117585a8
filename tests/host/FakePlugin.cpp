// The recording fake plug-in: plain C entry points over one heap object per instance.
#include "FakePlugin.h"

#include <cstring>
#include <new>

namespace fake {

namespace {
// The configuration is read by entry when an instance is created. resetConfig restores the
// default-constructed values.
Config currentConfig;
// live counts instances created by entry and not yet closed. closes counts effClose calls. Both
// span every instance.
int live = 0;
int closes = 0;

// entry stores the Instance pointer in the effect's object field, which is how each callback finds
// its state.
Instance* self(AEffect* effect) {
    return static_cast<Instance*>(effect->object);
}

// Copies the text and its terminating zero, returning 1, or 0 with no copy when there is no
// buffer. The caller's buffer must hold size() + 1 bytes.
std::intptr_t copyText(void* ptr, const std::string& text) {
    if (!ptr) return 0;
    std::memcpy(ptr, text.c_str(), text.size() + 1);
    return 1;
}

// Events are taken in list order until the reserved capacity (4096 in entry) is full, so push_back
// never reallocates. Types other than MIDI and SysEx are ignored.
void receiveEvents(Instance& in, const VstEvents* list) {
    if (!list) return;
    VstEvent* const* table = list->events; // really numEvents entries, declared as two
    for (std::int32_t i = 0; i < list->numEvents; ++i) {
        const VstEvent* e = table[i];
        if (in.events.size() == in.events.capacity()) return; // preallocated; never grow
        ReceivedEvent r{e->type, e->byteSize, e->deltaFrames, {}, {}};
        if (e->type == kVstMidiType) {
            const auto* m = reinterpret_cast<const VstMidiEvent*>(e);
            // Only the three MIDI data bytes are kept, each as an unsigned byte.
            for (int b = 0; b < 3; ++b)
                r.midi[b] = static_cast<std::uint8_t>(m->midiData[b]);
            in.events.push_back(r);
        } else if (e->type == kVstSysExType) {
            // Copying a dump allocates; the allocation tests send MIDI only.
            const auto* s = reinterpret_cast<const VstMidiSysexEvent*>(e);
            r.sysEx.assign(s->sysexDump, s->sysexDump + s->dumpBytes);
            in.events.push_back(std::move(r));
        }
    }
}

std::intptr_t dispatcher(AEffect* effect, std::int32_t opcode, std::int32_t index,
                         std::intptr_t value, void* ptr, float opt) {
    Instance* in = self(effect);
    // Each call is logged before it is handled, while the 256 reserved slots last, so even
    // effClose appears in the log. After effClose the instance is deleted, and nothing of it may
    // be read.
    if (in->calls.size() < in->calls.capacity())
        in->calls.push_back({opcode, index, value, ptr != nullptr, opt});
    switch (opcode) {
    case effClose:
        delete in;
        --live;
        ++closes;
        return 0;
    case effGetEffectName:
        return copyText(ptr, "Fake");
    case effGetVendorString:
        return copyText(ptr, "Fake Works");
    case effGetProductString:
        return copyText(ptr, "Fake Product");
    case effGetVendorVersion:
        return 77;
    case effGetParamName:
        // There are four parameters. An index outside 0 to 3 returns 0 without writing to the
        // buffer. A valid name is written, yet the call still returns 0.
        if (index < 0 || index >= 4) return 0;
        copyText(ptr, "Param " + std::to_string(index));
        return 0;
    case effGetParamDisplay:
        if (index < 0 || index >= 4) return 0;
        // The display shows the value times 100, truncated. For example, 0.256 shows as "25".
        copyText(ptr, std::to_string(static_cast<int>(in->params[index] * 100)));
        return 0;
    case effGetProgramNameIndexed:
        if (index < 0 || index >= kNumPrograms) return 0;
        copyText(ptr, programName(index));
        return 1;
    case effCanDo:
        if (!ptr) return 0;
        // There are three distinct answers: 1 for "fakeYes", -1 for "fakeNo" and 0 for anything
        // else or no string.
        if (std::strcmp(static_cast<char*>(ptr), "fakeYes") == 0) return 1;
        if (std::strcmp(static_cast<char*>(ptr), "fakeNo") == 0) return -1;
        return 0;
    case effGetOutputProperties:
        if (index < 0 || index >= effect->numOutputs || !ptr) return 0;
        std::memset(ptr, 0, sizeof(VstPinProperties));
        std::strcpy(static_cast<VstPinProperties*>(ptr)->label, "Fake Out");
        static_cast<VstPinProperties*>(ptr)->flags = kVstPinIsActive;
        return 1;
    case effGetChunk:
        if (!ptr) return 0;
        // Rewrites its one buffer on every request, as plug-ins do.
        for (auto& b : in->chunk)
            ++b;
        *static_cast<void**>(ptr) = in->chunk.data();
        return static_cast<std::intptr_t>(in->chunk.size());
    case effSetChunk: {
        const auto* bytes = static_cast<const std::uint8_t*>(ptr);
        // value is taken as the byte count. The call returns 1 only for a positive size, and an
        // empty chunk is still recorded, with its index.
        in->receivedChunk.assign(bytes, bytes + value);
        in->receivedChunkIndex = index;
        return value > 0 ? 1 : 0;
    }
    case effProcessEvents:
        receiveEvents(*in, static_cast<const VstEvents*>(ptr));
        return 1;
    default:
        return 0;
    }
}

void setParameter(AEffect* effect, std::int32_t index, float value) {
    Instance* in = self(effect);
    if (index < 0 || index >= 4) return;
    in->params[index] = value;
    // Echo the change, the way a plug-in reports a value it changed itself.
    in->host(effect, audioMasterAutomate, index, 0, nullptr, value);
}

float getParameter(AEffect* effect, std::int32_t index) {
    Instance* in = self(effect);
    return index >= 0 && index < 4 ? in->params[index] : 0.0f;
}

void processReplacing(AEffect* effect, float** inputs, float** outputs, std::int32_t frames) {
    Instance* in = self(effect);
    ++in->blocks;
    in->lastFrames = frames;
    in->lastInputsNull = inputs == nullptr;
    // At most 8 outputs are inspected, and null outputs are recorded and skipped. Each written
    // frame gets sampleValue(ch, i), so a test can predict every sample.
    for (std::int32_t ch = 0; ch < effect->numOutputs && ch < 8; ++ch) {
        in->lastOutputNull[ch] = outputs[ch] == nullptr;
        if (!outputs[ch]) continue;
        for (std::int32_t i = 0; i < frames; ++i)
            outputs[ch][i] = sampleValue(ch, i);
    }
    const auto answer = in->host(effect, audioMasterGetTime, 0, 0x3E00, nullptr, 0.0f);
    // A nonzero answer is read as a pointer to a time record and copied. An answer of 0 leaves
    // timeSeen as it was.
    in->sawTimeInfo = answer != 0;
    if (answer) in->timeSeen = *reinterpret_cast<const VstTimeInfo*>(answer);
    // Report the block length through parameter 3, as an indicator would.
    in->host(effect, audioMasterAutomate, 3, 0, nullptr, static_cast<float>(frames) / 1000.0f);
}
} // namespace

Config& config() {
    return currentConfig;
}
void resetConfig() {
    currentConfig = Config{};
}
Instance* instanceOf(AEffect* effect) {
    return self(effect);
}
int liveInstances() {
    return live;
}
int closeCount() {
    return closes;
}

std::string programName(int index) {
    return "Program " + std::to_string(index + 1);
}

AEffect* entry(audioMasterCallback host) {
    // With a host, its version is asked first, and an answer of 0 refuses creation. Without a
    // host, version 0 is recorded and creation goes on.
    const std::intptr_t version = host ? host(nullptr, audioMasterVersion, 0, 0, nullptr, 0) : 0;
    if (host && version == 0) return nullptr;
    if (currentConfig.returnNull) return nullptr;
    auto* in = new Instance;
    ++live;
    in->host = host;
    in->versionSeen = version;
    // Both logs are reserved up front so that recording calls and events later never allocates.
    in->calls.reserve(256);
    in->events.reserve(4096);
    AEffect& e = in->effect;
    e.magic = currentConfig.magic;
    e.dispatcher = dispatcher;
    e.setParameter = setParameter;
    e.getParameter = getParameter;
    e.processReplacing = processReplacing;
    e.numPrograms = kNumPrograms;
    e.numParams = 4;
    e.numInputs = currentConfig.numInputs;
    // The input and output counts, like magic, come from the configuration current at creation, so
    // a test sets the configuration before calling entry.
    e.numOutputs = currentConfig.numOutputs;
    e.flags = effFlagsCanReplacing;
    e.ioRatio = 1.0f;
    e.object = in;
    e.uniqueID = vstFourCC('F', 'a', 'k', 'e');
    e.version = 1;
    return &e;
}

} // namespace fake
