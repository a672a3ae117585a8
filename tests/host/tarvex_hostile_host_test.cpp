// A hostile host: sample rates no host runs at, block sizes announced and delivered at
// their extremes, buffers without the alignment SIMD code would like or no buffers at
// all, nonsense time information and event lists. The built plug-in keeps its timing,
// its sound stays finite and within 0.891, and a plain note afterwards plays as usual.
#include "TarvexHost.h"
#include "support/NonFinite.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

using vsthost::HostOptions;
using vsthost::MidiEvents;
using vsthost::VstPlugin;

namespace {

constexpr float kCeiling = 0.891f;
using tarvextest::kAccentLight;
using testsupport::kInf;
using testsupport::kNaN;

// The largest magnitude in the first `frames` samples of both outputs; fails the test
// on a sample that is not finite or above the ceiling.
float checkedPeak(const VstPlugin& plugin, std::int32_t frames) {
    float peak = 0.0f;
    for (std::int32_t ch = 0; ch < 2; ++ch) {
        for (std::int32_t i = 0; i < frames; ++i) {
            const float x = plugin.output(ch)[static_cast<std::size_t>(i)];
            EXPECT_TRUE(std::isfinite(x) && std::fabs(x) <= kCeiling)
                << "channel " << ch << " frame " << i << ": " << x;
            if (!std::isfinite(x)) return kInf;
            peak = std::max(peak, std::fabs(x));
        }
    }
    return peak;
}

// An accented note in the first of `blocks` blocks of 512 frames; the loudest sample.
float playNote(VstPlugin& plugin, int blocks = 8) {
    MidiEvents events;
    float peak = 0.0f;
    for (int b = 0; b < blocks; ++b) {
        events.clear();
        if (b == 0) events.noteOn(0, 45, 127);
        if (b == blocks / 2) events.noteOff(0, 45);
        plugin.process(512, events);
        peak = std::max(peak, checkedPeak(plugin, 512));
    }
    return peak;
}

// Blocks of 512 frames after an accented note until the host hears the Accent Light
// go off: the light's hold time (0.09 s) counted at the rate the plug-in really uses.
int blocksUntilAccentLightOff(VstPlugin& plugin) {
    plugin.host().clearAutomations();
    MidiEvents events;
    events.noteOn(0, 50, 127);
    plugin.process(512, events);
    for (int b = 1; b < 200; ++b) {
        plugin.process(512);
        for (const auto& a : plugin.host().automations())
            if (a.index == kAccentLight && a.value == 0.0f) return b;
    }
    return -1;
}

} // namespace

TEST(TarvexHostileHost, SampleRatesNoHostRunsAtChangeNothing) {
    // At 44100 Hz the light holds 3969 samples: it goes off at the end of the eighth
    // block of 512 after the note (7 x 512 < 3969 <= 8 x 512).
    VstPlugin reference = tarvextest::startedPlugin();
    ASSERT_EQ(blocksUntilAccentLightOff(reference), 8);

    for (float rate : {0.0f, -44100.0f, kNaN, kInf, -kInf, 1e30f, 1e-30f, 999.0f, 1.1e7f}) {
        SCOPED_TRACE(rate);
        VstPlugin plugin = tarvextest::startedPlugin();
        plugin.setSampleRate(rate);
        plugin.mainsOff();
        plugin.mainsOn();
        EXPECT_EQ(blocksUntilAccentLightOff(plugin), 8);
        EXPECT_GT(playNote(plugin), 0.01f);
    }
}

TEST(TarvexHostileHost, AnnouncedAndDeliveredBlockSizesAtTheirExtremes) {
    struct Case {
        std::int32_t announced;
        std::int32_t delivered;
    };
    const Case cases[] = {{0, 512},     {-1, 1},        {INT_MIN, 4096}, {INT_MAX, 64},
                          {1, 1 << 16}, {512, 1 << 17}, {4096, 3},       {64, 100000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.announced << " announced, " << c.delivered);
        VstPlugin plugin = tarvextest::startedPlugin(HostOptions{.maxBlockFrames = 1 << 17});
        plugin.setBlockSize(c.announced);
        MidiEvents events;
        events.noteOn(c.delivered / 3, 40, 127);
        events.noteOff(c.delivered - 1, 40);
        ASSERT_TRUE(plugin.process(c.delivered, events));
        const float peak = checkedPeak(plugin, c.delivered);
        // A note that starts this early in the block is heard in it.
        if (c.delivered >= 512) {
            EXPECT_GT(peak, 0.01f);
        }
        EXPECT_GT(playNote(plugin), 0.01f);
    }
}

TEST(TarvexHostileHost, BuffersWithoutSimdAlignmentOrWithoutAnyBuffer) {
    VstPlugin plugin = tarvextest::startedPlugin();
    AEffect* effect = plugin.rawEffect();
    MidiEvents events;
    events.noteOn(0, 38, 127);
    plugin.sendEvents(events);

    // Channel buffers four bytes past a 16-byte boundary, of odd lengths.
    for (std::int32_t frames : {1, 3, 31, 333}) {
        SCOPED_TRACE(frames);
        std::vector<float> storage(2 * (static_cast<std::size_t>(frames) + 1) + 4, kNaN);
        float* left = storage.data() + 1;
        float* right = left + frames + 1;
        ASSERT_NE(reinterpret_cast<std::uintptr_t>(left) % 16, 0u);
        float* outputs[2] = {left, right};
        effect->processReplacing(effect, nullptr, outputs, frames);
        for (std::int32_t i = 0; i < frames; ++i) {
            EXPECT_TRUE(std::isfinite(left[i]) && std::fabs(left[i]) <= kCeiling) << left[i];
            EXPECT_EQ(left[i], right[i]);
        }
        EXPECT_TRUE(std::isnan(left[frames])) << "written past the end of the block";
    }

    // No channel array at all: the voice runs on in time, and then plays as usual.
    for (int block = 0; block < 4; ++block)
        effect->processReplacing(effect, nullptr, nullptr, 512);
    EXPECT_GT(playNote(plugin), 0.01f);
}

TEST(TarvexHostileHost, NonsenseTimeInformation) {
    VstPlugin plugin = tarvextest::startedPlugin();
    VstTimeInfo info{};
    info.samplePos = -1e300;
    info.sampleRate = kNaN;
    info.ppqPos = kInf;
    info.tempo = kNaN;
    info.barStartPos = -kInf;
    info.cycleStartPos = 1e300;
    info.cycleEndPos = -1e300;
    info.timeSigNumerator = 0;
    info.timeSigDenominator = INT_MIN;
    info.flags = -1; // every flag, the transport's among them
    plugin.host().setTimeInfo(info);
    EXPECT_GT(playNote(plugin), 0.01f);

    // A transport that starts and stops on every block releases the note each time it
    // stops, and never leaves anything hanging.
    MidiEvents events;
    for (int b = 0; b < 40; ++b) {
        plugin.host().timeInfo().flags ^= kVstTransportPlaying;
        events.clear();
        events.noteOn(0, static_cast<std::uint8_t>(40 + b % 7), 100);
        plugin.process(256, events);
        checkedPeak(plugin, 256);
    }
}

TEST(TarvexHostileHost, NonsenseEventLists) {
    VstPlugin plugin = tarvextest::startedPlugin();
    // Events a careless host may send: offsets far outside the block, data bytes above
    // 127, every status byte, SysEx, and five times what the queue holds.
    MidiEvents events(6000, 64);
    const std::uint8_t dump[] = {0xF0, 0x7E, 0x00, 0xF7};
    events.addMidi(INT_MIN, 0x90, 50, 127);
    events.addMidi(INT_MAX, 0x80, 50, 0);
    events.addMidi(0, 0x90, 200, 255);
    events.addMidi(0, 0x9F, 0xFF, 0x80);
    events.addSysEx(5, dump, sizeof dump);
    for (int status = 0; status < 256; ++status)
        events.addMidi(status, static_cast<std::uint8_t>(status), 60, 100);
    while (events.size() < 5000)
        events.addMidi(static_cast<std::int32_t>(events.size()) % 700 - 100, 0x90,
                       static_cast<std::uint8_t>(events.size() % 128), 99);
    ASSERT_TRUE(plugin.process(512, events));
    checkedPeak(plugin, 512);

    // A list whose count is negative, and one with null event pointers.
    VstEvents empty{};
    empty.numEvents = -5;
    EXPECT_EQ(plugin.sendEvents(&empty), 1);
    VstEvents withHoles{};
    withHoles.numEvents = 2; // both declared entries, both null
    EXPECT_EQ(plugin.sendEvents(&withHoles), 1);
    plugin.process(512);
    checkedPeak(plugin, 512);

    // All notes off, and the synth is itself again.
    MidiEvents off;
    off.controlChange(0, 123, 0);
    plugin.process(512, off);
    for (int b = 0; b < 60; ++b)
        plugin.process(512);
    EXPECT_GT(playNote(plugin), 0.01f);
}
