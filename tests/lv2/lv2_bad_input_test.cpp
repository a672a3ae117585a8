// What a careless or hostile LV2 host can hand the plug-in: atoms it does not know,
// malformed sequences, control values outside the range or not finite, unconnected
// ports and runs of no frames. Nothing crashes and nothing non-finite comes out.
#include "Lv2TestKit.h"
#include "ReleasedPorts.h"
#include "support/NonFinite.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/midi/midi.h>
#include <lv2/time/time.h>

using namespace lv2test;

namespace {

const char* const kScore = "tempo 140\nsteps 16\nC2:A C2 C3:S D#2 | F2:AS G2 . C2:A\n";

// A render of the score with a hook run before each block.
template <typename Hook>
Audio renderWithHook(lv2host::Lv2Plugin& lv2, const Score& score, std::int32_t blockFrames,
                     Hook hook) {
    Audio audio;
    tools::BlockPlanner planner(score, blockFrames, 1024);
    tools::Block block;
    int n = 0;
    while (planner.next(block)) {
        hook(lv2, n++);
        for (std::size_t i = block.midiBegin; i < block.midiEnd; ++i) {
            const tools::FrameMidi& m = score.midi[i];
            const std::uint8_t bytes[3] = {m.status, m.data1, m.data2};
            EXPECT_TRUE(lv2.addMidi(m.frame - block.start, bytes));
        }
        lv2.run(static_cast<std::uint32_t>(block.frames));
        audio.left.insert(audio.left.end(), lv2.output(0).begin(),
                          lv2.output(0).begin() + block.frames);
        audio.right.insert(audio.right.end(), lv2.output(1).begin(),
                           lv2.output(1).begin() + block.frames);
    }
    return audio;
}

Audio plainRender(const Score& score, std::int32_t blockFrames = 256) {
    auto lv2 = startedLv2();
    return renderWithHook(*lv2, score, blockFrames, [](lv2host::Lv2Plugin&, int) {});
}

} // namespace

// Atoms of other types, objects that are not positions and MIDI messages of no or too
// many bytes are passed over: the sound is the same bits as without them.
TEST(Lv2BadInput, UnknownAtomsAreIgnored) {
    const Score score = patternScore(kScore);
    const Audio clean = plainRender(score);
    auto lv2 = startedLv2();
    const Audio noisy = renderWithHook(*lv2, score, 256, [](lv2host::Lv2Plugin& p, int) {
        const std::uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        const std::uint8_t sysex[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
        EXPECT_TRUE(p.addAtom(0, "urn:example:unknown", junk));
        EXPECT_TRUE(p.addAtom(0, LV2_ATOM__Float, {junk, 4}));
        EXPECT_TRUE(p.addAtom(0, LV2_ATOM__Object, {junk, 8})); // an object of no known type
        EXPECT_TRUE(p.addAtom(0, LV2_ATOM__Object, {junk, 3})); // too short for an object
        EXPECT_TRUE(p.addMidi(0, {junk, 0}));
        EXPECT_TRUE(p.addMidi(0, sysex));
    });
    ASSERT_GT(peak(clean), 1e-3);
    EXPECT_EQ(firstDifference(clean, noisy), "");
}

// Control values outside the range act as the nearest end, non-finite ones never
// reach the sound: a NaN is ignored and the infinities act as the ends.
TEST(Lv2BadInput, ControlValuesOutOfRangeOrNotFinite) {
    const Score score = patternScore(kScore);
    using testsupport::kInf;
    using testsupport::kNaN;
    struct Case {
        const char* id;
        float bad;
        float sameAs; // NaN: the same as leaving the default
    };
    const Case cases[] = {
        {"cutoff", 1e9f, 100.0f}, {"cutoff", -5.0f, 0.0f},     {"decay", kInf, 2500.0f},
        {"decay", -kInf, 100.0f}, {"wave", 9.0f, 1.0f},        {"volume", kNaN, kNaN},
        {"reso", kNaN, kNaN},     {"accthresh", -1e30f, 1.0f}, {"slide", -kInf, 10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " = " + std::to_string(c.bad));
        auto bad = startedLv2();
        bad->setControl(c.id, c.bad);
        const Audio badAudio = renderWithHook(*bad, score, 256, [](lv2host::Lv2Plugin&, int) {});
        ASSERT_TRUE(allFinite(badAudio));
        auto good = startedLv2();
        if (!std::isnan(c.sameAs)) good->setControl(c.id, c.sameAs);
        EXPECT_EQ(firstDifference(badAudio, plainRender(score)).empty(), std::isnan(c.sameAs));
        EXPECT_EQ(firstDifference(
                      badAudio, renderWithHook(*good, score, 256, [](lv2host::Lv2Plugin&, int) {})),
                  "");
    }
}

// Ports the host leaves unconnected (null) are skipped: no audio written there, the
// other channel still carries the voice, a null MIDI input is silence.
TEST(Lv2BadInput, NullPortBuffers) {
    const Score score = patternScore(kScore);
    const Audio clean = plainRender(score);
    {
        auto lv2 = startedLv2();
        lv2->connectRaw(tarvexlv2::kPortAudioLeft, nullptr);
        lv2->connectRaw(tarvexlv2::kFirstControlPort, nullptr);           // volume
        lv2->connectRaw(releasedports::kFirstOutputControlPort, nullptr); // accent light
        const Audio out = renderWithHook(*lv2, score, 256, [](lv2host::Lv2Plugin&, int) {});
        ASSERT_TRUE(allFinite(out));
        // The right channel alone carries the same voice.
        EXPECT_EQ(out.right, clean.left);
    }
    {
        auto lv2 = startedLv2();
        lv2->connectRaw(tarvexlv2::kPortAudioLeft, nullptr);
        lv2->connectRaw(tarvexlv2::kPortAudioRight, nullptr);
        lv2->connectRaw(tarvexlv2::kPortMidiIn, nullptr);
        for (int i = 0; i < 50; ++i)
            lv2->run(512); // nowhere to write, nothing to read: no crash
        lv2->connectRaw(tarvexlv2::kPortAudioRight, nullptr);
    }
}

// A run of no frames renders nothing and changes nothing; its events wait for the next
// run and start on its first frame.
TEST(Lv2BadInput, ZeroLengthRuns) {
    const Score score = patternScore(kScore);
    const Audio clean = plainRender(score);
    auto lv2 = startedLv2();
    const Audio withEmptyRuns = renderWithHook(*lv2, score, 256, [](lv2host::Lv2Plugin& p, int) {
        p.run(0);
        p.run(0);
    });
    EXPECT_EQ(firstDifference(clean, withEmptyRuns), "");

    // A note sent with a run of no frames sounds from the next run's first frame.
    auto early = startedLv2();
    auto onTime = startedLv2();
    const std::uint8_t note[3] = {0x90, 36, 100};
    early->run(128);
    onTime->run(128);
    early->addMidi(0, note);
    early->run(0);
    onTime->addMidi(0, note);
    early->run(512);
    onTime->run(512);
    EXPECT_GT(std::fabs(onTime->output(0)[400]), 1e-4f);
    EXPECT_TRUE(std::equal(early->output(0).begin(), early->output(0).begin() + 512,
                           onTime->output(0).begin()));
}

// Sequences whose inner sizes lie: every size the host wrote is checked against the
// sequence's own length, so none of these reads outside it (ASan watches in the
// sanitizer build) and the sound stays finite.
TEST(Lv2BadInput, MalformedSequences) {
    auto lv2 = startedLv2();
    // Room for the sequence and a margin, so that an overread hits poisoned memory
    // only in the sanitizer build and the plain build still sees garbage, not a fault.
    std::vector<std::uint64_t> storage(1024);
    auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(storage.data());
    lv2->connectRaw(tarvexlv2::kPortMidiIn, storage.data());
    const LV2_URID midi = lv2->urids().map(LV2_MIDI__MidiEvent);
    const LV2_URID object = lv2->urids().map(LV2_ATOM__Object);
    const LV2_URID position = lv2->urids().map(LV2_TIME__Position);
    const LV2_URID sequenceType = lv2->urids().map(LV2_ATOM__Sequence);
    std::uint32_t seed = 99;
    const auto random = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 2000; ++round) {
        std::fill(storage.begin(), storage.end(), 0);
        const std::uint32_t bodyBytes = 8 + random() % 240;
        sequence->atom.type = sequenceType;
        sequence->atom.size = bodyBytes;
        auto* bytes = reinterpret_cast<std::uint8_t*>(&sequence->body);
        for (std::uint32_t i = 8; i < bodyBytes; ++i)
            bytes[i] = static_cast<std::uint8_t>(random());
        // Plant plausible headers so the reader gets past the first event.
        if (bodyBytes >= 8 + 24) {
            auto* event = reinterpret_cast<LV2_Atom_Event*>(bytes + 8);
            event->time.frames = random() % 300;
            event->body.type = (round % 3 == 0) ? midi : object;
            event->body.size = random() % 64;
            if (event->body.type == object && bodyBytes >= 8 + 32)
                reinterpret_cast<LV2_Atom_Object_Body*>(event + 1)->otype = position;
        }
        lv2->run(256);
        for (std::uint32_t ch = 0; ch < 2; ++ch) {
            for (std::uint32_t i = 0; i < 256; ++i)
                ASSERT_TRUE(std::isfinite(lv2->output(ch)[i])) << round;
        }
    }
}
