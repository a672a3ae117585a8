// Fuzz target: sequences of dispatcher requests with arbitrary opcode, index, value and
// opt, each with a pointer to a buffer of exactly the size of the record that opcode
// takes (or null), interleaved with parameter access and blocks, and now and then a
// close and a fresh instance. After every step each cell is finite and within [0, 1];
// every block is checked sample by sample.
#include "fuzz/FuzzHost.h"
#include "fuzz/FuzzInput.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

using fuzz::fault;
using fuzz::FuzzInput;

namespace {

// Bytes a host reserves for each text reply: the reply's character limit plus the
// terminating zero.
std::size_t textBufferBytes(std::int32_t opcode) {
    switch (opcode) {
    case effGetProgramName:
    case effGetProgramNameIndexed:
        return 25;
    case effGetParamLabel:
    case effGetParamDisplay:
    case effGetParamName:
        return 32;
    case effGetEffectName:
        return 33;
    case effGetVendorString:
    case effGetProductString:
        return 65;
    default:
        return 0;
    }
}

std::int32_t pickOpcode(FuzzInput& in) {
    const std::uint8_t b = in.byte();
    if (b < 200) return b % 80;
    switch (b % 6) {
    case 0:
        return -1;
    case 1:
        return 80 + in.byte();
    case 2:
        return std::numeric_limits<std::int32_t>::min();
    case 3:
        return std::numeric_limits<std::int32_t>::max();
    default:
        return in.i32();
    }
}

std::intptr_t pickValue(FuzzInput& in) {
    switch (in.byte() % 4) {
    case 0:
        return in.range(0, 8);
    case 1:
        return static_cast<std::intptr_t>(in.interestingInt());
    case 2:
        return static_cast<std::intptr_t>(in.u32()) << 32 | in.u32(); // wider than int32
    default:
        return -static_cast<std::intptr_t>(in.range(0, 100));
    }
}

// A VstEvents list in memory of exactly its size, holding MIDI, SysEx, foreign and null
// events with arbitrary fields.
struct EventList {
    std::unique_ptr<std::uint8_t[]> header;
    std::vector<std::unique_ptr<std::uint8_t[]>> events;

    VstEvents* build(FuzzInput& in) {
        const int count = in.byte() % 8 == 0 ? in.range(0, 1100) : in.range(0, 12);
        const std::size_t headerBytes =
            offsetof(VstEvents, events) + static_cast<std::size_t>(count) * sizeof(VstEvent*);
        header.reset(new std::uint8_t[headerBytes]());
        auto* list = reinterpret_cast<VstEvents*>(header.get());
        list->numEvents = count;
        auto** table = reinterpret_cast<VstEvent**>(header.get() + offsetof(VstEvents, events));
        for (int i = 0; i < count; ++i) {
            const std::uint8_t kind = in.byte();
            if (kind % 16 == 0) {
                table[i] = nullptr;
                continue;
            }
            const bool sysEx = kind % 16 == 1;
            const std::size_t bytes = sysEx ? sizeof(VstMidiSysexEvent) : sizeof(VstMidiEvent);
            events.emplace_back(new std::uint8_t[bytes]());
            auto* event = reinterpret_cast<VstEvent*>(events.back().get());
            event->type = sysEx ? kVstSysExType : (kind % 16 == 2 ? in.i32() : kVstMidiType);
            event->byteSize = static_cast<std::int32_t>(bytes);
            event->deltaFrames = in.byte() % 4 == 0 ? in.interestingInt() : in.range(0, 600);
            if (!sysEx) {
                auto* midi = reinterpret_cast<VstMidiEvent*>(event);
                for (char& c : midi->midiData)
                    c = static_cast<char>(in.byte());
            }
            table[i] = event;
        }
        if (in.byte() % 16 == 0) list->numEvents = -in.range(0, 5); // an empty list said badly
        return list;
    }
};

void dispatchOne(fuzz::Instance& instance, FuzzInput& in) {
    const std::int32_t opcode = pickOpcode(in);
    if (opcode == effClose) {
        instance.reopen(); // after effClose the host sends nothing more to that record
        return;
    }
    const std::int32_t index = in.byte() % 2 ? in.range(-1, 30) : in.interestingInt();
    std::intptr_t value = pickValue(in);
    const float opt = in.interestingFloat();
    const bool nullPointer = in.byte() % 8 == 0;

    // Every buffer is its own allocation of exactly the record's size.
    std::vector<std::uint8_t> buffer;
    std::vector<char> text;
    EventList events;
    void* ptr = nullptr;
    if (const std::size_t bytes = textBufferBytes(opcode)) {
        buffer.assign(bytes, 0xA5);
    } else {
        switch (opcode) {
        case effGetChunk:
            buffer.assign(sizeof(void*), 0);
            break;
        case effGetInputProperties:
        case effGetOutputProperties:
            buffer.assign(sizeof(VstPinProperties), 0xA5);
            break;
        case effGetParameterProperties:
            buffer.assign(sizeof(VstParameterProperties), 0xA5);
            break;
        case effSetChunk: {
            std::size_t got = 0;
            const std::uint8_t* bytes = in.take(in.range(0, 400), got);
            buffer.assign(bytes, bytes + got);
            // The size claimed is the buffer's, or a negative one.
            value = in.byte() % 8 == 0 ? -static_cast<std::intptr_t>(in.range(1, 1000))
                                       : static_cast<std::intptr_t>(got);
            break;
        }
        case effString2Parameter:
        case effCanDo: {
            std::size_t got = 0;
            const std::uint8_t* bytes = in.take(in.range(0, 40), got);
            text.assign(bytes, bytes + got);
            text.push_back('\0');
            break;
        }
        case effProcessEvents:
            break;
        default:
            buffer.assign(1, 0xA5);
            break; // a request that should not write at all
        }
    }
    if (!nullPointer) {
        if (opcode == effProcessEvents) {
            ptr = events.build(in);
        } else if (!text.empty()) {
            ptr = text.data();
        } else if (!buffer.empty()) {
            ptr = buffer.data();
        }
    }

    const std::intptr_t answer = instance.dispatch(opcode, index, value, ptr, opt);

    // The handed-out chunk must be readable in full.
    if (opcode == effGetChunk && ptr && answer > 0) {
        const std::uint8_t* chunk = *static_cast<std::uint8_t**>(ptr);
        unsigned sum = 0;
        for (std::intptr_t i = 0; i < answer; ++i)
            sum += chunk[i];
        if (sum == 0) fault("an all-zero chunk");
    }
    // Text replies are terminated inside the buffer the host gave.
    if (textBufferBytes(opcode) && ptr && std::memchr(buffer.data(), 0, buffer.size()) == nullptr &&
        buffer[0] != 0xA5)
        fault("a text reply without its terminating zero", opcode);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    VstTimeInfo time{};
    time.sampleRate = 44100.0;
    time.tempo = 120.0;
    time.flags = kVstTransportPlaying | kVstTempoValid;
    fuzz::setTimeInfo(in.byte() % 2 ? &time : nullptr);

    fuzz::Instance instance;
    for (int step = 0; step < 256 && !in.empty(); ++step) {
        switch (in.byte() % 8) {
        case 0:
        case 1:
        case 2:
            dispatchOne(instance, in);
            break;
        case 3: {
            const std::int32_t index = in.byte() % 2 ? in.range(-1, 22) : in.interestingInt();
            instance.effect()->setParameter(instance.effect(), index, in.interestingFloat());
            break;
        }
        case 4: {
            const std::int32_t index = in.byte() % 2 ? in.range(-1, 22) : in.interestingInt();
            const float v = instance.effect()->getParameter(instance.effect(), index);
            if (!(v >= 0.0f && v <= 1.0f)) fault("getParameter answered outside [0, 1]", v);
            break;
        }
        case 5:
        case 6: {
            const std::int32_t frames = in.byte() % 8 == 0 ? -in.range(0, 3) : in.range(0, 1024);
            instance.processBlock(frames, in.byte());
            break;
        }
        default:
            time.flags ^= kVstTransportPlaying; // the transport starts or stops
            break;
        }
        fuzz::checkCells(instance);
    }
    fuzz::setTimeInfo(nullptr);
    return 0;
}
