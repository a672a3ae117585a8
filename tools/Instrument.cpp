// Loading and addressing an instrument by user-facing names.
#include "tools/Instrument.h"

#include "tools/InputError.h"
#include "tools/PluginFile.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <dlfcn.h>
#include <vector>

namespace tools {

// Removes whitespace and lowercases byte by byte, so "Env Mod" becomes "envmod"; the unsigned char
// casts keep bytes above 127 valid for isspace and tolower.
std::string folded(const std::string& text) {
    std::string out;
    for (const char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

namespace {

// True only when the whole non-empty text is a base-10 integer: "12" passes, "12a" and "" fail;
// value is written either way.
bool wholeNumber(const std::string& text, long& value) {
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0';
}

} // namespace

Instrument::LegacyLibrary::~LegacyLibrary() {
    if (handle != nullptr) dlclose(handle);
}

// Tries the host's loader first and, only after its LoadError, opens the library by hand to tell a
// refusing plug-in from one with the older entry point or none.
vsthost::VstPlugin Instrument::load(const std::string& path, std::int32_t maxBlockFrames,
                                    LegacyLibrary& legacy) {
    const std::string file = pluginPathAsTyped(path);
    checkPluginFile(file, path);
    vsthost::HostOptions options;
    options.maxBlockFrames = maxBlockFrames;
    try {
        return vsthost::VstPlugin(file, options);
    } catch (const vsthost::LoadError& e) {
        // Clears any stale error, so the dlerror() below reports this dlopen's failure.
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
        // Stored before construction so that, if construction throws, the LegacyLibrary destructor
        // still closes the handle as the Instrument unwinds.
        legacy.handle = handle;
        try {
            return vsthost::VstPlugin(reinterpret_cast<VSTPluginMainProc>(entry), path, options);
        } catch (const vsthost::LoadError& legacyError) {
            throw InputError(path + ": the plug-in refused to start: " + legacyError.what());
        }
    }
}

// legacy_ is declared before plugin_, so it exists when load() fills it and outlives the plug-in;
// open() runs only after every check passes.
Instrument::Instrument(const std::string& path, std::int32_t maxBlockFrames)
    : path_(path), plugin_(load(path, maxBlockFrames, legacy_)) {
    if ((plugin_.flags() & effFlagsIsSynth) == 0)
        throw InputError(path + ": is not an instrument (it does not declare itself a synth)");
    if (plugin_.numOutputs() < 1) throw InputError(path + ": has no audio outputs");
    // Only a negative canDo answer refuses; an answer of 0 is accepted.
    if (plugin_.canDo("receiveVstMidiEvent") < 0 || plugin_.canDo("receiveVstEvents") < 0)
        throw InputError(path + ": does not take MIDI events");
    plugin_.open();
}

// The constructor guarantees at least one output, so six outputs give 2 and one gives 1.
int Instrument::channels() const {
    return std::min<int>(2, plugin_.numOutputs());
}

// The order is exact folded name, then unique folded prefix, then index, so a name wins over a
// number: "1" picks the only parameter whose folded name starts with "1".
std::int32_t Instrument::findParameter(const std::string& nameOrIndex, const std::string& where) {
    const std::int32_t count = plugin_.numParameters();
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < count; ++i)
        names.push_back(plugin_.parameterName(i));

    const std::string wanted = folded(nameOrIndex);
    // An exact match beats prefixes: "cutoff" returns "Cutoff" even beside "Cutoff Env".
    for (std::int32_t i = 0; i < count; ++i)
        if (folded(names[std::size_t(i)]) == wanted) return i;
    std::vector<std::int32_t> starts;
    for (std::int32_t i = 0; i < count; ++i)
        if (!wanted.empty() && folded(names[std::size_t(i)]).rfind(wanted, 0) == 0)
            starts.push_back(i);
    if (starts.size() == 1) return starts[0];
    // "cut" against "Cutoff" and "Cutoff Env" throws, listing both as the plug-in spells them.
    if (starts.size() > 1) {
        std::string list;
        for (const std::int32_t i : starts)
            list += (list.empty() ? "" : ", ") + names[std::size_t(i)];
        throw InputError(where + ": parameter '" + nameOrIndex + "' could be " + list);
    }
    long index = 0;
    if (wholeNumber(nameOrIndex, index)) {
        // With 16 parameters, "16" and "-1" both throw.
        if (index >= 0 && index < count) return static_cast<std::int32_t>(index);
        throw InputError(where + ": parameter index " + nameOrIndex + " is outside 0 to " +
                         std::to_string(count - 1));
    }
    throw InputError(where + ": no parameter '" + nameOrIndex + "' in " + path_ +
                     " (see --list-params)");
}

// A refused value is reported under the plug-in's own parameter name, not the user's spelling.
void Instrument::setParameterText(const std::string& nameOrIndex, const std::string& text,
                                  const std::string& where) {
    const std::int32_t index = findParameter(nameOrIndex, where);
    if (!plugin_.setParameterText(index, text))
        throw InputError(where + ": " + plugin_.parameterName(index) + " does not take '" + text +
                         "'");
}

// Exact name, then folded name, then number; there is no prefix matching here.
std::int32_t Instrument::findProgram(const std::string& nameOrNumber) {
    const std::vector<std::string> names = plugin_.programNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == nameOrNumber) return static_cast<std::int32_t>(i);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (folded(names[i]) == folded(nameOrNumber)) return static_cast<std::int32_t>(i);
    long number = 0;
    if (wholeNumber(nameOrNumber, number)) {
        if (number >= 0 && number < long(names.size())) return static_cast<std::int32_t>(number);
        throw InputError("--program: " + nameOrNumber + " is outside 0 to " +
                         std::to_string(long(names.size()) - 1));
    }
    throw InputError("--program: no program '" + nameOrNumber + "' in " + path_ +
                     " (see --list-programs)");
}

// Prints lines such as "  3 * Bass": the index in three columns, with '*' marking the current
// program.
void Instrument::listPrograms(std::FILE* out) {
    const std::int32_t current = plugin_.program();
    const std::vector<std::string> names = plugin_.programNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        std::fprintf(out, "%3zu %c %s\n", i, std::int32_t(i) == current ? '*' : ' ',
                     names[i].c_str());
}

} // namespace tools
