// The player and the sequencer without JACK: periods of a fixed size fed to the real
// plug-in must sound exactly like the renderer's block loop playing the same pattern,
// whichever clock drives the sequencer.
#include "tools/common/Pattern.h"
#include "tools/common/Schedule.h"
#include "tools/common/VstInstrument.h"
#include "tools/jack/Player.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace {

using namespace jackhost;

constexpr double kRate = 48000.0;
constexpr std::int32_t kPeriod = 64;

std::unique_ptr<tools::VstInstrument> openVst(std::int32_t maxBlockFrames = 4096) {
    return std::make_unique<tools::VstInstrument>(TARVEX_PLUGIN_PATH, maxBlockFrames);
}

// tarvex-render's loop: the pattern on the frame grid, in blocks, left channel.
std::vector<float> rendered(const std::string& text, std::int64_t frames,
                            std::int32_t blockFrames = kPeriod) {
    const auto instrument = openVst();
    vsthost::VstPlugin& plugin = instrument->plugin();
    plugin.resume(kRate, blockFrames);
    const tools::FrameSchedule schedule =
        tools::toFrames(tools::readPattern("ref", text), kRate, 10.0);
    tools::BlockPlanner planner(schedule, blockFrames, 512);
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
                          const std::vector<Message>& messages, std::int64_t frames,
                          std::int32_t period = kPeriod, std::int32_t maxBlockFrames = 4096,
                          const std::function<void(PlayerSettings&)>& configure = nullptr) {
    const auto instrument = openVst(maxBlockFrames);
    const TimeBase base =
        clock == ClockSource::Midi ? TimeBase::ClockTicks : TimeBase::PatternTempo;
    std::vector<LoopPattern> patterns{
        makeLoopPattern(tools::parsePattern("p", text), "p", base, 0.0, nullptr)};
    Sequencer sequencer(std::move(patterns), clock, waitForStart);
    PlayerSettings settings;
    settings.switchChannel = 15;
    if (configure) configure(settings);
    Player player(*instrument, settings, &sequencer);
    player.start(kRate, period);
    const auto size = static_cast<std::size_t>(period);
    std::vector<float> left(size), right(size), out;
    std::size_t next = 0;
    for (std::int64_t start = 0; start < frames; start += period) {
        std::vector<RawMidi> raw;
        while (next < messages.size() && messages[next].frame < start + period) {
            const Message& m = messages[next++];
            raw.push_back({std::int32_t(m.frame - start), m.bytes.data(), m.bytes.size()});
        }
        player.process(raw.data(), raw.size(), period, kRate, left.data(), right.data());
        EXPECT_EQ(left, right);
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

TEST(PlayerTest, InternalClockLoopsLikeThePatternWrittenOutAgain) {
    // The last step slides into the first: the loop must glide, as "repeat" renders it.
    const std::string line = "tempo 240\nC2 C2:A D#2:S F2 | G2 . C3:AS C2 | Bb1 - C2:S C2 | G1 "
                             "D#2:A . C2:S\n";
    const std::int64_t frames = 3 * 48000;
    EXPECT_EQ(firstDifference(played(line, ClockSource::Internal, false, {}, frames),
                              rendered(line + "repeat 3\n", frames)),
              -1);
}

TEST(PlayerTest, APeriodLargerThanTheLargestBlockPlaysInBlocks) {
    // Periods of 1024 into a plug-in that takes 256 at most: the same as 256-frame blocks.
    const std::int64_t frames = 96000;
    EXPECT_EQ(firstDifference(played(kBar150, ClockSource::Internal, false, {}, frames, 1024, 256),
                              rendered(std::string(kBar150) + "repeat 2\n", frames, 256)),
              -1);
}

// The key channel (channel 1 here, base C3): a held key transposes from the next step, a
// release returns to the pattern's pitch (or not, latched), CC 102 starts the pattern
// again; each must sound like the renderer playing the pattern written out that way.
TEST(PlayerTest, TheKeyChannelPlaysThePatternLikeTheTransposedPatternRendered) {
    const std::string transposed =
        "F2:A . C3:S F2 | G#2 A#2:A - F2 | C2:S F2 F3:A . | D#2 F2:A C2 F2:S\n";
    const std::string original =
        "C2:A . G2:S C2 | D#2 F2:A - C2 | G1:S C2 C3:A . | Bb1 C2:A G1 C2:S\n";
    // Released before the last step: it, and the tie that its slide makes into the
    // next bar's C2, sound at the pattern's pitch.
    const std::string lastStepAsWritten =
        "F2:A . C3:S F2 | G#2 A#2:A - F2 | C2:S F2 F3:A . | D#2 F2:A C2 C2:S\n";
    const std::string firstHalf = "C2:A . G2:S C2 | D#2 F2:A - C2\n";
    struct Case {
        const char* what;
        bool latch;
        std::vector<Message> messages;
        std::string reference;
        std::int64_t frames;
    };
    // Bars of 76800 frames, steps of 4800; the last step of the first bar starts at 72000.
    const std::vector<Case> cases{
        {"no key", false, {}, "tempo 150\n" + original + original, 72000 + 76800},
        {"held for a bar",
         false,
         {{0, {0x90, 53, 100}}, {70000, {0x80, 53, 0}}},
         "tempo 150\n" + lastStepAsWritten + original,
         72000 + 76800},
        {"a second key, then back to the first",
         false,
         {{0, {0x90, 53, 100}},
          {30000, {0x90, 43, 100}},
          {40000, {0x80, 43, 0}},
          {70000, {0x80, 53, 0}}},
         "tempo 150\nF2:A . C3:S F2 | G#2 A#2:A - G1 | D1:S F2 F3:A . | D#2 F2:A C2 C2:S\n" +
             original,
         72000 + 76800},
        {"latched",
         true,
         {{0, {0x90, 53, 100}}, {1000, {0x80, 53, 0}}},
         "tempo 150\n" + transposed + transposed,
         72000 + 76800},
        {"the pedal holds it",
         false,
         {{0, {0xB0, 64, 127}},
          {0, {0x90, 53, 100}},
          {1000, {0x80, 53, 0}},
          {70000, {0xB0, 64, 0}}},
         "tempo 150\n" + lastStepAsWritten + original,
         72000 + 76800},
        {"restarted half way",
         false,
         {{38400, {0xB0, 102, 127}}},
         "tempo 150\n" + firstHalf + original,
         38400 + 72000},
    };
    for (const Case& c : cases) {
        const auto keys = [&](PlayerSettings& settings) {
            settings.keyChannel = 0;
            settings.baseNote = 48;
            settings.latchKeys = c.latch;
        };
        EXPECT_EQ(firstDifference(played(kBar150, ClockSource::Internal, false, c.messages,
                                         c.frames, kPeriod, 4096, keys),
                                  rendered(c.reference, c.frames)),
                  -1)
            << c.what;
    }
}

// Live MIDI on a player without a sequencer.
class LivePlayerTest : public testing::Test {
  protected:
    void SetUp() override {
        instrument = openVst();
        plugin = &instrument->plugin();
        PlayerSettings settings;
        settings.controllers.param[74] = 1; // cutoff
        settings.switchChannel = 15;
        player.emplace(*instrument, settings, nullptr);
        player->start(kRate, kPeriod);
    }
    void send(std::vector<std::uint8_t> bytes) {
        const RawMidi raw{10, bytes.data(), bytes.size()};
        player->process(&raw, 1, kPeriod, kRate, left.data(), right.data());
    }
    std::unique_ptr<tools::VstInstrument> instrument;
    vsthost::VstPlugin* plugin = nullptr;
    std::optional<Player> player;
    std::vector<float> left = std::vector<float>(kPeriod), right = std::vector<float>(kPeriod);
};

TEST_F(LivePlayerTest, ControllersMoveMappedParametersAndCountAsChanges) {
    send({0xB0, 74, 127});
    EXPECT_EQ(plugin->parameter(1), 1.0f);
    send({0xB4, 74, 0}); // any channel
    EXPECT_EQ(plugin->parameter(1), 0.0f);
    const float resonance = plugin->parameter(2);
    send({0xB0, 71, 127}); // not in this map
    EXPECT_EQ(plugin->parameter(2), resonance);
    EXPECT_EQ(player->soundChanges(), 2u);
}

TEST_F(LivePlayerTest, ProgramChangesSelectPrograms) {
    send({0xC0, 3});
    EXPECT_EQ(plugin->program(), 3);
    send({0xC0, 100}); // no such program: nothing changes
    EXPECT_EQ(plugin->program(), 3);
    EXPECT_EQ(player->soundChanges(), 1u);
}

TEST_F(LivePlayerTest, MalformedMessagesAreCountedAndNeverPlayed) {
    send({0x24, 0x40});
    send({0x90, 36});
    send({0xF4});
    EXPECT_EQ(player->malformedMidi(), 3u);
    for (const float sample : left)
        EXPECT_EQ(sample, 0.0f);
}

// The web panel's link: a change it queues is applied at the start of the next period as
// the same controller value from MIDI is, and every period publishes what the page shows.
std::vector<float> playedLive(panel::PanelLink* link, const std::vector<Message>& messages,
                              std::int64_t frames) {
    const auto instrument = openVst();
    vsthost::VstPlugin& plugin = instrument->plugin();
    PlayerSettings settings;
    settings.controllers.param[74] = 1; // cutoff
    settings.controllers.param[71] = 2; // resonance
    settings.panel = link;
    Player player(*instrument, settings, nullptr);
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
    if (link != nullptr) {
        for (std::int32_t i = 0; i < plugin.numParameters(); ++i)
            EXPECT_EQ(link->values[std::size_t(i)].load(), plugin.parameter(i)) << i;
        EXPECT_EQ(link->program.load(), plugin.program());
        EXPECT_EQ(link->periods.load(), std::uint64_t(frames / kPeriod));
    }
    return out;
}

TEST(PanelPlayerTest, APanelChangeSoundsAsTheSameControllerFromMidi) {
    const std::vector<Message> notes{{6400, {0x90, 36, 100}}, {30000, {0x80, 36, 0}}};
    std::vector<Message> withController{{0, {0xB0, 74, 100}}, {0, {0xB0, 71, 30}}};
    withController.insert(withController.end(), notes.begin(), notes.end());
    const std::int64_t frames = 48000;
    const std::vector<float> byMidi = playedLive(nullptr, withController, frames);

    panel::PanelLink link;
    using Kind = panel::PanelChange::Kind;
    ASSERT_TRUE(link.changes.push({Kind::Parameter, 1, 100.0f / 127.0f}));
    ASSERT_TRUE(link.changes.push({Kind::Parameter, 2, 30.0f / 127.0f})); // resonance
    ASSERT_TRUE(link.changes.push({Kind::Parameter, 999, 1.0f}));         // dropped
    ASSERT_TRUE(link.changes.push({Kind::Program, 99, 0.0f}));            // dropped
    const std::vector<float> byPanel = playedLive(&link, notes, frames);
    EXPECT_EQ(firstDifference(byPanel, byMidi), -1);
    EXPECT_NE(firstDifference(byPanel, playedLive(nullptr, notes, frames)), -1)
        << "the changes are heard";
    panel::PanelChange left;
    EXPECT_FALSE(link.changes.pop(left)) << "the queue is drained";
}

TEST(PanelPlayerTest, AProgramFromThePanelIsPublishedWithTheLights) {
    panel::PanelLink link;
    ASSERT_TRUE(link.changes.push({panel::PanelChange::Kind::Program, 3, 0.0f}));
    // An accented note lights the accent light (parameter 15) for 90 ms.
    playedLive(&link, {{0, {0x90, 36, 127}}}, 1920);
    EXPECT_EQ(link.program.load(), 3);
    EXPECT_EQ(link.values[15].load(), 1.0f);
}

} // namespace
