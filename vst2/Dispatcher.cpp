// The dispatcher entry of the effect record: every host request other than parameter
// access and audio, answered from the plug-in object.
#include "base/SampleRateRange.h"
#include "vst2/EffectBinding.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace mpc {
namespace {

// Host text buffers have fixed sizes that the host never tells us; each reply has its
// limit, and a limit of n writes at most n characters plus the terminating zero.
void copyCut(char* dest, const char* source, std::size_t limit) {
    std::size_t n = 0;
    if (source) {
        while (n < limit && source[n] != '\0') {
            dest[n] = source[n];
            ++n;
        }
    }
    dest[n] = '\0';
}

bool validParameter(const Plugin& plugin, std::int32_t index) {
    return index >= 0 && index < plugin.getParameterCount();
}

constexpr std::size_t kParamTextLimit = 31;
constexpr std::size_t kProgramNameLimit = 24;
constexpr std::size_t kEffectNameLimit = 32;
constexpr std::size_t kVendorTextLimit = 64;
constexpr char kDefaultProgramName[] = "Default";

// A plug-in without presets still shows the host one program.
std::intptr_t getProgramName(const Plugin& plugin, char* text) {
    if (!text) return 0;
    const std::int32_t count = plugin.parameters.presetCount();
    const std::int32_t current = plugin.parameters.getProgram();
    if (count == 0) {
        copyCut(text, kDefaultProgramName, kProgramNameLimit);
    } else if (current < 0 || current >= count) {
        copyCut(text, "", kProgramNameLimit);
    } else {
        copyCut(text, plugin.parameters.preset(current).name.c_str(), kProgramNameLimit);
    }
    return 0;
}

std::intptr_t getProgramNameIndexed(const Plugin& plugin, std::int32_t index, char* text) {
    if (index < 0) return 0;
    const std::int32_t count = plugin.parameters.presetCount();
    const char* name = nullptr;
    if (count == 0) {
        if (index != 0) return 0;
        name = kDefaultProgramName;
    } else {
        if (index >= count) return 0;
        name = plugin.parameters.preset(index).name.c_str();
    }
    if (text) copyCut(text, name, kProgramNameLimit);
    return 1;
}

// Channels are announced in stereo pairs: the first of a complete pair carries the
// stereo flag, a channel left over at the end is a mono pin.
std::intptr_t getPinProperties(std::int32_t count, const char* prefix, std::int32_t index,
                               void* ptr) {
    if (index < 0 || !ptr || index >= count) return 0;
    auto* pin = static_cast<VstPinProperties*>(ptr);
    std::memset(pin, 0, sizeof(VstPinProperties));
    // Formatted in full first, then cut to the field like every other host text.
    char full[32];
    std::snprintf(full, sizeof(full), "%s %d", prefix, index + 1);
    copyCut(pin->label, full, sizeof(pin->label) - 1);
    std::snprintf(full, sizeof(full), "%s%d", prefix, index + 1);
    copyCut(pin->shortLabel, full, sizeof(pin->shortLabel) - 1);
    const bool firstOfPair = index % 2 == 0 && index + 1 < count;
    pin->flags = firstOfPair ? (kVstPinIsActive | kVstPinIsStereo) : kVstPinIsActive;
    return 1;
}

std::intptr_t getParameterProperties(const Plugin& plugin, std::int32_t index, void* ptr) {
    if (!validParameter(plugin, index) || !ptr) return 0;
    auto* props = static_cast<VstParameterProperties*>(ptr);
    std::memset(props, 0, sizeof(VstParameterProperties));
    const ParamDescriptor& d = plugin.parameters.descriptor(index);
    copyCut(props->label, d.name.c_str(), sizeof(props->label) - 1);
    copyCut(props->shortLabel, d.name.c_str(), sizeof(props->shortLabel) - 1);
    switch (d.kind) {
    case ParamKind::Integer:
    case ParamKind::Choice:
        props->flags = kVstParameterUsesIntegerMinMax | kVstParameterUsesIntStep;
        props->minInteger = static_cast<std::int32_t>(d.minValue); // truncates toward zero
        props->maxInteger = static_cast<std::int32_t>(d.maxValue);
        props->stepInteger = 1;
        props->largeStepInteger = 1;
        break;
    case ParamKind::Toggle:
        props->flags = kVstParameterIsSwitch;
        break;
    case ParamKind::Continuous:
        break;
    }
    return 1;
}

// 1 = yes, -1 = no, 0 = no opinion (the host decides for itself).
std::intptr_t canDo(const Plugin& plugin, const char* text) {
    if (!text) return 0;
    const auto answer = [](bool yes) -> std::intptr_t { return yes ? 1 : -1; };
    const bool receives = plugin.isSynth || plugin.receivesMidi;
    if (std::strcmp(text, "receiveVstEvents") == 0) return answer(receives);
    if (std::strcmp(text, "receiveVstMidiEvent") == 0) return answer(receives);
    if (std::strcmp(text, "sendVstEvents") == 0) return answer(plugin.sendsMidi);
    if (std::strcmp(text, "sendVstMidiEvent") == 0) return answer(plugin.sendsMidi);
    if (std::strcmp(text, "receiveVstTimeInfo") == 0) return 1;
    if (std::strcmp(text, "bypass") == 0) return -1;
    if (std::strcmp(text, "offline") == 0) return -1;
    return 0;
}

std::intptr_t dispatch(AEffect* effect, Plugin& plugin, std::int32_t opcode, std::int32_t index,
                       std::intptr_t value, void* ptr, float opt) {
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case effClose:
        // The host must not touch the record afterwards: the object goes first (its
        // destructor never looks at the record), then the record itself.
        delete &plugin;
        std::free(effect);
        return 0;

    case effSetProgram:
        plugin.setProgram(static_cast<std::int32_t>(value));
        return 0;
    case effGetProgram:
        return plugin.parameters.getProgram();
    case effGetProgramName:
        return getProgramName(plugin, text);
    case effGetProgramNameIndexed:
        return getProgramNameIndexed(plugin, index, text);

    case effGetParamLabel:
        if (!validParameter(plugin, index) || !text) return 0;
        copyCut(text, plugin.parameters.descriptor(index).unit.c_str(), kParamTextLimit);
        return 0;
    case effGetParamDisplay: {
        if (!validParameter(plugin, index)) return 0;
        const std::string display = plugin.getParameterText(index);
        if (text) copyCut(text, display.c_str(), kParamTextLimit);
        return 0;
    }
    case effGetParamName:
        if (!validParameter(plugin, index) || !text) return 0;
        copyCut(text, plugin.parameters.descriptor(index).name.c_str(), kParamTextLimit);
        return 0;
    case effCanBeAutomated:
        if (!validParameter(plugin, index)) return 0;
        return plugin.parameters.descriptor(index).automatable ? 1 : 0;
    case effString2Parameter:
        if (!validParameter(plugin, index) || !text) return 0;
        return plugin.parseParameterText(index, text) ? 1 : 0;
    case effGetParameterProperties:
        return getParameterProperties(plugin, index, ptr);

    // Configuration only records the new values; prepare runs with them on the next
    // mains-on or before the next block, whichever comes first.
    case effSetSampleRate:
        // A rate no host runs at (not a number, infinite, zero, negative, or absurdly
        // small or large) would poison every coefficient and sample count derived from
        // it; such a request is ignored.
        if (!isUsableSampleRate(opt)) return 0;
        plugin.setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        plugin.setBlockSize(static_cast<std::int32_t>(value));
        return 0;
    case effMainsChanged:
        if (value != 0) plugin.resume();
        return 0;

    case effGetChunk: {
        if (!ptr) return 0;
        const std::vector<std::uint8_t>& bytes = plugin.getStateChunk();
        *static_cast<const void**>(ptr) = bytes.data();
        return static_cast<std::intptr_t>(bytes.size());
    }
    case effSetChunk:
        // A negative size is no size at all; taken as unsigned it would claim almost
        // the whole address space.
        if (value < 0) return 0;
        return plugin.setStateChunk(ptr, static_cast<std::size_t>(value)) ? 1 : 0;

    case effProcessEvents:
        queueVstEvents(plugin, static_cast<const VstEvents*>(ptr));
        return 1;

    case effGetInputProperties:
        return getPinProperties(plugin.numInputs, "In", index, ptr);
    case effGetOutputProperties:
        return getPinProperties(plugin.numOutputs, "Out", index, ptr);

    case effGetPlugCategory:
        return plugin.isSynth ? kPlugCategSynth : kPlugCategEffect;
    case effGetEffectName:
        if (text) copyCut(text, plugin.productName, kEffectNameLimit);
        return 1;
    case effGetVendorString:
        if (text) copyCut(text, plugin.vendorName, kVendorTextLimit);
        return 1;
    case effGetProductString:
        if (text) copyCut(text, plugin.productName, kVendorTextLimit);
        return 1;
    case effGetVendorVersion:
        return plugin.version;
    case effCanDo:
        return canDo(plugin, text);
    case effGetTailSize:
        return plugin.tailSize;
    case effGetVstVersion:
        return 2400;
    case effSetProcessPrecision:
        return value == kVstProcessPrecision32 ? 1 : 0;
    case effGetNumMidiInputChannels:
        return (plugin.isSynth || plugin.receivesMidi) ? 16 : 0;
    case effGetNumMidiOutputChannels:
        return plugin.sendsMidi ? 16 : 0;

    default:
        // effOpen, the editor requests (there is no editor), program renaming, bypass,
        // speaker arrangements, process start/stop and anything unknown.
        return 0;
    }
}

} // namespace

extern "C" std::intptr_t vstDispatcher(AEffect* effect, std::int32_t opcode, std::int32_t index,
                                       std::intptr_t value, void* ptr, float opt) {
    Plugin* plugin = pluginOf(effect);
    if (!plugin) return 0;
    try {
        return dispatch(effect, *plugin, opcode, index, value, ptr, opt);
    } catch (...) {
        // Out of memory while making a text or a chunk, or a plug-in hook that threw:
        // the host gets the neutral answer and the C side never sees an exception.
        return 0;
    }
}

} // namespace mpc
