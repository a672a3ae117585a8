// Command line of tarvex-render.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tools {

enum class SampleFormat { Int16, Int24, Float32 };

struct Options {
    std::string input;  // a MIDI file or a step pattern; empty renders the built-in demo
    std::string output; // empty: the input's name with ".wav", or the demo's name
    std::string plugin; // empty: tarvex.so found beside the renderer or in ../lib/vst
    double sampleRate = 44100.0;
    int blockSize = 512;
    std::string program; // a program's name or number; empty leaves the plug-in's own
    std::vector<std::pair<std::string, std::string>> params; // name or index, value text
    std::string loadState;
    std::string saveState;
    double tailSec = 2.0;
    SampleFormat format = SampleFormat::Int24;
    bool listParams = false;
    bool listPrograms = false;
    bool quiet = false;
    bool help = false;
};

// Throws InputError with a one-line message for anything it does not understand.
Options parseOptions(int argc, const char* const* argv);

// The output file used when none is given.
std::string defaultOutputPath(const std::string& input);

const char* usageText();

} // namespace tools
