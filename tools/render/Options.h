// Command line of tarvex-render.
#pragma once

#include "tools/common/SoundOptions.h"

#include <string>

namespace tools {

// Renders longer than this (a MIDI file's delta time or a pattern's repeats can ask for
// years) are refused unless --long asks for them.
inline constexpr double kLongRenderSec = 2.0 * 3600.0;

enum class SampleFormat { Int16, Int24, Float32 };

// "-" as the input or the output names standard input or standard output.
inline constexpr const char* kStandardStream = "-";

struct Options {
    std::string input;     // a MIDI file or a step pattern; empty renders the built-in demo
    std::string output;    // empty: the input's name with ".wav", or the demo's name
    std::string plugin;    // a VST library, an LV2 bundle or an LV2 plug-in URI; empty:
                           // tarvex.so found beside the renderer or in ../lib/vst
    std::string pluginUri; // the plug-in within an LV2 bundle that holds several
    double sampleRate = 44100.0;
    int blockSize = 512;
    SoundOptions sound;
    std::string saveState;
    double tailSec = 2.0;
    bool allowLong = false; // --long: renders over kLongRenderSec are not refused
    SampleFormat format = SampleFormat::Int24;
    bool formatGiven = false; // -f was typed (it does not apply to compressed types)
    std::string type;         // file type by name; empty: from the output's extension
    bool dither = true;       // TPDF dither when reducing to 16 bits
    int channel = 0;          // 1 to 16: only that MIDI channel of a MIDI file; 0: all
    bool listParams = false;
    bool listPrograms = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// Throws InputError with a one-line message for anything it does not understand.
Options parseOptions(int argc, const char* const* argv);

// The output file used when none is given.
std::string defaultOutputPath(const std::string& input);

const char* usageText();

} // namespace tools
