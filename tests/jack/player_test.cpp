// The player and the sequencer without JACK: periods of a fixed size fed to the real
// plug-in must sound exactly like the renderer's block loop playing the same pattern,
// whichever clock drives the sequencer.
#include "tools/Pattern.h"
#include "tools/Schedule.h"
#include "tools/jack/Player.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace jackhost;

constexpr double kRate = 48000.0;
constexpr std::int32_t kPeriod = 64;

vsthost::VstPlugin openPlugin() {
    vsthost::VstPlugin plugin(TARVEX_PLUGIN_PATH, vsthost::HostOptions{});
    plugin.open();
    return plugin;
}

// tarvex-render's loop: the pattern on the frame grid, blocks of kPeriod, left channel.
std::vector<float> rendered(const std::string& text, std::int64_t frames) {
    vsthost::VstPlugin plugin = openPlugin();
    plugin.resume(kRate, kPeriod);
    const tools::FrameSchedule schedule =
        tools::toFrames(tools::readPattern("ref", text), kRate, 10.0);
    tools::BlockPlanner planner(schedule, kPeriod, 512);
    vsthost::MidiEvents events(512);
    std::vector<float> out;
    tools::Block block;
    while (planner.next(block) && std::int64_t(out.size()) < frames) {
        events.clear();
        for (std::size_t e = block.midiBegin; e < block.midiEnd; ++e) {
            const tools::FrameMidi& m = schedule.midi[e];
            events.addMidi(std::int32_t(std::max<std::int64_t>(0, m.frame - block.start)), m.status,
                           m.data1, m.data2);
        }
        plugin.process(block.frames, events);
        const auto left = plugin.output(0);
        out.insert(out.end(), left.begin(), left.begin() + block.frames);
    }
    out.resize(std::size_t(frames));
    return out;
}

struct Message {
    std::int64_t frame;
    std::vector<std::uint8_t> bytes;
};

// The player fed `messages` period by period, left channel.
std::vector<float> played(const std::string& text, ClockSource clock, bool waitForStart,
                          const std::vector<Message>& messages, std::int64_t frames) {
    vsthost::VstPlugin plugin = openPlugin();
    const TimeBase base =
        clock == ClockSource::Midi ? TimeBase::ClockTicks : TimeBase::PatternTempo;
    std::vector<LoopPattern> patterns{
        makeLoopPattern(tools::parsePattern("p", text), "p", base, 0.0, nullptr)};
    Sequencer sequencer(std::move(patterns), clock, waitForStart);
    PlayerSettings settings;
    settings.switchChannel = 15;
    Player player(plugin, settings, &sequencer);
    player.start(kRate, kPeriod);
    std::vector<float> left(kPeriod), right(kPeriod), out;
    std::size_t next = 0;
    for (std::int64_t start = 0; start < frames; start += kPeriod) {
        std::vector<RawMidi> raw;
        while (next < messages.size() && messages[next].frame < start + kPeriod) {
            const Message& m = messages[next++];
            raw.push_back({std::int32_t(m.frame - start), m.bytes.data(), m.bytes.size()});
        }
        player.process(raw.data(), raw.size(), kPeriod, kRate, left.data(), right.data());
        out.insert(out.end(), left.begin(), left.end());
    }
    out.resize(std::size_t(frames));
    return out;
}

std::vector<Message> ticks(std::int64_t first, std::int64_t interval, int count) {
    std::vector<Message> out;
    for (int i = 0; i < count; ++i)
        out.push_back({first + i * interval, {0xF8}});
    return out;
}

// Index of the first differing sample, or -1.
long firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return long(i);
    return a.size() == b.size() ? -1 : long(std::min(a.size(), b.size()));
}

const char* const kBar150 =
    "tempo 150\nC2:A . G2:S C2 | D#2 F2:A - C2 | G1:S C2 C3:A . | Bb1 C2:A G1 C2:S\n";

TEST(PlayerTest, MidiClockPlaysThePatternLikeTheRenderer) {
    std::vector<Message> messages{{0, {0xFA}}};
    for (const Message& m : ticks(0, 800, 96))
        messages.push_back(m);
    messages.push_back({76800, {0xFC}});
    const std::int64_t frames = 76800 + 24000;
    EXPECT_EQ(firstDifference(played(kBar150, ClockSource::Midi, false, messages, frames),
                              rendered(kBar150, frames)),
              -1);
}

} // namespace
