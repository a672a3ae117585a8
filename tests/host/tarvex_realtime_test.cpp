// The built plug-in on the audio path: no heap use, and the host requests it makes.
#include "TarvexHost.h"
#include "support/AllocCounter.h"

#include <gtest/gtest.h>

using vsthost::MidiEvents;
using vsthost::VstPlugin;

namespace {
VstTimeInfo playing(double tempo) {
    VstTimeInfo info{};
    info.sampleRate = 44100.0;
    info.tempo = tempo;
    info.timeSigNumerator = 4;
    info.timeSigDenominator = 4;
    info.flags = kVstTransportPlaying | kVstTempoValid | kVstPpqPosValid | kVstTimeSigValid;
    return info;
}
} // namespace

TEST(TarvexRealtime, AudioPathAllocatesNothing) {
    // Block sizes, time information present or not, and a sample-rate change that makes
    // the next block prepare again: all of it inside the counted region.
    struct Case {
        const char* what;
        std::int32_t frames;
        bool timeInfo;
        float newSampleRate; // 0: unchanged
    };
    const Case cases[] = {{"first blocks", 512, true, 0.0f},
                          {"odd size, no time", 37, false, 0.0f},
                          {"single frames", 1, true, 0.0f},
                          {"after a rate change", 256, true, 96000.0f},
                          {"larger than announced", 1024, true, 0.0f}};
    VstPlugin plugin = tarvextest::startedPlugin(vsthost::HostOptions{.maxBlockFrames = 1024});
    MidiEvents events;
    int note = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.timeInfo) {
            plugin.host().setTimeInfo(playing(125.0));
        } else {
            plugin.host().clearTimeInfo();
        }
        if (c.newSampleRate > 0.0f) plugin.setSampleRate(c.newSampleRate);

        testsupport::AllocationScope scope;
        for (int block = 0; block < 12; ++block) {
            events.clear();
            // Overlapping notes make slides; velocity 127 accents; controllers too.
            events.noteOn(0, static_cast<std::uint8_t>(36 + note % 24), block % 3 ? 127 : 80);
            events.noteOff(c.frames / 2, static_cast<std::uint8_t>(36 + (note + 23) % 24));
            events.controlChange(c.frames - 1, 1, 64);
            if (block == 11) events.controlChange(0, 123, 0); // all notes off
            ++note;
            plugin.sendEvents(events);
            for (std::int32_t p = 0; p < plugin.numParameters(); ++p) {
                plugin.setParameter(p, plugin.parameter(p)); // preset (14) sets the drive tone
            }
            plugin.setParameter(1, 0.1f * static_cast<float>(block % 10));
            plugin.process(c.frames);
            plugin.host().advanceTime(c.frames);
        }
        EXPECT_EQ(scope.stop(), 0);
    }
}

TEST(TarvexRealtime, TimeIsAskedOncePerBlockWithItsFlags) {
    VstPlugin plugin = tarvextest::startedPlugin();
    plugin.host().clearRequests();
    for (int block = 0; block < 5; ++block)
        plugin.process(64);
    EXPECT_EQ(plugin.host().requestCount(audioMasterGetTime), 5);
    EXPECT_EQ(plugin.host().lastTimeRequestFlags(), 0x3E00);
}
