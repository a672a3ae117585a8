// A VST 2.4 instrument as the renderer sees it: loaded, checked, and addressed by the
// names a user reads in --list-params and --list-programs.
#pragma once

#include "host/VstPlugin.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace tools {

// A name or choice as a user compares it: "Env Mod" and "envmod" are the same.
std::string folded(const std::string& text);

class Instrument {
  public:
    // Loads the library and creates one instance; refuses a plug-in that is not an
    // instrument or has no audio output. Throws InputError naming the file.
    Instrument(const std::string& path, std::int32_t maxBlockFrames);

    vsthost::VstPlugin& plugin() { return plugin_; }
    const std::string& path() const { return path_; }
    int channels() const; // output channels written to the file: 1 or 2

    // A parameter by its name (case and spaces ignored, a unique beginning is enough) or
    // its index. Throws InputError that starts with `where`.
    std::int32_t findParameter(const std::string& nameOrIndex, const std::string& where);
    // Sets a parameter from text through the plug-in's own parser.
    void setParameterText(const std::string& nameOrIndex, const std::string& text,
                          const std::string& where);
    // A program by its name (case ignored) or number.
    std::int32_t findProgram(const std::string& nameOrNumber);

    void listPrograms(std::FILE* out);

  private:
    // A library opened here because its entry point has the older name "main"; it must
    // outlive the plug-in, so it is declared first.
    struct LegacyLibrary {
        void* handle = nullptr;
        LegacyLibrary() = default;
        LegacyLibrary(const LegacyLibrary&) = delete;
        LegacyLibrary& operator=(const LegacyLibrary&) = delete;
        ~LegacyLibrary();
    };
    static vsthost::VstPlugin load(const std::string& path, std::int32_t maxBlockFrames,
                                   LegacyLibrary& legacy);

    std::string path_;
    LegacyLibrary legacy_;
    vsthost::VstPlugin plugin_;
};

} // namespace tools
