// Loading a VST 2.4 instrument with errors that name the cause, and describing its
// parameters by asking the plug-in itself.
#include "tools/common/VstInstrument.h"

#include "tools/common/InputError.h"
#include "tools/common/PluginFile.h"

#include <algorithm>
#include <cctype>
#include <dlfcn.h>

namespace tools {
namespace {

// A display that is a whole number and nothing else: "127", not "127 ms", "50%" or "1.5".
bool bareWholeNumber(const std::string& display) {
    std::size_t i = display[0] == '-' || display[0] == '+' ? 1 : 0;
    if (i == display.size()) return false;
    for (; i < display.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(display[i]))) return false;
    return true;
}

// Runs `look` with the parameter at `normalized`, then puts back the exact value it had.
template <typename Look>
void probe(vsthost::VstPlugin& plugin, std::int32_t index, float normalized, Look look) {
    const float saved = plugin.parameter(index);
    plugin.setParameter(index, normalized);
    look();
    plugin.setParameter(index, saved);
}

} // namespace

VstInstrument::LegacyLibrary::~LegacyLibrary() {
    if (handle != nullptr) dlclose(handle);
}

vsthost::VstPlugin VstInstrument::load(const std::string& path, std::int32_t maxBlockFrames,
                                       LegacyLibrary& legacy) {
    const std::string file = pluginPathAsTyped(path);
    checkPluginFile(file, path);
    vsthost::HostOptions options;
    options.maxBlockFrames = maxBlockFrames;
    try {
        return vsthost::VstPlugin(file, options);
    } catch (const vsthost::LoadError& e) {
        dlerror();
        void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* reason = dlerror();
            throw InputError(
                path + ": cannot load the plug-in: " + (reason != nullptr ? reason : e.what()));
        }
        if (dlsym(handle, "VSTPluginMain") != nullptr) {
            // The entry point is there: the plug-in itself declined to start.
            dlclose(handle);
            throw InputError(path + ": the plug-in refused to start: " + e.what());
        }
        // Plug-ins built before VST 2.4 (and some since) export their entry point as
        // "main"; hosts accept it, and so do we.
        void* entry = dlsym(handle, "main");
        if (entry == nullptr) {
            dlclose(handle);
            throw InputError(path +
                             ": is not a VST 2.4 plug-in: it has no entry point VSTPluginMain");
        }
        legacy.handle = handle;
        try {
            return vsthost::VstPlugin(reinterpret_cast<VSTPluginMainProc>(entry), path, options);
        } catch (const vsthost::LoadError& legacyError) {
            throw InputError(path + ": the plug-in refused to start: " + legacyError.what());
        }
    }
}

VstInstrument::VstInstrument(const std::string& path, std::int32_t maxBlockFrames)
    : Instrument(path), plugin_(load(path, maxBlockFrames, legacy_)) {
    if ((plugin_.flags() & effFlagsIsSynth) == 0)
        throw InputError(path + ": is not an instrument (it does not declare itself a synth)");
    if (plugin_.numOutputs() < 1) throw InputError(path + ": has no audio outputs");
    if (plugin_.canDo("receiveVstMidiEvent") < 0 || plugin_.canDo("receiveVstEvents") < 0)
        throw InputError(path + ": does not take MIDI events");
    plugin_.open();
}

int VstInstrument::channels() const {
    return std::min<int>(2, plugin_.numOutputs());
}

ParamInfo VstInstrument::describe(std::int32_t index) {
    ParamInfo info;
    const std::string name = plugin_.parameterName(index);
    const std::optional<VstParameterProperties> properties = plugin_.parameterProperties(index);
    const std::int32_t flags = properties ? properties->flags : 0;
    if ((flags & kVstParameterIsSwitch) != 0) {
        info.kind = ParamInfo::Kind::Toggle;
    } else if ((flags & kVstParameterUsesIntegerMinMax) != 0 &&
               properties->maxInteger > properties->minInteger &&
               properties->maxInteger - properties->minInteger < 128) {
        info.kind = ParamInfo::Kind::Choice;
    }

    if (!plugin_.canBeAutomated(index)) {
        // Probing is not safe either: a program selector acts when it changes.
        if (folded(name) == "preset" || folded(name) == "program")
            info.refusal = name + " only shows which program is chosen; choose one with -p "
                                  "(see --list-programs)";
        else if (info.kind == ParamInfo::Kind::Toggle)
            info.refusal = name + " is a light the plug-in switches itself while it plays";
        else
            info.refusal = name + " does not shape the sound (the plug-in marks it as not "
                                  "automatable)";
        return info;
    }
    if (info.kind == ParamInfo::Kind::Choice) {
        const std::int32_t count = properties->maxInteger - properties->minInteger + 1;
        for (std::int32_t i = 0; i < count; ++i)
            probe(plugin_, index, float(i) / float(count - 1),
                  [&] { info.choices.push_back(plugin_.parameterDisplay(index)); });
    } else if (info.kind == ParamInfo::Kind::Number) {
        probe(plugin_, index, 0.0f, [&] { info.lowest = plugin_.parameterDisplay(index); });
        probe(plugin_, index, 1.0f, [&] { info.highest = plugin_.parameterDisplay(index); });
        // VST 2.4 marks a whole-numbered parameter only by an integer step, which few plug-ins
        // give one that is not a list; a count (a velocity, a note) shows itself as a bare
        // whole number at both ends of its range, without a unit, which a host shows
        // rounded however it is typed.
        info.wholeNumbers =
            (flags & kVstParameterUsesIntStep) != 0 ||
            (!info.lowest.empty() && !info.highest.empty() && bareWholeNumber(info.lowest) &&
             bareWholeNumber(info.highest) && plugin_.parameterLabel(index).empty());
    }
    return info;
}

int VstInstrument::atRangeEnd(std::int32_t index) {
    const float normalized = plugin_.parameter(index);
    return normalized <= 0.0f ? -1 : normalized >= 1.0f ? 1 : 0;
}

std::vector<std::uint8_t> VstInstrument::stateChunk() {
    std::vector<std::uint8_t> chunk = plugin_.getChunk();
    if (chunk.empty()) throw InputError(name() + ": the plug-in gives no state chunk");
    return chunk;
}

void VstInstrument::loadStateChunk(const std::vector<std::uint8_t>& chunk,
                                   const std::string& source) {
    if (!plugin_.setChunk(chunk))
        throw InputError(source + ": the plug-in refused this state chunk");
}

void VstInstrument::start(double sampleRate, std::int32_t maxBlockFrames) {
    sampleRate_ = sampleRate;
    blockFrames_ = maxBlockFrames;
    plugin_.resume(sampleRate, maxBlockFrames);
}

// The plug-in prepares itself for a new rate or size at its next block.
bool VstInstrument::follow(double sampleRate, std::int32_t blockFrames) {
    if (sampleRate != sampleRate_) {
        plugin_.setSampleRate(static_cast<float>(sampleRate));
        sampleRate_ = sampleRate;
    }
    if (blockFrames != blockFrames_) {
        plugin_.setBlockSize(blockFrames);
        blockFrames_ = blockFrames;
    }
    return true;
}

void VstInstrument::process(std::int32_t frames, std::int64_t blockStart,
                            std::span<const FrameMidi> events) {
    events_.clear();
    for (const FrameMidi& m : events) {
        const std::int64_t offset = m.frame > blockStart ? m.frame - blockStart : 0;
        events_.addMidi(static_cast<std::int32_t>(offset), m.status, m.data1, m.data2);
    }
    plugin_.process(frames, events_);
}

void VstInstrument::stop() {
    plugin_.stopProcess();
    plugin_.mainsOff();
}

} // namespace tools
