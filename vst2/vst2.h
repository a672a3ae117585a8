// The VST 2.4 binary interface as this project uses it, declared from the
// published facts of the interface. Both the plug-in and our own host library
// include this one header, so they cannot disagree about a layout.
#pragma once

#include <cstddef>
#include <cstdint>

// Declared ahead so that every callback type below, each of which takes the record as its first
// argument, can name it before the struct itself is defined.
struct AEffect;

extern "C" {
// The plug-in's way to ask and tell the host. createEffect calls it with a null record for
// audioMasterVersion, because no record exists yet; later calls pass the bound record.
typedef std::intptr_t (*audioMasterCallback)(AEffect* effect, std::int32_t opcode,
                                             std::int32_t index, std::intptr_t value, void* ptr,
                                             float opt);
// Same shape as the host callback. The opcode picks the request, index, value, ptr and opt carry
// its arguments, and the intptr_t return is wide enough to carry a pointer on 64-bit targets.
typedef std::intptr_t (*AEffectDispatcherProc)(AEffect* effect, std::int32_t opcode,
                                               std::int32_t index, std::intptr_t value, void* ptr,
                                               float opt);
// Serves both the accumulating process entry and processReplacing. inputs and outputs are arrays
// of per-channel pointers, numInputs and numOutputs long, each holding sampleFrames floats.
typedef void (*AEffectProcessProc)(AEffect* effect, float** inputs, float** outputs,
                                   std::int32_t sampleFrames);
// The double-precision counterpart that goes with effFlagsCanDoubleReplacing and
// kVstProcessPrecision64. The record built here leaves it null, and the dispatcher accepts only
// 32-bit precision.
typedef void (*AEffectProcessDoubleProc)(AEffect* effect, double** inputs, double** outputs,
                                         std::int32_t sampleFrames);
// Values crossing these two entries are the normalized values that vstSetParameter and
// vstGetParameter exchange with the plug-in object.
typedef void (*AEffectSetParameterProc)(AEffect* effect, std::int32_t index, float value);
typedef float (*AEffectGetParameterProc)(AEffect* effect, std::int32_t index);
// The type of the exported VSTPluginMain: the host calls it once per instance and gets a record
// back, or null when the plug-in declines.
typedef AEffect* (*VSTPluginMainProc)(audioMasterCallback host);
}

// Four characters packed most significant byte first, as the interface's ids are.
constexpr std::int32_t vstFourCC(char a, char b, char c, char d) {
    // Each char goes through unsigned char first, so a byte above 0x7F on a signed-char target
    // cannot sign-extend into the high bits. The shifts run in uint32_t, where shifting into bit
    // 31 is defined. For example, vstFourCC('A','B','C','D') gives 0x41424344.
    return static_cast<std::int32_t>(
        (static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24) |
        (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16) |
        (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8) |
        static_cast<std::uint32_t>(static_cast<unsigned char>(d)));
}

constexpr std::int32_t kEffectMagic = vstFourCC('V', 's', 't', 'P');

// The record the host holds for one instance. The layout checks at the end pin every offset, so no
// field may be added, moved or resized. createEffect fills it from the plug-in object, and every
// field it does not set stays zero from calloc.
struct AEffect {
    std::int32_t magic;
    AEffectDispatcherProc dispatcher;
    AEffectProcessProc process;
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    // Copied once when the record is built. The dispatcher still checks parameter indices against
    // getParameterCount on each request instead of trusting this copy.
    std::int32_t numPrograms;
    std::int32_t numParams;
    std::int32_t numInputs;
    std::int32_t numOutputs;
    std::int32_t flags;
    // These are intptr_t, so they grow to 8 bytes on 64-bit targets; that is why initialDelay sits
    // at 80 there but at 48 on 32-bit targets.
    std::intptr_t resvd1;
    std::intptr_t resvd2;
    std::int32_t initialDelay;
    std::int32_t realQualities;
    std::int32_t offQualities;
    // createEffect always writes 1.0f here.
    float ioRatio;
    // Holds the plug-in object. pluginOf reads it on every entry, and effClose deletes the object
    // before freeing the record. While it is null, every entry answers 0 or does nothing.
    void* object;
    void* user;
    std::int32_t uniqueID;
    std::int32_t version;
    AEffectProcessProc processReplacing;
    AEffectProcessDoubleProc processDoubleReplacing;
    // Closes the record: 136 + 56 = 192 bytes on 64-bit targets, and 88 + 56 = 144 on 32-bit
    // targets.
    char future[56];
};

// Effect flags.
enum : std::int32_t {
    // Single bits OR-ed into AEffect::flags. For a synth, createEffect sets CanReplacing (16),
    // ProgramChunks (32) and IsSynth (256), which gives 304.
    effFlagsHasEditor = 1 << 0,
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsCanDoubleReplacing = 1 << 12,
};

// Dispatcher opcodes.
enum : std::int32_t {
    // The values are fixed by the binary interface; the gaps are opcodes not declared here. The
    // dispatcher's default branch answers 0 to anything without a case of its own.
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    effIdentify = 22,
    // Answered with chunks because the record sets effFlagsProgramChunks. effGetChunk hands the
    // host a pointer into bytes the plug-in object keeps and returns their size.
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effString2Parameter = 27,
    effGetProgramNameIndexed = 29,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effSetSpeakerArrangement = 42,
    effSetBypass = 44,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    effCanDo = 51,
    effGetTailSize = 52,
    effIdle = 53,
    effGetParameterProperties = 56,
    effGetVstVersion = 58,
    effBeginSetProgram = 67,
    effEndSetProgram = 68,
    effStartProcess = 71,
    effStopProcess = 72,
    effSetProcessPrecision = 77,
    effGetNumMidiInputChannels = 78,
    effGetNumMidiOutputChannels = 79,
};

// Host callback opcodes.
enum : std::int32_t {
    // The only three requests this code sends to the host.
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterGetTime = 7,
};

enum : std::int32_t {
    kPlugCategEffect = 1,
    kPlugCategSynth = 2,
};

enum : std::int32_t {
    kVstProcessPrecision32 = 0,
    kVstProcessPrecision64 = 1,
};

// Events.
enum : std::int32_t {
    // queueVstEvents acts only on kVstMidiType; SysEx entries are skipped.
    kVstMidiType = 1,
    kVstSysExType = 6,
};

// The common header of every event. type decides which struct an entry really is, so a reader
// casts only after checking it, as queueVstEvents does before reading a VstMidiEvent of the same
// 32 bytes.
struct VstEvent {
    std::int32_t type;
    std::int32_t byteSize;
    std::int32_t deltaFrames;
    std::int32_t flags;
    char data[16];
};

// Variable-length. The array is declared with 2 slots, but readers must bound their loop by
// numEvents, never by the declared size. reserved being intptr_t puts events at 16 on 64-bit
// targets.
struct VstEvents {
    std::int32_t numEvents;
    std::intptr_t reserved;
    VstEvent* events[2]; // the host allocates numEvents entries
};

struct VstMidiEvent {
    std::int32_t type;
    std::int32_t byteSize;
    std::int32_t deltaFrames;
    std::int32_t flags;
    std::int32_t noteLength;
    std::int32_t noteOffset;
    // queueVstEvents reads the first three bytes as status and two data bytes; the fourth is not
    // read.
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

// Holds a pointer and intptr_t fields, so unlike the MIDI event its size depends on pointer width:
// 48 or 32 bytes.
struct VstMidiSysexEvent {
    std::int32_t type;
    std::int32_t byteSize;
    std::int32_t deltaFrames;
    std::int32_t flags;
    std::int32_t dumpBytes;
    std::intptr_t resvd1;
    char* sysexDump;
    std::intptr_t resvd2;
};

// Time information.
enum : std::int32_t {
    // The Valid bits serve twice: OR-ed into audioMasterGetTime's value argument as a request, and
    // set in VstTimeInfo::flags for the fields the host actually filled. The request in readTime
    // is 512|1024|2048|4096|8192 = 0x3E00.
    kVstTransportChanged = 1,
    kVstTransportPlaying = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording = 1 << 3,
    kVstAutomationWriting = 1 << 6,
    kVstAutomationReading = 1 << 7,
    kVstNanosValid = 1 << 8,
    kVstPpqPosValid = 1 << 9,
    kVstTempoValid = 1 << 10,
    kVstBarsValid = 1 << 11,
    kVstCyclePosValid = 1 << 12,
    kVstTimeSigValid = 1 << 13,
    kVstSmpteValid = 1 << 14,
    kVstClockValid = 1 << 15,
};

// readTime copies samplePos unconditionally and each other field only under its Valid bit. There
// are no pointers, so the size is 88 on every target: eight doubles (64 bytes) plus six int32 (24
// bytes).
struct VstTimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    std::int32_t timeSigNumerator;
    std::int32_t timeSigDenominator;
    std::int32_t smpteOffset;
    std::int32_t smpteFrameRate;
    std::int32_t samplesToNextClock;
    std::int32_t flags;
};

// Pin and parameter properties.
enum : std::int32_t {
    kVstPinIsActive = 1 << 0,
    kVstPinIsStereo = 1 << 1,
    kVstPinUseSpeaker = 1 << 2,
};

// copyCut limits writes to sizeof minus one, so label takes at most 63 characters and shortLabel
// at most 7, each followed by the terminating zero.
struct VstPinProperties {
    char label[64];
    std::int32_t flags;
    std::int32_t arrangementType;
    char shortLabel[8];
    char future[48];
};

enum : std::int32_t {
    kVstParameterIsSwitch = 1 << 0,
    kVstParameterUsesIntegerMinMax = 1 << 1,
    kVstParameterUsesFloatStep = 1 << 2,
    kVstParameterUsesIntStep = 1 << 3,
};

// The three floats come first, which is why label starts at offset 12 rather than 0.
struct VstParameterProperties {
    float stepFloat;
    float smallStepFloat;
    float largeStepFloat;
    char label[64];
    std::int32_t flags;
    std::int32_t minInteger;
    std::int32_t maxInteger;
    std::int32_t stepInteger;
    std::int32_t largeStepInteger;
    char shortLabel[8];
    std::int16_t displayIndex;
    std::int16_t category;
    std::int16_t numParametersInCategory;
    std::int16_t reserved;
    char categoryLabel[24];
    char future[16];
};

// Layout checks: a host built from other declarations must see the same bytes.
namespace vst2_layout {
// Picks which expected offset each check uses. Any pointer width other than 4 or 8 fails on the
// next line.
constexpr bool kWide = sizeof(void*) == 8;
static_assert(sizeof(void*) == 8 || sizeof(void*) == 4, "only 32- and 64-bit targets");
static_assert(sizeof(AEffect) == (kWide ? 192 : 144), "AEffect size");
static_assert(offsetof(AEffect, magic) == 0, "AEffect::magic");
// magic is 4 bytes, but the following pointer must be 8-aligned on 64-bit targets, so 4 bytes of
// padding put dispatcher at 8.
static_assert(offsetof(AEffect, dispatcher) == (kWide ? 8 : 4), "AEffect::dispatcher");
static_assert(offsetof(AEffect, process) == (kWide ? 16 : 8), "AEffect::process");
static_assert(offsetof(AEffect, setParameter) == (kWide ? 24 : 12), "AEffect::setParameter");
static_assert(offsetof(AEffect, getParameter) == (kWide ? 32 : 16), "AEffect::getParameter");
static_assert(offsetof(AEffect, numPrograms) == (kWide ? 40 : 20), "AEffect::numPrograms");
static_assert(offsetof(AEffect, numParams) == (kWide ? 44 : 24), "AEffect::numParams");
static_assert(offsetof(AEffect, numInputs) == (kWide ? 48 : 28), "AEffect::numInputs");
static_assert(offsetof(AEffect, numOutputs) == (kWide ? 52 : 32), "AEffect::numOutputs");
static_assert(offsetof(AEffect, flags) == (kWide ? 56 : 36), "AEffect::flags");
static_assert(offsetof(AEffect, resvd1) == (kWide ? 64 : 40), "AEffect::resvd1");
static_assert(offsetof(AEffect, resvd2) == (kWide ? 72 : 44), "AEffect::resvd2");
static_assert(offsetof(AEffect, initialDelay) == (kWide ? 80 : 48), "AEffect::initialDelay");
static_assert(offsetof(AEffect, realQualities) == (kWide ? 84 : 52), "AEffect::realQualities");
static_assert(offsetof(AEffect, offQualities) == (kWide ? 88 : 56), "AEffect::offQualities");
static_assert(offsetof(AEffect, ioRatio) == (kWide ? 92 : 60), "AEffect::ioRatio");
static_assert(offsetof(AEffect, object) == (kWide ? 96 : 64), "AEffect::object");
static_assert(offsetof(AEffect, user) == (kWide ? 104 : 68), "AEffect::user");
static_assert(offsetof(AEffect, uniqueID) == (kWide ? 112 : 72), "AEffect::uniqueID");
static_assert(offsetof(AEffect, version) == (kWide ? 116 : 76), "AEffect::version");
static_assert(offsetof(AEffect, processReplacing) == (kWide ? 120 : 80),
              "AEffect::processReplacing");
static_assert(offsetof(AEffect, processDoubleReplacing) == (kWide ? 128 : 84),
              "AEffect::processDoubleReplacing");
static_assert(offsetof(AEffect, future) == (kWide ? 136 : 88), "AEffect::future");

// These event checks matter because host-built lists are read in place; a mismatch would make
// queueVstEvents read deltaFrames and midiData from the wrong bytes.
static_assert(sizeof(VstEvent) == 32, "VstEvent size");
static_assert(offsetof(VstEvent, deltaFrames) == 8, "VstEvent::deltaFrames");
static_assert(offsetof(VstEvents, reserved) == (kWide ? 8 : 4), "VstEvents::reserved");
static_assert(offsetof(VstEvents, events) == (kWide ? 16 : 8), "VstEvents::events");

static_assert(sizeof(VstMidiEvent) == 32, "VstMidiEvent size");
static_assert(offsetof(VstMidiEvent, noteLength) == 16, "VstMidiEvent::noteLength");
static_assert(offsetof(VstMidiEvent, noteOffset) == 20, "VstMidiEvent::noteOffset");
static_assert(offsetof(VstMidiEvent, midiData) == 24, "VstMidiEvent::midiData");
static_assert(offsetof(VstMidiEvent, detune) == 28, "VstMidiEvent::detune");
static_assert(offsetof(VstMidiEvent, reserved2) == 31, "VstMidiEvent::reserved2");

static_assert(offsetof(VstMidiSysexEvent, dumpBytes) == 16, "VstMidiSysexEvent::dumpBytes");
static_assert(offsetof(VstMidiSysexEvent, resvd1) == (kWide ? 24 : 20),
              "VstMidiSysexEvent::resvd1");
static_assert(offsetof(VstMidiSysexEvent, sysexDump) == (kWide ? 32 : 24),
              "VstMidiSysexEvent::sysexDump");
static_assert(sizeof(VstMidiSysexEvent) == (kWide ? 48 : 32), "VstMidiSysexEvent size");

// Identical on both widths because the struct holds no pointers.
static_assert(sizeof(VstTimeInfo) == 88, "VstTimeInfo size");
static_assert(offsetof(VstTimeInfo, ppqPos) == 24, "VstTimeInfo::ppqPos");
static_assert(offsetof(VstTimeInfo, tempo) == 32, "VstTimeInfo::tempo");
static_assert(offsetof(VstTimeInfo, cycleEndPos) == 56, "VstTimeInfo::cycleEndPos");
static_assert(offsetof(VstTimeInfo, timeSigNumerator) == 64, "VstTimeInfo::timeSigNumerator");
static_assert(offsetof(VstTimeInfo, flags) == 84, "VstTimeInfo::flags");

static_assert(sizeof(VstPinProperties) == 128, "VstPinProperties size");
static_assert(offsetof(VstPinProperties, flags) == 64, "VstPinProperties::flags");
static_assert(offsetof(VstPinProperties, arrangementType) == 68,
              "VstPinProperties::arrangementType");
static_assert(offsetof(VstPinProperties, shortLabel) == 72, "VstPinProperties::shortLabel");
static_assert(offsetof(VstPinProperties, future) == 80, "VstPinProperties::future");

// 12 bytes of floats, 64 of label, 20 of integers, 8 of shortLabel, 8 of int16 and 24 of
// categoryLabel put future at 136, and its 16 bytes make 152.
static_assert(sizeof(VstParameterProperties) == 152, "VstParameterProperties size");
static_assert(offsetof(VstParameterProperties, label) == 12, "VstParameterProperties::label");
static_assert(offsetof(VstParameterProperties, flags) == 76, "VstParameterProperties::flags");
static_assert(offsetof(VstParameterProperties, minInteger) == 80,
              "VstParameterProperties::minInteger");
static_assert(offsetof(VstParameterProperties, largeStepInteger) == 92,
              "VstParameterProperties::largeStepInteger");
static_assert(offsetof(VstParameterProperties, shortLabel) == 96,
              "VstParameterProperties::shortLabel");
static_assert(offsetof(VstParameterProperties, displayIndex) == 104,
              "VstParameterProperties::displayIndex");
static_assert(offsetof(VstParameterProperties, categoryLabel) == 112,
              "VstParameterProperties::categoryLabel");
static_assert(offsetof(VstParameterProperties, future) == 136, "VstParameterProperties::future");
} // namespace vst2_layout
