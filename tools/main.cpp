// tarvex-render: plays a MIDI file, a step pattern or the built-in demo through a VST 2.4
// instrument and writes the sound to a WAV file, with no audio device and no screen.
#include "tools/DemoPattern.h"
#include "tools/InputError.h"
#include "tools/Instrument.h"
#include "tools/MidiFile.h"
#include "tools/Options.h"
#include "tools/Pattern.h"
#include "tools/Render.h"
#include "tools/WavWriter.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using tools::InputError;

// Reads the whole file as bytes, so an empty file gives an empty vector. Only bad() is checked
// afterwards, because reading up to the end sets the end-of-file state on a read that succeeded.
// Both failures are InputError, which main reports with exit status 1.
std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw InputError(path + ": cannot open it for reading");
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (in.bad()) throw InputError(path + ": reading failed");
    return bytes;
}

// The whole file or nothing: written beside the target, then renamed over it.
void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    // The temporary sits in the target's own folder under the target's name plus ".partial", so
    // the rename below replaces the target in one step and never leaves a half-written file under
    // the real name.
    const std::string temporary = path + ".partial";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // Closing before the check flushes the buffered bytes, so a write that fails at flush time
        // still shows in the stream state.
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            throw InputError(path + ": cannot write it");
        }
    }
    // On any failure the temporary is removed, no ".partial" file stays behind, and the target
    // keeps whatever it held before.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw InputError(path + ": cannot move the finished file into place");
    }
}

// An empty input name picks the built-in demo text, parsed by the same pattern reader as a file.
// Otherwise the bytes decide: a file that looks like MIDI is read as MIDI, and anything else is
// read as pattern text named by its path.
tools::Performance readInput(const std::string& input) {
    if (input.empty()) return tools::readPattern(tools::kDemoName, tools::demoPatternText());
    const std::vector<std::uint8_t> bytes = readFile(input);
    if (tools::looksLikeMidiFile(bytes)) return tools::readMidiFile(input, bytes);
    return tools::readPattern(input, std::string(bytes.begin(), bytes.end()));
}

std::string folderOfThisProgram() {
    char path[PATH_MAX];
    // readlink writes no terminator and cuts at the buffer's size, so one byte is kept spare and
    // the length builds the string. If the call fails, the current folder is used. Example:
    // "/opt/t/bin/tarvex-render" gives "/opt/t/bin".
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return ".";
    const std::string self(path, std::size_t(length));
    return self.substr(0, self.find_last_of('/'));
}

// Beside the renderer in a build tree, in ../lib/vst once installed.
std::string defaultPluginPath() {
    const std::string folder = folderOfThisProgram();
    const std::string candidates[] = {folder + "/tarvex.so", folder + "/../lib/vst/tarvex.so"};
    for (const std::string& candidate : candidates)
        if (access(candidate.c_str(), R_OK) == 0) return candidate;
    // When neither candidate is readable, the installed location is returned anyway, so the
    // failure to load the plug-in names that path.
    return candidates[1];
}

std::string absolute(const std::string& path) {
    char resolved[PATH_MAX];
    // realpath only resolves a path that exists, so on failure the path is shown as it was given.
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// Int24 leaves the switch and takes the same "24-bit" return as any other value, so every path
// through the function returns.
const char* formatName(tools::SampleFormat format) {
    switch (format) {
    case tools::SampleFormat::Int16:
        return "16-bit";
    case tools::SampleFormat::Float32:
        return "32-bit float";
    case tools::SampleFormat::Int24:
        break;
    }
    return "24-bit";
}

void printSummary(const tools::Options& options, const tools::RenderResult& result, int channels) {
    // Example: 96000 frames at 48000 Hz is 2 s of audio; if 0.04 s were spent in the plug-in, the
    // factor is 50.0. A zero processing time gives 0 instead of dividing by zero.
    const double seconds = double(result.frames) / options.sampleRate;
    // Seconds of audio per second spent inside the plug-in, as the benchmarks report it.
    const double factor = result.processSec > 0.0 ? seconds / result.processSec : 0.0;
    std::printf("Wrote %s\n", absolute(options.output).c_str());
    std::printf("  length            %s (%lld frames at %.0f Hz, %s, %s)\n",
                tools::formatDuration(seconds).c_str(), static_cast<long long>(result.frames),
                options.sampleRate, channels == 1 ? "mono" : "stereo", formatName(options.format));
    std::printf("  peak              %s dBFS\n", tools::formatDb(result.levels.peakDb()).c_str());
    std::printf("  RMS               %s dBFS\n", tools::formatDb(result.levels.rmsDb()).c_str());
    std::printf("  real-time factor  %.1f (seconds of audio per second of processing)\n", factor);
}

// The input is read and parsed before the plug-in loads, so a bad input fails first. The listing
// options print and return before any state, program or parameter is applied and before anything
// is rendered.
int run(const tools::Options& options) {
    const tools::Performance performance = readInput(options.input);
    const std::string pluginPath = options.plugin.empty() ? defaultPluginPath() : options.plugin;
    tools::Instrument instrument(pluginPath, options.blockSize);
    vsthost::VstPlugin& plugin = instrument.plugin();
    if (options.listParams) instrument.listParameters(stdout);
    if (options.listPrograms) instrument.listPrograms(stdout);
    if (options.listParams || options.listPrograms) return 0;

    // The steps run in a fixed order: the state chunk first, then the program, then each --param.
    // The later ones are applied over whatever the earlier ones set.
    if (!options.loadState.empty()) {
        const std::vector<std::uint8_t> chunk = readFile(options.loadState);
        if (!plugin.setChunk(chunk))
            throw InputError(options.loadState + ": the plug-in refused this state chunk");
    }
    if (!options.program.empty()) plugin.setProgram(instrument.findProgram(options.program));
    for (const auto& [name, value] : options.params)
        instrument.setParameterText(name, value, "--param " + name + "=" + value);

    const tools::FrameSchedule schedule =
        tools::toFrames(performance, options.sampleRate, options.tailSec);
    tools::WavWriter out(options.output, static_cast<int>(options.sampleRate),
                         instrument.channels(), options.format);
    const tools::RenderResult result = tools::render(instrument, schedule, options.sampleRate,
                                                     options.blockSize, out, !options.quiet);
    // The state is taken after rendering, so it holds whatever the render left in the plug-in. If
    // saving it throws, out.commit() is never reached.
    if (!options.saveState.empty()) {
        const std::vector<std::uint8_t> chunk = plugin.getChunk();
        if (chunk.empty()) throw InputError(pluginPath + ": the plug-in gives no state chunk");
        writeFile(options.saveState, chunk);
    }
    out.commit();
    if (!options.quiet) printSummary(options, result, instrument.channels());
    return 0;
}

} // namespace

// Exit status is 2 for bad options, 1 for any failure while running and 0 otherwise. Help is
// printed before any file or plug-in is touched.
int main(int argc, char** argv) {
    tools::Options options;
    try {
        options = tools::parseOptions(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarvex-render: %s\n", e.what());
        return 2;
    }
    if (options.help) {
        std::fputs(tools::usageText(), stdout);
        return 0;
    }
    try {
        return run(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarvex-render: %s\n", e.what());
        return 1;
    }
}
