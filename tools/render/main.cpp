// tarvex-render: plays a MIDI file, a step pattern or the built-in demo through a VST 2.4
// or LV2 instrument and writes the sound to an audio file, with no audio device and no
// screen.
#include "tools/common/FileBytes.h"
#include "tools/common/InputError.h"
#include "tools/common/OpenInstrument.h"
#include "tools/common/OutputFile.h"
#include "tools/common/Pattern.h"
#include "tools/common/PatternStream.h"
#include "tools/common/PluginFile.h"
#include "tools/common/Printable.h"
#include "tools/common/SoundSettings.h"
#include "tools/common/TemporaryFiles.h"
#include "tools/render/AudioFormat.h"
#include "tools/render/AudioWriter.h"
#include "tools/render/DemoPattern.h"
#include "tools/render/MidiFile.h"
#include "tools/render/Options.h"
#include "tools/render/Render.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <sndfile.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#ifndef TARVEX_VERSION
#define TARVEX_VERSION "unknown"
#endif

namespace {

using tools::InputError;

constexpr const char* kStdinName = "standard input";
// Renders bigger than this get a note before they start: they take a while and a lot of disk.
constexpr std::uint64_t kNoteAboveBytes = 2000000000;
// Room for a header and its chunks besides the samples.
constexpr std::uint64_t kHeaderRoomBytes = 64 * 1024;

std::string sizeText(std::uint64_t bytes) {
    char text[32];
    if (bytes < 1000000000)
        std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / 1e6);
    else
        std::snprintf(text, sizeof text, "%.1f GB", double(bytes) / 1e9);
    return text;
}

void warn(tools::Warnings& warnings) {
    for (const std::string& line : warnings)
        std::fprintf(stderr, "tarvex-render: warning: %s\n", tools::escapeControls(line).c_str());
    warnings.clear();
}

// The files of the plug-in an output must not replace: the VST library, or every file of
// an LV2 bundle folder (its binary and its Turtle).
std::vector<std::string> pluginFiles(const std::string& plugin) {
    switch (tools::pluginKind(plugin)) {
    case tools::PluginKind::Vst:
        return {plugin};
    case tools::PluginKind::Lv2Uri:
        return {};
    case tools::PluginKind::Lv2Bundle:
        break;
    }
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(plugin, error))
        if (entry.is_regular_file(error)) files.push_back(entry.path().string());
    return files;
}

// Messages quote what the user gave (names, values, the input's bytes): made safe to show.
void sayError(const std::exception& e) {
    std::fprintf(stderr, "tarvex-render: %s\n", tools::escapeControls(e.what()).c_str());
}

// A standard stream that is closed when the program starts would be taken by the next file
// it opens, and output meant for the stream would land in that file: each closed one is
// held by /dev/null instead. True when standard output was open.
bool holdClosedStandardStreams() {
    bool outputOpen = true;
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(fd, F_GETFD) != -1) continue;
        if (fd == STDOUT_FILENO) outputOpen = false;
        const int held = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (held >= 0 && held != fd) close(held); // not the lowest free one: leave it
    }
    return outputOpen;
}

// What went to standard output arrived; false (after saying why) when it did not.
bool standardOutputDelivered() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    std::fprintf(stderr, "tarvex-render: standard output: writing failed: %s\n",
                 std::strerror(errno));
    return false;
}

std::vector<std::uint8_t> readInputBytes(const std::string& path) {
    if (path == tools::kStandardStream) return tools::readDescriptorBytes(STDIN_FILENO, kStdinName);
    return tools::readFileBytes(path);
}

// What the input plays: a step pattern as written, streamed as the render goes, or a MIDI
// file's events, which the file holds one by one anyway.
struct Score {
    std::string name;
    std::optional<tools::WrittenPattern> pattern;
    tools::Performance performance; // of a MIDI file
};

Score readInput(const tools::Options& options) {
    if (options.input.empty()) {
        if (options.channel != 0)
            throw tools::UsageError("--channel: the demo is a step pattern, which has no channels");
        return {tools::kDemoName,
                tools::parseWrittenPattern(tools::kDemoName, tools::demoPatternText()),
                {}};
    }
    const std::string name = options.input == tools::kStandardStream ? kStdinName : options.input;
    const std::vector<std::uint8_t> bytes = readInputBytes(options.input);
    if (tools::looksLikeMidiFile(bytes) || tools::hasMidiFileName(options.input)) {
        tools::Performance performance = tools::readMidiFile(name, bytes);
        if (options.channel != 0)
            return {name, std::nullopt, tools::onlyChannel(performance, options.channel, name)};
        const bool hasNotes = std::any_of(
            performance.midi.begin(), performance.midi.end(),
            [](const tools::TimedMidi& m) { return (m.status & 0xF0) == 0x90 && m.data2 > 0; });
        if (!hasNotes) throw InputError(name + ": no notes in this MIDI file: nothing to play");
        return {name, std::nullopt, std::move(performance)};
    }
    if (options.channel != 0)
        throw tools::UsageError("--channel: " + name + " is a step pattern, which has no channels");
    return {name, tools::parseWrittenPattern(name, std::string(bytes.begin(), bytes.end())), {}};
}

// Refuses, before any work, a render its file type cannot hold, or one longer than two hours
// not asked for with --long. Returns the bytes of its samples.
std::uint64_t checkLength(const tools::Options& options, const tools::AudioFormat& format,
                          std::int64_t frames, int channels) {
    tools::checkLengthFits(format, frames, channels, options.sampleRate, options.output);
    const std::uint64_t bytes = tools::sampleBytes(format, frames, channels);
    const double seconds = double(frames) / options.sampleRate;
    if (seconds > tools::kLongRenderSec && !options.allowLong)
        throw InputError(options.output + ": the render would last " +
                         tools::formatDuration(seconds) +
                         ", more than two hours; --long renders it all the same");
    return bytes;
}

std::string absolute(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

const char* formatName(const tools::AudioFormat& format) {
    if (format.type == tools::FileType::Ogg) return "Ogg Vorbis";
    switch (format.samples) {
    case tools::SampleFormat::Int16:
        return "16-bit";
    case tools::SampleFormat::Float32:
        return "32-bit float";
    case tools::SampleFormat::Int24:
        break;
    }
    return "24-bit";
}

void printSummary(std::FILE* out, const tools::Options& options, const tools::AudioFormat& format,
                  const tools::RenderResult& result, int channels) {
    const double seconds = double(result.frames) / options.sampleRate;
    // Seconds of audio per second spent inside the plug-in, as the benchmarks report it.
    const double factor = result.processSec > 0.0 ? seconds / result.processSec : 0.0;
    const bool dithered = options.dither && format.samples == tools::SampleFormat::Int16 &&
                          format.type != tools::FileType::Ogg;
    std::fprintf(out, "Wrote %s\n",
                 options.output == tools::kStandardStream ? "standard output"
                                                          : absolute(options.output).c_str());
    std::fprintf(out, "  length            %s (%lld frames at %.0f Hz, %s, %s %s%s)\n",
                 tools::formatDuration(seconds).c_str(), static_cast<long long>(result.frames),
                 options.sampleRate, channels == 1 ? "mono" : "stereo", formatName(format),
                 tools::fileTypeName(format.type), dithered ? ", dithered" : "");
    std::fprintf(out, "  peak              %s dBFS\n",
                 tools::formatDb(result.levels.peakDb()).c_str());
    std::fprintf(out, "  RMS               %s dBFS\n",
                 tools::formatDb(result.levels.rmsDb()).c_str());
    std::fprintf(out, "  real-time factor  %.1f (seconds of audio per second of processing)\n",
                 factor);
}

int run(const tools::Options& options) {
    tools::Warnings warnings;
    const std::string pluginPath =
        options.plugin.empty() ? tools::defaultPluginPath() : options.plugin;
    const bool listing = options.listParams || options.listPrograms;

    // Everything about the outputs is settled before any work: nothing is rendered for a
    // file that could not be written, or that is one of the inputs.
    tools::AudioFormat format;
    tools::OutputTarget audioTarget;
    std::optional<tools::OutputTarget> stateTarget;
    if (!listing) {
        std::string formatWarning;
        format = tools::chooseAudioFormat(options, formatWarning);
        if (!formatWarning.empty()) warnings.push_back(formatWarning);
        audioTarget = tools::inspectOutput(options.output, "-o", true);
        if (!options.saveState.empty())
            stateTarget = tools::inspectOutput(options.saveState, "--save-state", false);
        for (const tools::OutputTarget* target :
             {&audioTarget, stateTarget ? &*stateTarget : nullptr}) {
            if (target == nullptr) continue;
            tools::refuseSameFile(*target, options.input, "input");
            for (const std::string& file : pluginFiles(pluginPath))
                tools::refuseSameFile(*target, file, "plug-in");
        }
        tools::refuseSameFile(audioTarget, options.sound.loadState, "state loaded by --load-state");
        if (stateTarget) tools::refuseSameFile(*stateTarget, options.output, "audio output (-o)");
        warn(warnings);
    }

    std::optional<Score> score;
    if (!listing) score = readInput(options);
    const std::unique_ptr<tools::Instrument> loaded =
        tools::openInstrument(pluginPath, options.pluginUri, options.sampleRate, options.blockSize);
    tools::Instrument& instrument = *loaded;
    tools::SoundSettings settings(instrument);
    settings.apply(options.sound, warnings);
    warn(warnings);
    if (options.listParams) settings.listParameters(stdout);
    if (options.listPrograms) instrument.listPrograms(stdout);
    if (listing) return 0;

    const int channels = instrument.channels();
    std::unique_ptr<tools::EventSource> events;
    std::int64_t totalFrames = 0;
    if (score->pattern) {
        const tools::WrittenPattern& pattern = *score->pattern;
        std::vector<tools::FrameParam> changes = tools::patternChanges(pattern, score->name);
        settings.prepare(changes, warnings);
        warn(warnings);
        // Its exact length takes a walk through every step it expands to: one far past the
        // limits (past them by more than rounding, even 1% shorter) is refused from its
        // lines' lengths alone, before that walk.
        const double estimatedSec = tools::estimatedLengthSec(pattern) + options.tailSec;
        const std::int64_t shortestFrames = tools::frameAt(estimatedSec / 1.01, options.sampleRate);
        if ((!options.allowLong && estimatedSec > 1.01 * tools::kLongRenderSec) ||
            !tools::lengthFits(format, shortestFrames, channels))
            checkLength(options, format, tools::frameAt(estimatedSec, options.sampleRate),
                        channels);
        totalFrames =
            tools::patternFrames(pattern, score->name, options.sampleRate, options.tailSec);
        events = std::make_unique<tools::PatternStream>(pattern, score->name, options.sampleRate,
                                                        std::move(changes));
    } else {
        tools::FrameSchedule schedule =
            tools::toFrames(score->performance, options.sampleRate, options.tailSec);
        settings.prepare(schedule, warnings);
        warn(warnings);
        totalFrames = schedule.totalFrames;
        events = std::make_unique<tools::WholeSchedule>(std::move(schedule));
    }
    const std::uint64_t bytes = checkLength(options, format, totalFrames, channels);
    if (!options.quiet && bytes > kNoteAboveBytes)
        std::fprintf(stderr, "tarvex-render: rendering %s of sound, %.1f GB\n",
                     tools::formatDuration(double(totalFrames) / options.sampleRate).c_str(),
                     double(bytes) / 1e9);

    tools::AudioWriter out(audioTarget, format, static_cast<int>(options.sampleRate), channels,
                           totalFrames, std::size_t(options.blockSize), options.dither);
    // An uncompressed file's size is known now: a disk that cannot hold it fails here, not
    // hours into the render (compressed types are smaller by an amount not known ahead).
    const bool compressed =
        format.type == tools::FileType::Flac || format.type == tools::FileType::Ogg;
    if (!compressed && bytes + kHeaderRoomBytes > out.freeBytes())
        throw InputError((options.output == tools::kStandardStream ? std::string("standard output")
                                                                   : options.output) +
                         ": the render takes " + sizeText(bytes) + ", but only " +
                         sizeText(out.freeBytes()) + " are free where it is written");
    const tools::RenderResult result =
        tools::render(instrument, *events, totalFrames, options.sampleRate, options.blockSize, out,
                      !options.quiet);
    // The state is built first and put in place only after the audio arrived: a stream
    // or pipe that fails leaves the earlier state as it was.
    std::optional<tools::OutputFile> stateFile;
    if (stateTarget) {
        stateFile.emplace(*stateTarget);
        stateFile->write(instrument.stateChunk());
    }
    out.commit();
    if (stateFile) stateFile->commit();
    if (!options.quiet)
        printSummary(options.output == tools::kStandardStream ? stderr : stdout, options, format,
                     result, channels);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const bool outputOpen = holdClosedStandardStreams();
    tools::Options options;
    try {
        options = tools::parseOptions(argc, argv);
    } catch (const std::exception& e) {
        sayError(e);
        return 2;
    }
    const bool toStandardOutput = options.help || options.version || options.listParams ||
                                  options.listPrograms || options.output == tools::kStandardStream;
    if (toStandardOutput && !outputOpen) {
        std::fprintf(stderr, "tarvex-render: standard output is closed: nowhere to write to\n");
        return 1;
    }
    if (options.help) {
        std::fputs(tools::usageText(), stdout);
        return standardOutputDelivered() ? 0 : 1;
    }
    if (options.version) {
        std::printf("tarvex-render %s (%s)\n", TARVEX_VERSION, sf_version_string());
        return standardOutputDelivered() ? 0 : 1;
    }
    tools::removeTemporaryFilesOnSignals();
    int status = 1;
    try {
        status = run(options);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "tarvex-render: out of memory\n");
        return 1;
    } catch (const tools::UsageError& e) {
        sayError(e);
        return 2;
    } catch (const std::exception& e) {
        sayError(e);
        return 1;
    }
    return standardOutputDelivered() ? status : 1;
}
