// The LV2 bundle, loaded through lilv as Linux hosts load it, against the VST library
// loaded through our own host: the same score, settings and blocks give the same bits.
#include "Lv2TestKit.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

using namespace lv2test;

namespace {

// One bar with accents, slides, ties and rests, played twice.
const char* const kSlideScore = R"(tempo 132
steps 16
C2 C2:A C3:S C2 | D#2:AS F2 - C2:A | . G2:S G1 C2:AS | C2 . Bb1:A C2:S
C2 C2:A C3:S C2 | D#2:AS F2 - C2:A | . G2:S G1 C2:AS | C2 . Bb1:A C2:S
)";

void expectSameBits(const Audio& vst, const Audio& lv2, double silenceBelow = 1e-3) {
    // A render that stayed silent would match whatever the binding did.
    ASSERT_GT(peak(vst), silenceBelow);
    EXPECT_EQ(firstDifference(vst, lv2), "");
    EXPECT_EQ(maxDifference(vst, lv2), 0.0);
}

} // namespace

// Every factory program: the VST program change against the LV2 preset applied by lilv.
TEST(Lv2MatchesVst, EveryFactoryProgramOnTheDemo) {
    const Score score = demoScore();
    auto probe = startedLv2();
    const auto presets = probe->presets();
    ASSERT_EQ(presets.size(), 7u);
    for (std::int32_t program = 0; program < 7; ++program) {
        auto vst = startedVst();
        vst.setProgram(program);
        const std::string name = vst.programName();
        SCOPED_TRACE(name);
        auto lv2 = startedLv2();
        lv2->applyPreset(name);
        expectSameBits(renderVst(vst, score, 512), renderLv2(*lv2, score, 512));
    }
}

// Programs changed while notes and tails ring: the preset applied by lilv, as hosts apply
// presets, is the VST program change, the voice reset included, so the notes after it
// start from the same engine state.
TEST(Lv2MatchesVst, ProgramChangesWhileTailsRing) {
    const Score score = patternScore("tempo 100\nsteps 16\n"
                                     "C2 - - . | G1:A . . . | C3:S D#2 - . | . . . .\n"
                                     "F1:A - . . | C2:S C3:AS . . | Bb1 - - - | . . . .\n");
    auto names = startedVst();
    std::vector<ProgramChange> changes;
    const std::int64_t frames[] = {9000, 30000, 62000, 110000, 165000};
    const std::int32_t programs[] = {1, 3, 5, 3, 0};
    for (std::size_t i = 0; i < std::size(frames); ++i) {
        names.setProgram(programs[i]);
        changes.push_back({frames[i], programs[i], names.programName()});
    }
    for (std::int32_t block : {64, 512}) {
        SCOPED_TRACE(block);
        auto vst = startedVst();
        auto lv2 = startedLv2();
        const Audio vstAudio = renderVst(vst, score, block, {}, changes);
        // Each change comes while the voice sounds, where a change of values alone
        // would not cut it.
        for (const ProgramChange& c : changes) {
            const auto end = vstAudio.left.begin() + c.frame;
            const auto loudest = std::max_element(
                end - 600, end, [](float a, float b) { return std::fabs(a) < std::fabs(b); });
            ASSERT_GT(std::fabs(*loudest), 1e-3) << c.name;
        }
        expectSameBits(vstAudio, renderLv2(*lv2, score, block, {}, changes));
    }
}

TEST(Lv2MatchesVst, BlockSizesFromOneFrameToTheLargest) {
    const Score score = patternScore(kSlideScore);
    for (std::int32_t block : {1, 17, 64, 333, 4096}) {
        SCOPED_TRACE(block);
        auto vst = startedVst();
        vst.setProgram(3); // Driven: the drive stage in the path
        auto lv2 = startedLv2();
        lv2->applyPreset("Driven");
        expectSameBits(renderVst(vst, score, block), renderLv2(*lv2, score, block));
    }
}

TEST(Lv2MatchesVst, OtherSampleRates) {
    for (double rate : {48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        const Score score = patternScore(kSlideScore, rate, 1.0);
        auto vst = startedVst(rate);
        auto lv2 = startedLv2(rate);
        expectSameBits(renderVst(vst, score, 256), renderLv2(*lv2, score, 256));
    }
}

// Port values are plain values: a port set to each value of a program gives the bits
// of the program itself, also when set by hand instead of through the preset.
TEST(Lv2MatchesVst, PortsSetByHandToAProgramsValues) {
    const Score score = patternScore(kSlideScore);
    auto vst = startedVst();
    vst.setProgram(5); // Higher State: Clip drive, cutoff range, a long decay
    auto lv2 = startedLv2();
    const char* const ids[] = {"volume",   "cutoff",    "reso",  "envmod",  "decay",
                               "accent",   "tune",      "wave",  "drive",   "drivetype",
                               "cutrange", "bassboost", "slide", "accsweep"};
    const float higherState[] = {0, 56, 93, 93, 650, 90, 0, 0, 65, 3, 15, 20, 110, 75};
    for (std::size_t i = 0; i < std::size(ids); ++i)
        lv2->setControl(ids[i], higherState[i]);
    expectSameBits(renderVst(vst, score, 512), renderLv2(*lv2, score, 512));
}

// A host transport that goes from playing to stopped releases the held note under
// both formats at the same block.
TEST(Lv2MatchesVst, TransportStopReleasesTheNote) {
    // One long held note; the stop comes while it sounds.
    const Score score = patternScore("tempo 60\nsteps 4\nC2 - - - | . . . .\n");
    Transport stop{true, 30000};
    auto vst = startedVst();
    auto lv2 = startedLv2();
    const Audio vstAudio = renderVst(vst, score, 500, stop);
    expectSameBits(vstAudio, renderLv2(*lv2, score, 500, stop));

    // And the stop is heard: without it the note still sounds later on.
    auto held = startedVst();
    const Audio heldAudio = renderVst(held, score, 500);
    ASSERT_EQ(heldAudio.left.size(), vstAudio.left.size());
    const std::size_t later = 60000;
    EXPECT_NE(vstAudio.left[later], heldAudio.left[later]);
}
