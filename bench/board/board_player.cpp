// The board benchmark's player: loads a plug-in and plays one of its scores for a given
// length, writing nothing, so that the instructions counted around it are the plug-in's.
// bench/board/run.sh runs it twice per case (10 s and 20 s) and takes the difference,
// which leaves out loading, start-up and exit.
//
//   board_player PLUGIN SECONDS BLOCK_FRAMES off|square|tube|fuzz|clip|fold|idle
//
// At 44.1 kHz; the Init program; one held note (C2) struck every 4 s; the drive at 60 %
// in the named mode ("off": at 0 %; "square": at 0 % with the square wave); "idle": no
// note at all.
#include "host/VstPlugin.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

namespace {

constexpr double kSampleRate = 44100.0;
constexpr std::int64_t kStrikeFrames = 4 * 44100;
constexpr std::uint8_t kNote = 36;

int findParameter(vsthost::VstPlugin& plugin, const std::string& name) {
    for (std::int32_t i = 0; i < plugin.numParameters(); ++i)
        if (plugin.parameterName(i) == name) return i;
    return -1;
}

bool set(vsthost::VstPlugin& plugin, const char* name, const char* text) {
    const int index = findParameter(plugin, name);
    if (index >= 0 && plugin.setParameterText(index, text)) return true;
    std::fprintf(stderr, "board_player: cannot set %s to %s\n", name, text);
    return false;
}

int play(const char* path, double seconds, std::int32_t block, const std::string& mode) {
    vsthost::VstPlugin plugin(path, {.maxBlockFrames = block});
    plugin.open();
    plugin.setProgram(0);
    const bool idle = mode == "idle";
    if (mode == "off" || idle) {
        if (!set(plugin, "Drive", "0")) return 2;
    } else if (mode == "square") {
        if (!set(plugin, "Drive", "0") || !set(plugin, "Waveform", "Square")) return 2;
    } else {
        static const char* const kTypes[][2] = {
            {"tube", "Tube"}, {"fuzz", "Fuzz"}, {"clip", "Clip"}, {"fold", "Fold"}};
        const char* type = nullptr;
        for (const auto& t : kTypes)
            if (mode == t[0]) type = t[1];
        if (type == nullptr) {
            std::fprintf(stderr, "board_player: unknown mode '%s'\n", mode.c_str());
            return 2;
        }
        if (!set(plugin, "Drive", "60") || !set(plugin, "Drive Type", type)) return 2;
    }
    plugin.resume(kSampleRate, block);

    const auto total = static_cast<std::int64_t>(seconds * kSampleRate);
    vsthost::MidiEvents midi;
    std::int64_t nextStrike = idle ? total : 0;
    for (std::int64_t at = 0; at < total; at += block) {
        const auto frames = static_cast<std::int32_t>(std::min<std::int64_t>(block, total - at));
        if (nextStrike < at + frames) {
            // The held note is released and struck again on the same frame.
            midi.clear();
            const auto offset = static_cast<std::int32_t>(nextStrike - at);
            if (nextStrike > 0) midi.noteOff(offset, kNote);
            midi.noteOn(offset, kNote, 100);
            nextStrike += kStrikeFrames;
            plugin.process(frames, midi);
        } else {
            plugin.process(frames);
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: board_player PLUGIN SECONDS BLOCK_FRAMES "
                             "off|square|tube|fuzz|clip|fold|idle\n");
        return 2;
    }
    const double seconds = std::atof(argv[2]);
    const int block = std::atoi(argv[3]);
    if (!(seconds > 0.0) || block < 1 || block > 8192) {
        std::fprintf(stderr, "board_player: bad length or block size\n");
        return 2;
    }
    try {
        return play(argv[1], seconds, block, argv[4]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "board_player: %s\n", e.what());
        return 2;
    }
}
