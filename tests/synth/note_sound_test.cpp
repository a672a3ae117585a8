// Note timing and note decisions heard in the rendered audio: a note starts on its
// sample, a slide keeps the envelopes running, and a fresh note or a slide cancel
// restarts them.
#include "BlockScript.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

// A namespace of its own: the test program is compiled as one unit, and these keys
// (B a fifth above A) and this block differ from those of the tests beside it.
namespace note_sound_test {

using synthtest::noteOffAt;
using synthtest::noteOnAt;
using Events = std::vector<mpc::EventRecord>;

constexpr int kFrames = 512;
constexpr int A = 45, B = 52;

// Left channel of consecutive blocks, the first with events, the others empty; checks on
// the way that both channels carry the same voice.
std::vector<float> renderBlocks(synthtest::SynthRig& rig, const Events& first, int blocks) {
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b) {
        rig.run(b == 0 ? first : Events{}, kFrames);
        for (int i = 0; i < kFrames; ++i)
            EXPECT_EQ(rig.left[i], rig.right[i]);
        out.insert(out.end(), rig.left.begin(), rig.left.begin() + kFrames);
    }
    return out;
}

class NoteOffset : public testing::TestWithParam<int> {};

// The same note started k samples later is the same sound k samples later, and silence
// before it: nothing is quantised to the block or to a render stretch.
TEST_P(NoteOffset, NoteSoundsFromItsSample) {
    const int offset = GetParam();
    synthtest::SynthRig reference, rig;
    const std::vector<float> ref = renderBlocks(reference, {noteOnAt(0, A)}, 3);
    const std::vector<float> out = renderBlocks(rig, {noteOnAt(offset, A)}, 3);
    const int start = std::max(offset, 0);

    for (int i = 0; i < start; ++i)
        ASSERT_EQ(out[i], 0.0f) << "sample " << i;
    float peak = 0.0f;
    for (int i = start; i < static_cast<int>(out.size()); ++i) {
        ASSERT_NEAR(out[i], ref[i - start], 1e-6f) << "sample " << i;
        peak = std::max(peak, std::fabs(out[i]));
    }
    EXPECT_GT(peak, 0.01f);
}

// A negative offset acts at the block start; one at the block end acts after the whole
// block (the next block then starts with the note).
INSTANTIATE_TEST_SUITE_P(Offsets, NoteOffset, testing::Values(-5, 0, 1, 100, 333, 511, 512));

struct SecondNote {
    std::string name;
    Events block; // the block after a soft A struck at the start of the previous one
    bool fresh;
};

void PrintTo(const SecondNote& c, std::ostream* os) {
    *os << c.name;
}

class SlideOrStrike : public testing::TestWithParam<SecondNote> {};

TEST_P(SlideOrStrike, SlideGlidesWithEnvelopesRunningStrikeRestarts) {
    const SecondNote& c = GetParam();
    synthtest::SynthRig rig;
    const tarvex::SynthEngine& e = rig.synth->engine;
    rig.run({noteOnAt(0, A)}, kFrames);
    const double filterEnvBefore = e.envelopes.filterEnv;

    rig.run(c.block, kFrames);

    ASSERT_TRUE(e.voice.gate);
    if (c.fresh) {
        // Struck at sample 100: the envelopes count from there, the pitch jumped.
        EXPECT_EQ(e.envelopes.ampEnvSamples, kFrames - 100);
        EXPECT_EQ(e.osc.pitch, B);
        EXPECT_GT(e.envelopes.filterEnv, filterEnvBefore);
    } else {
        // The envelopes kept running from A's start through both blocks, while the
        // pitch is on its way from A to B.
        EXPECT_EQ(e.envelopes.ampEnvSamples, 2 * kFrames);
        EXPECT_LT(e.envelopes.filterEnv, filterEnvBefore);
        EXPECT_GT(e.osc.pitch, A + 0.5);
        EXPECT_LT(e.osc.pitch, B - 0.5);
        EXPECT_EQ(e.osc.targetPitch, B);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Overlaps, SlideOrStrike,
    testing::Values(SecondNote{"Legato", {noteOnAt(100, B)}, false},
                    SecondNote{"ReleaseAtSameOffset", {noteOnAt(100, B), noteOffAt(100, A)}, true},
                    SecondNote{"ReleaseThreeMsLater", {noteOnAt(100, B), noteOffAt(232, A)}, true},
                    SecondNote{"ReleaseTenMsLater", {noteOnAt(100, B), noteOffAt(541, A)}, false}),
    [](const auto& info) { return info.param.name; });

struct LateRelease {
    int delaySamples; // from B's note-on to A's release, which falls in the next block
    bool cancels;
};

void PrintTo(const LateRelease& c, std::ostream* os) {
    *os << "release " << c.delaySamples << " samples after";
}

class ReleaseInLaterBlock : public testing::TestWithParam<LateRelease> {};

// The look-ahead cannot see into the next block; the slide cancel catches the overlap
// there and strikes B with its own accent, counted once.
TEST_P(ReleaseInLaterBlock, CancelsSlideWithinWindowOnly) {
    const LateRelease& c = GetParam();
    synthtest::SynthRig rig;
    const tarvex::SynthEngine& e = rig.synth->engine;
    constexpr int kNoteAt = 400;
    rig.run({noteOnAt(0, A)}, kFrames);
    rig.run({noteOnAt(kNoteAt, B, 127)}, kFrames);
    const int accentsAfterSlide = e.voice.accentCount;
    const int slidesAfterSlide = e.voice.slideCount;
    ASSERT_TRUE(e.voice.sliding);

    const int releaseAt = kNoteAt + c.delaySamples - kFrames;
    rig.run({noteOffAt(releaseAt, A)}, kFrames);

    EXPECT_EQ(e.voice.accentCount, accentsAfterSlide);
    EXPECT_EQ(e.voice.slideCount, slidesAfterSlide);
    ASSERT_EQ(e.voice.notes.noteCount, 1);
    EXPECT_EQ(e.voice.notes.noteStack[0], B);
    EXPECT_TRUE(e.voice.gate);
    EXPECT_TRUE(e.voice.accented);
    if (c.cancels) {
        EXPECT_FALSE(e.voice.sliding);
        EXPECT_EQ(e.envelopes.ampEnvSamples, kFrames - releaseAt);
        EXPECT_EQ(e.osc.pitch, B);
    } else {
        EXPECT_TRUE(e.voice.sliding);
        EXPECT_EQ(e.envelopes.ampEnvSamples, 3 * kFrames);
    }
}

// 3 ms and 5 ms are inside the 220-sample window at 44100 Hz, 10 ms is not.
INSTANTIATE_TEST_SUITE_P(Delays, ReleaseInLaterBlock,
                         testing::Values(LateRelease{132, true}, LateRelease{220, true},
                                         LateRelease{221, false}, LateRelease{441, false}));

// Glide back is read from its parameter at the next block.
TEST(GlideBackParameter, ReleasingNewestKeyGlidesBackOnlyWhenOn) {
    for (const bool glideBack : {false, true}) {
        SCOPED_TRACE(glideBack ? "glide back on" : "glide back off");
        synthtest::SynthRig rig;
        const tarvex::SynthEngine& e = rig.synth->engine;
        rig.synth->setParameterNormalized(tarvex::kParamGlideBack, glideBack ? 1.0f : 0.0f);
        rig.run({noteOnAt(0, A)}, kFrames);
        rig.run({noteOnAt(0, B)}, kFrames);
        const int heldFor = e.envelopes.ampEnvSamples;

        rig.run({noteOffAt(0, B)}, kFrames);

        EXPECT_EQ(e.voice.gate, glideBack);
        EXPECT_EQ(e.voice.notes.noteCount, glideBack ? 1 : 0);
        if (glideBack) {
            EXPECT_EQ(e.osc.targetPitch, A);
            EXPECT_LT(e.osc.pitch, B - 0.5); // on its way back
            EXPECT_EQ(e.envelopes.ampEnvSamples, heldFor + kFrames);
        }
    }
}

} // namespace note_sound_test
