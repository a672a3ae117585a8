// Real-time safety of the built plug-in over a long, varied session: on a dedicated
// audio thread every call into the plug-in (events, automation, blocks, and the prepare
// and reset that blocks carry out) is made with the allocation and lock counters on,
// while other threads change programs, load and save state and read texts. The counts
// over the whole session must be zero.
#include "TarvexHost.h"
#include "support/AllocCounter.h"
#include "support/LockCounter.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <thread>
#include <vector>

using vsthost::MidiEvents;
using vsthost::VstPlugin;

namespace {

constexpr std::int32_t kMaxFrames = 4096;

// Seconds of audio the session plays; TARVEX_RT_SESSION_SECONDS makes it longer.
double sessionSeconds() {
    const char* text = std::getenv("TARVEX_RT_SESSION_SECONDS");
    const double seconds = text ? std::atof(text) : 0.0;
    return seconds > 0.0 ? seconds : 20.0;
}

struct Counts {
    long allocations = 0;
    long locks = 0;
    long blocks = 0;
    double audioSeconds = 0.0;
};

} // namespace

TEST(TarvexRealtimeSession, TheAudioThreadNeverAllocatesNorWaits) {
    if (!testsupport::lockCountingAvailable())
        GTEST_SKIP() << "ThreadSanitizer owns the lock functions in this build";
    VstPlugin plugin =
        tarvextest::startedPlugin(vsthost::HostOptions{.maxBlockFrames = kMaxFrames});
    const std::vector<std::uint8_t> savedState = plugin.getChunk();
    const double seconds = sessionSeconds();
    std::atomic<bool> stop{false};
    Counts counts;

    std::thread audio([&] {
        std::mt19937 rng(20240611);
        const auto pick = [&](int lo, int hi) {
            return std::uniform_int_distribution<int>(lo, hi)(rng);
        };
        MidiEvents events(2048);
        double rate = 44100.0;
        std::int32_t blockSize = 512;
        VstTimeInfo time{};
        time.sampleRate = rate;
        time.tempo = 125.0;
        time.flags = kVstTransportPlaying | kVstTempoValid | kVstPpqPosValid;
        plugin.host().setTimeInfo(time);

        while (counts.audioSeconds < seconds) {
            // Between phrases, what a host changes while audio runs: the sample rate
            // (prepared again by the next block), the block size, time information.
            if (counts.blocks % 400 == 0) {
                const float rates[] = {44100.0f, 48000.0f, 96000.0f, 22050.0f, 192000.0f};
                rate = rates[pick(0, 4)];
                plugin.setSampleRate(static_cast<float>(rate));
                plugin.host().timeInfo().sampleRate = rate;
                const std::int32_t sizes[] = {1, 17, 64, 128, 256, 512, 1024, 4096};
                blockSize = sizes[pick(0, 7)];
                if (pick(0, 2) == 0) {
                    plugin.host().clearTimeInfo();
                } else {
                    time.flags ^= pick(0, 1) ? kVstTransportPlaying : 0; // stops release notes
                    plugin.host().setTimeInfo(time);
                }
            }
            const std::int32_t frames = pick(0, 9) == 0 ? pick(1, kMaxFrames) : blockSize;

            // The block's events: notes, overlaps that slide, accents, controllers,
            // releases, and now and then more than the queue holds.
            events.clear();
            const int notes = pick(0, 3);
            for (int n = 0; n < notes; ++n) {
                const auto note = static_cast<std::uint8_t>(pick(30, 60));
                events.noteOn(pick(0, frames - 1), note, static_cast<std::uint8_t>(pick(1, 127)));
                events.noteOff(pick(0, frames - 1), static_cast<std::uint8_t>(pick(30, 60)));
            }
            if (pick(0, 50) == 0) events.controlChange(0, pick(0, 1) ? 123 : 120, 0);
            if (pick(0, 20) == 0) events.addMidi(pick(0, frames - 1), 0xE0, 0, 64);
            if (pick(0, 500) == 0) {
                for (int n = 0; n < 1100; ++n)
                    events.noteOn(pick(0, frames - 1), static_cast<std::uint8_t>(pick(0, 127)),
                                  static_cast<std::uint8_t>(pick(0, 127)));
            }
            const std::int32_t automated = pick(0, 20);
            const float value = static_cast<float>(pick(0, 1000)) / 1000.0f;
            plugin.host().clearAutomations();

            // Everything the plug-in does on the audio thread, counted.
            testsupport::startCountingAllocations();
            testsupport::startCountingLocks();
            plugin.sendEvents(events);
            plugin.setParameter(automated, value); // hosts automate from the audio thread
            plugin.process(frames);
            counts.locks += testsupport::stopCountingLocks();
            counts.allocations += testsupport::stopCountingAllocations();

            plugin.host().advanceTime(frames);
            ++counts.blocks;
            counts.audioSeconds += frames / rate;
        }
        stop.store(true);
    });

    // The rest of the host at the same time; these threads may allocate as they like.
    std::thread control([&] {
        for (int round = 0; !stop.load(); ++round) {
            plugin.setProgram(round % 7);
            for (std::int32_t p = 0; p < plugin.numParameters(); ++p)
                (void)plugin.parameterDisplay(p);
            if (round % 3 == 0) plugin.setChunk(savedState);
            (void)plugin.getChunk();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    audio.join();
    control.join();

    std::printf("[realtime] %ld blocks, %.1f s of audio on the audio thread: %ld allocations, "
                "%ld lock or wait calls\n",
                counts.blocks, counts.audioSeconds, counts.allocations, counts.locks);
    EXPECT_GE(counts.audioSeconds, seconds);
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.locks, 0);
}
