// The compatibility check's player: loads a plug-in, plays a fixed two-bar bass line
// with accents, slides and rests through one of its programs, and writes the raw output.
// It first prints the version of the C library it runs with, so a check run in an old
// system's root can prove that it really ran there and not on the build machine.
//
//   score_player play PLUGIN PROGRAM OUT.f32 [NAME=TEXT ...]
//       NAME is a parameter's name as the plug-in shows it ("Drive Type"), TEXT a value
//       as typed in a host ("Fold"); OUT.f32 holds left and right of each frame as
//       32-bit floats in the machine's byte order.
//   score_player compare A.f32 B.f32 [TOLERANCE]
//       prints the number of frames, of differing samples and the largest difference;
//       exits 1 when the files differ in length, or in any bit (by more than TOLERANCE
//       when it is given), 2 on an error.
#include "host/VstPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <gnu/libc-version.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr double kSampleRate = 48000.0;
constexpr std::int32_t kBlockFrames = 256;
// 16th notes at 125 bpm.
constexpr std::int32_t kStepFrames = 5760;
constexpr std::int32_t kTailFrames = 24000;

// One step of the line: a MIDI note (0 is a rest), accented, sliding into the next.
struct Step {
    std::uint8_t note;
    bool accent;
    bool slide;
};

// clang-format off
constexpr Step kLine[] = {
    {36, true, false}, {36, false, false}, {48, false, true},  {43, false, false},
    {0, false, false}, {39, true, false},  {41, false, true},  {46, true, true},
    {48, false, false}, {36, false, false}, {0, false, false}, {36, true, false},
    {51, false, true}, {50, false, false}, {43, true, false},  {31, false, false},
    {36, true, true},  {38, false, true},  {39, true, false},  {0, false, false},
    {60, true, false}, {36, false, false}, {48, false, true},  {36, true, false},
    {41, false, false}, {0, false, false}, {43, true, true},   {44, true, false},
    {36, false, false}, {48, true, true},  {47, false, true},  {34, false, false},
};
// clang-format on
constexpr std::int32_t kSteps = std::int32_t(std::size(kLine));

// A note plays for half its step, or into the next step when it slides (the next note
// starts while this one is held, which the plug-in plays as a slide).
struct Event {
    std::int64_t frame;
    bool on;
    std::uint8_t note;
    std::uint8_t velocity;
};

std::vector<Event> scoreEvents() {
    std::vector<Event> events;
    for (std::int32_t k = 0; k < kSteps; ++k) {
        const Step& s = kLine[k];
        if (s.note == 0) continue;
        const std::int64_t start = std::int64_t(k) * kStepFrames;
        const std::int64_t end =
            s.slide ? start + kStepFrames + kStepFrames / 8 : start + kStepFrames / 2;
        events.push_back({start, true, s.note, std::uint8_t(s.accent ? 127 : 90)});
        events.push_back({end, false, s.note, 0});
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.frame < b.frame; });
    return events;
}

int findParameter(vsthost::VstPlugin& plugin, const std::string& name) {
    for (std::int32_t i = 0; i < plugin.numParameters(); ++i)
        if (plugin.parameterName(i) == name) return i;
    return -1;
}

int play(const char* path, const char* programText, const char* outPath, int settingCount,
         char** settings) {
    vsthost::VstPlugin plugin(path, {.maxBlockFrames = kBlockFrames});
    plugin.open();
    plugin.setProgram(std::atoi(programText));
    for (int k = 0; k < settingCount; ++k) {
        const std::string setting = settings[k];
        const std::size_t equals = setting.find('=');
        const int index =
            equals == std::string::npos ? -1 : findParameter(plugin, setting.substr(0, equals));
        if (index < 0 || !plugin.setParameterText(index, setting.substr(equals + 1))) {
            std::fprintf(stderr, "score_player: cannot set '%s'\n", setting.c_str());
            return 2;
        }
    }
    plugin.resume(kSampleRate, kBlockFrames);
    std::printf("plug-in: %s by %s, program %d (%s)\n", plugin.effectName().c_str(),
                plugin.vendorString().c_str(), plugin.program(), plugin.programName().c_str());

    const std::vector<Event> events = scoreEvents();
    const std::int64_t total = std::int64_t(kSteps) * kStepFrames + kTailFrames;
    std::vector<float> out;
    out.reserve(std::size_t(total) * 2);
    vsthost::MidiEvents midi;
    std::size_t next = 0;
    for (std::int64_t at = 0; at < total; at += kBlockFrames) {
        const auto frames = std::int32_t(std::min<std::int64_t>(kBlockFrames, total - at));
        midi.clear();
        for (; next < events.size() && events[next].frame < at + frames; ++next) {
            const Event& e = events[next];
            const auto offset = std::int32_t(e.frame - at);
            if (e.on)
                midi.noteOn(offset, e.note, e.velocity);
            else
                midi.noteOff(offset, e.note);
        }
        plugin.process(frames, midi);
        for (std::int32_t i = 0; i < frames; ++i) {
            out.push_back(plugin.output(0)[std::size_t(i)]);
            out.push_back(plugin.output(1)[std::size_t(i)]);
        }
    }
    std::ofstream file(outPath, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()),
               std::streamsize(out.size() * sizeof(float)));
    file.close();
    if (!file) {
        std::fprintf(stderr, "score_player: cannot write %s\n", outPath);
        return 2;
    }
    std::printf("played %lld frames into %s\n", static_cast<long long>(total), outPath);
    return 0;
}

bool readSamples(const char* path, std::vector<float>& samples) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff bytes = in ? std::streamoff(in.tellg()) : -1;
    if (bytes < 0 || bytes % std::streamoff(sizeof(float)) != 0) return false;
    samples.resize(std::size_t(bytes) / sizeof(float));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(samples.data()), bytes);
    return bool(in);
}

int compare(const char* pathA, const char* pathB, double tolerance) {
    std::vector<float> a, b;
    if (!readSamples(pathA, a) || !readSamples(pathB, b)) {
        std::fprintf(stderr, "score_player: cannot read %s or %s\n", pathA, pathB);
        return 2;
    }
    if (a.size() != b.size() || a.empty()) {
        std::printf("no comparison: %zu and %zu samples\n", a.size(), b.size());
        return 1;
    }
    std::size_t differing = 0;
    double largest = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::memcmp(&a[i], &b[i], sizeof(float)) == 0) continue;
        ++differing;
        const double difference = std::fabs(double(a[i]) - double(b[i]));
        // A NaN on one side makes the largest difference NaN, which no tolerance passes.
        if (std::isnan(difference) || std::isnan(largest))
            largest = std::nan("");
        else
            largest = std::max(largest, difference);
    }
    std::printf("frames %zu, differing samples %zu, largest difference %.3g\n", a.size() / 2,
                differing, largest);
    return differing == 0 || largest <= tolerance ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    std::printf("glibc %s\n", gnu_get_libc_version());
    try {
        if (argc >= 5 && std::strcmp(argv[1], "play") == 0)
            return play(argv[2], argv[3], argv[4], argc - 5, argv + 5);
        if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "compare") == 0)
            return compare(argv[2], argv[3], argc == 5 ? std::atof(argv[4]) : -1.0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "score_player: %s\n", e.what());
        return 2;
    }
    std::fprintf(stderr, "usage: score_player play PLUGIN PROGRAM OUT.f32 [NAME=TEXT ...]\n"
                         "       score_player compare A.f32 B.f32 [TOLERANCE]\n");
    return 2;
}
