// The built plug-in called from several threads at once, the way hosts call it: one
// thread renders blocks while others automate parameters, change programs, read display
// texts, and save and load the state. Built with ThreadSanitizer (preset tsan) this
// proves the hand-over between the threads free of data races; in every build it checks
// that the audio stays sound and the state consistent throughout.
#include "TarvexHost.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using vsthost::MidiEvents;
using vsthost::VstPlugin;

namespace {

constexpr std::int32_t kFrames = 128;
constexpr float kOutputCeiling = 0.891f;

// Blocks the audio thread renders; TARVEX_THREADS_BLOCKS makes the run longer.
int audioBlocks() {
    const char* text = std::getenv("TARVEX_THREADS_BLOCKS");
    const int blocks = text ? std::atoi(text) : 0;
    return blocks > 0 ? blocks : 600;
}

// What the worker threads saw that they must not have; checked on the test's thread.
struct Problems {
    std::atomic<int> badSamples{0};
    std::atomic<int> badCells{0};
    std::atomic<int> refusedChunks{0};
    std::atomic<int> emptyTexts{0};
};

void expectCellsInRange(VstPlugin& plugin, Problems& problems) {
    for (std::int32_t p = 0; p < plugin.numParameters(); ++p) {
        const float v = plugin.parameter(p);
        if (!(v >= 0.0f && v <= 1.0f)) ++problems.badCells;
    }
}

} // namespace

TEST(TarvexThreads, AudioRendersWhileOtherThreadsAutomateChangeProgramsAndState) {
    VstPlugin plugin = tarvextest::startedPlugin(vsthost::HostOptions{.maxBlockFrames = kFrames});
    VstTimeInfo time{};
    time.sampleRate = 44100.0;
    time.tempo = 128.0;
    time.flags = kVstTransportPlaying | kVstTempoValid;
    plugin.host().setTimeInfo(time);

    Problems problems;
    std::atomic<bool> stop{false};
    std::atomic<int> rendered{0};
    const int blocks = audioBlocks();

    // The audio thread: events for the next block, then the block, as hosts do.
    std::thread audio([&] {
        MidiEvents events;
        for (int b = 0; b < blocks; ++b) {
            events.clear();
            const auto note = static_cast<std::uint8_t>(36 + (b * 5) % 24);
            events.noteOn(b % kFrames, note, b % 3 ? 110 : 70); // accents and overlaps
            events.noteOff((b * 7) % kFrames, static_cast<std::uint8_t>(36 + (b * 5 + 19) % 24));
            if (b % 97 == 0) events.controlChange(0, 123, 0);
            plugin.process(kFrames, events);
            plugin.host().advanceTime(kFrames);
            for (std::int32_t ch = 0; ch < 2; ++ch) {
                for (std::int32_t i = 0; i < kFrames; ++i) {
                    const float x = plugin.output(ch)[static_cast<std::size_t>(i)];
                    if (!std::isfinite(x) || std::fabs(x) > kOutputCeiling) ++problems.badSamples;
                }
            }
            rendered.store(b + 1);
        }
        stop.store(true);
    });

    // Automation: every parameter written and read back, the lights and theme included.
    std::thread automation([&] {
        for (int round = 0; !stop.load(); ++round) {
            for (std::int32_t p = 0; p < plugin.numParameters(); ++p) {
                plugin.setParameter(p, static_cast<float>((round * 7 + p * 3) % 11) / 10.0f);
                (void)plugin.parameter(p);
                (void)plugin.program(); // some hosts poll it from any thread
            }
        }
    });

    // The host's user interface: programs, their names, display texts, typed values.
    std::thread ui([&] {
        for (int round = 0; !stop.load(); ++round) {
            plugin.setProgram(round % 7);
            if (plugin.programName().empty()) ++problems.emptyTexts;
            for (std::int32_t p = 0; p < plugin.numParameters(); ++p) {
                if (plugin.parameterDisplay(p).empty()) ++problems.emptyTexts;
                (void)plugin.parameterName(p);
            }
            plugin.setParameterText(1, std::to_string(round % 100));
            plugin.setParameterText(9, round % 2 ? "Fold" : "Clip");
            expectCellsInRange(plugin, problems);
        }
    });

    // The project: saving and reloading the state while everything else goes on.
    std::thread project([&] {
        while (!stop.load()) {
            const std::vector<std::uint8_t> chunk = plugin.getChunk();
            if (!plugin.setChunk(chunk)) ++problems.refusedChunks;
            (void)plugin.getChunk(true);
        }
    });

    audio.join();
    automation.join();
    ui.join();
    project.join();

    EXPECT_EQ(rendered.load(), blocks);
    EXPECT_EQ(problems.badSamples.load(), 0);
    EXPECT_EQ(problems.badCells.load(), 0);
    EXPECT_EQ(problems.refusedChunks.load(), 0);
    EXPECT_EQ(problems.emptyTexts.load(), 0);

    // Whatever state the threads left is whole: it saves and restores exactly.
    const std::vector<std::uint8_t> chunk = plugin.getChunk();
    VstPlugin fresh = tarvextest::startedPlugin();
    ASSERT_TRUE(fresh.setChunk(chunk));
    for (std::int32_t p = 0; p < plugin.numParameters(); ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(fresh.parameter(p), plugin.parameter(p));
    }
}
