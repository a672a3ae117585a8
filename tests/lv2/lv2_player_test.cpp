// tarvex-jack's player driving the LV2 bundle through the tools' Instrument interface:
// the same periods sound as through the VST library, bit for bit, with a program change
// among them and nothing allocated on the way; and a new server rate, which an LV2
// plug-in cannot follow in place, silences the periods until the main thread has made it
// again, after which it plays as one made at that rate with the sound it had.
#include "support/AllocCounter.h"
#include "tools/common/Lv2Instrument.h"
#include "tools/common/Pattern.h"
#include "tools/common/VstInstrument.h"
#include "tools/jack/Player.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using namespace jackhost;

constexpr std::int32_t kPeriod = 64;

std::unique_ptr<tools::Instrument> openLv2(double rate) {
    return std::make_unique<tools::Lv2Instrument>(lv2host::Location{TARVEX_LV2_BUNDLE_PATH, ""},
                                                  "tarvex.lv2", rate, 4096);
}

std::unique_ptr<tools::Instrument> openVst() {
    return std::make_unique<tools::VstInstrument>(TARVEX_PLUGIN_PATH, 4096);
}

struct Message {
    std::int64_t frame;
    std::vector<std::uint8_t> bytes;
};

// A pattern's `set` lines resolved as tarvex-jack resolves them: by the instrument's own
// text entry, kept as the value it then holds.
LoopPattern loop(const std::string& text, tools::Instrument& instrument) {
    const auto resolve = [&](const std::string& param, const std::string& value,
                             const std::string& where) {
        const std::int32_t index = instrument.findParameter(param, where);
        const float before = instrument.heldValue(index);
        instrument.setParameterText(index, value);
        const ResolvedParam resolved{index, instrument.heldValue(index)};
        instrument.restoreHeldValue(index, before);
        return resolved;
    };
    return makeLoopPattern(tools::parsePattern("p", text), "p", TimeBase::PatternTempo, 0.0,
                           resolve);
}

struct Played {
    std::vector<float> left;
    long allocations = 0;
};

// `messages` fed period by period to a player of `instrument` (with the pattern, when
// there is one), from frame `from` to `to`; the allocations counted around each period.
void play(Player& player, const std::vector<Message>& messages, std::int64_t from, std::int64_t to,
          double rate, Played& out) {
    std::vector<float> left(kPeriod), right(kPeriod);
    for (std::int64_t start = from; start < to; start += kPeriod) {
        std::vector<RawMidi> raw;
        for (const Message& m : messages)
            if (m.frame >= start && m.frame < start + kPeriod)
                raw.push_back({std::int32_t(m.frame - start), m.bytes.data(), m.bytes.size()});
        testsupport::AllocationScope counting;
        player.process(raw.data(), raw.size(), kPeriod, rate, left.data(), right.data());
        out.allocations += counting.stop();
        EXPECT_EQ(std::memcmp(left.data(), right.data(), sizeof(float) * kPeriod), 0);
        out.left.insert(out.left.end(), left.begin(), left.end());
    }
}

long firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return long(i);
    return a.size() == b.size() ? -1 : long(std::min(a.size(), b.size()));
}

const char* const kPattern = "tempo 150\n"
                             "C2:A . G2:S C2 | D#2 F2:A - C2\n"
                             "set cutoff 20\nset decay 1200\nset wave Square\n"
                             "G1:S C2 C3:A . | Bb1 C2:A G1 C2:S\n";

// Through the player: the sequencer with its `set` lines, live notes, a program change in
// the middle of a sliding note (its voice reset included) and a sound slot recalled.
Played playedThrough(tools::Instrument& instrument, std::int64_t frames) {
    std::vector<LoopPattern> patterns;
    patterns.push_back(loop(kPattern, instrument));
    Sequencer sequencer(std::move(patterns), ClockSource::Internal, false);
    const std::uint8_t driven = std::uint8_t(instrument.findProgram("Driven"));
    const std::uint8_t rubber = std::uint8_t(instrument.findProgram("Rubber"));
    const std::vector<Message> messages{
        {20000, {0xC0, driven}}, {30000, {0x91, 40, 100}}, {40000, {0x81, 40, 0}},
        {52000, {0xC0, rubber}}, {60000, {0xC0, driven}},
    };
    PlayerSettings settings;
    settings.switchChannel = 15;
    Player player(instrument, settings, &sequencer);
    player.start(48000.0, kPeriod);
    Played out;
    play(player, messages, 0, frames, 48000.0, out);
    EXPECT_EQ(instrument.currentProgram(), driven);
    return out;
}

TEST(Lv2PlayerTest, TheBundleSoundsLikeTheVstLibraryAndAllocatesNothing) {
    const std::int64_t frames = 96000;
    const auto lv2 = openLv2(48000.0);
    const auto vst = openVst();
    const Played byLv2 = playedThrough(*lv2, frames);
    const Played byVst = playedThrough(*vst, frames);
    EXPECT_EQ(firstDifference(byLv2.left, byVst.left), -1);
    EXPECT_EQ(byLv2.allocations, 0);
    // Not silence that matches silence: the notes, the program and the `set` lines sound.
    float peak = 0.0f;
    for (const float s : byLv2.left)
        peak = std::max(peak, std::fabs(s));
    EXPECT_GT(peak, 0.1f);
}

// A state chunk with other values than the defaults (the VST library's: the formats
// share it).
std::vector<std::uint8_t> someState() {
    tools::VstInstrument vst(TARVEX_PLUGIN_PATH, 4096);
    vst.setParameterText("decay", "1500", "test");
    vst.setParameterText("env mod", "90", "test");
    vst.setParameterText("wave", "Square", "test");
    return vst.stateChunk();
}

TEST(Lv2PlayerTest, ANewRateWaitsForTheMainThreadThenPlaysAsAPlugInMadeForIt) {
    // A loaded state (whose values the host cannot see) and controllers moved before the
    // change must still hold after it.
    const std::vector<Message> before{{0, {0xB0, 74, 20}}, {64, {0xB0, 71, 120}}};
    const std::vector<Message> after{{1024, {0x90, 36, 127}}, {20000, {0x80, 36, 0}}};
    PlayerSettings settings;
    settings.controllers.param[74] = 1; // cutoff
    settings.controllers.param[71] = 2; // resonance

    const auto changed = openLv2(48000.0);
    changed->loadStateChunk(someState(), "test");
    Player player(*changed, settings, nullptr);
    player.start(48000.0, kPeriod);
    Played ignored;
    play(player, before, 0, 1024, 48000.0, ignored);
    EXPECT_EQ(player.rateToRestart(), 0.0);

    // The server now runs at 44.1 kHz: the periods are silent (even with a note in them)
    // until the main thread has restarted the instrument.
    Played waiting;
    play(player, {{0, {0x90, 40, 127}}}, 0, 640, 44100.0, waiting);
    EXPECT_EQ(player.rateToRestart(), 44100.0);
    EXPECT_EQ(waiting.left, std::vector<float>(640, 0.0f));
    changed->restart(44100.0);
    player.restarted(44100.0);
    EXPECT_EQ(player.rateToRestart(), 0.0);
    Played restarted;
    play(player, after, 0, 48000, 44100.0, restarted);
    EXPECT_EQ(restarted.allocations, 0);

    const auto fresh = openLv2(44100.0);
    fresh->loadStateChunk(someState(), "test");
    Player reference(*fresh, settings, nullptr);
    reference.start(44100.0, kPeriod);
    Played expected;
    play(reference, before, 0, 1024, 44100.0, ignored);
    play(reference, after, 0, 48000, 44100.0, expected);
    EXPECT_EQ(firstDifference(restarted.left, expected.left), -1);
}

} // namespace
