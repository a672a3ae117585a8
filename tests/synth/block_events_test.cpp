// Block processing seen through the voice's note state: event order within a sample,
// the look-ahead that turns short overlaps into fresh notes, controllers, and transport.
#include "BlockScript.h"
#include "support/Keys.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using synthtest::controllerAt;
using synthtest::noteOffAt;
using synthtest::noteOnAt;
using Events = std::vector<mpc::EventRecord>;
using Held = std::vector<std::pair<int, int>>;

using testsupport::keys::A;
using testsupport::keys::B;
using testsupport::keys::C;

// Builds an event with any status byte, for the messages the helpers in BlockScript.h do not
// cover.
mpc::EventRecord rawAt(int offset, int status, int data1, int data2) {
    return {offset, static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(data1),
            static_cast<std::uint8_t>(data2)};
}

Events repeated(const mpc::EventRecord& ev, int count) {
    return Events(count, ev);
}

// Appends the parts in the order given, so the events keep the sorted order the rig expects.
Events concat(std::initializer_list<Events> parts) {
    Events out;
    for (const Events& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// One scripted block: held lists the notes expected afterwards, oldest first, as (note, holds);
// gate is checked only when set; frames is the block length.
struct BlockCase {
    std::string name;
    Events earlier; // played in a block before, to leave keys held
    Events block;
    Held held;
    int slides; // slideCount increase during the block
    std::optional<bool> gate = std::nullopt;
    int frames = 1024;
};

// At 44100 Hz the retrigger window is 220 samples: a release at note position + 220 is
// still inside it.
std::vector<BlockCase> blockCases() {
    // Keys 60 to 75 are all pressed at 0 and all released at 150, 50 samples after B's note-on at
    // 100, so every release falls inside the window and B is struck fresh.
    Events sixteenKeys, sixteenReleases;
    for (int n = 60; n < 76; ++n) {
        sixteenKeys.push_back(noteOnAt(0, n));
        sixteenReleases.push_back(noteOffAt(150, n));
    }
    // Worked through the window: with B at 100, a release of A at 320 is 100 + 220 and still
    // inside, so B strikes fresh with no slide; at 321 it is one sample out and B slides onto A. A
    // slides value of 1 means the new note slid onto a still-held key.
    return {
        {"ReleaseThreeMsAfterNewNoteStrikesFresh",
         {noteOnAt(0, A)},
         {noteOnAt(100, B), noteOffAt(232, A)},
         {{B, 1}},
         0},
        {"ReleaseAtWindowEdgeStrikesFresh",
         {noteOnAt(0, A)},
         {noteOnAt(100, B), noteOffAt(320, A)},
         {{B, 1}},
         0},
        {"ReleaseJustOutsideWindowSlides",
         {noteOnAt(0, A)},
         {noteOnAt(100, B), noteOffAt(321, A)},
         {{B, 1}},
         1},
        {"ReleaseOfUnheldKeyDoesNotCount",
         {noteOnAt(0, A)},
         {noteOnAt(100, B), noteOffAt(110, C)},
         {{A, 1}, {B, 1}},
         1,
         true},
        {"OneOfTwoHeldKeysReleasedSlides",
         {noteOnAt(0, A), noteOnAt(0, C)},
         {noteOnAt(100, B), noteOffAt(110, A)},
         {{C, 1}, {B, 1}},
         1,
         true},
        {"BothHeldKeysReleasedStrikesFresh",
         {noteOnAt(0, A), noteOnAt(0, C)},
         {noteOnAt(100, B), noteOffAt(110, A), noteOffAt(120, C)},
         {{B, 1}},
         0},
        {"SixteenHeldKeysReleasedStrikesFresh",
         sixteenKeys,
         concat({{noteOnAt(100, B)}, sixteenReleases}),
         {{B, 1}},
         0},
        {"KeyPressedTwiceNeedsBothReleases",
         {noteOnAt(0, A), noteOnAt(0, A)},
         {noteOnAt(100, B), noteOffAt(110, A)},
         {{A, 1}, {B, 1}},
         1,
         true},
        {"KeyPressedTwiceBothReleasedStrikesFresh",
         {noteOnAt(0, A), noteOnAt(0, A)},
         {noteOnAt(100, B), noteOffAt(110, A), noteOffAt(120, A)},
         {{B, 1}},
         0},
        // A release carried out at its own position must not be carried out again by the
        // look-ahead of a note-on listed before it at the same position.
        {"SameGroupReleaseIsNotCountedTwice",
         {noteOnAt(0, A), noteOnAt(0, A)},
         {noteOnAt(100, B), noteOffAt(100, A)},
         {{A, 1}, {B, 1}},
         1,
         true},
        {"SameGroupReleaseListedFirst",
         {noteOnAt(0, A), noteOnAt(0, A)},
         {noteOffAt(100, A), noteOnAt(100, B)},
         {{A, 1}, {B, 1}},
         1,
         true},
        // A release the look-ahead carried out early is skipped at its own position.
        {"EarlyReleaseIsNotRepeatedLater",
         {noteOnAt(0, A)},
         {noteOnAt(100, B), noteOnAt(100, A), noteOffAt(150, A)},
         {{B, 1}, {A, 1}},
         1,
         true},
        {"NoteOffAfterNoteOnAtSameOffset",
         {noteOnAt(0, A)},
         {noteOnAt(50, B), noteOffAt(50, A)},
         {{B, 1}},
         0},
        {"TwoNoteOnsAtSameOffsetInListOrder",
         {},
         {noteOnAt(50, A), noteOnAt(50, B)},
         {{A, 1}, {B, 1}},
         1,
         true},
        {"SameKeyAgainIsNotLookedAhead",
         {noteOnAt(0, A)},
         {noteOnAt(10, A), noteOffAt(20, A)},
         {{A, 1}},
         0},
        {"VelocityZeroNoteOnReleases", {noteOnAt(0, A)}, {noteOnAt(10, A, 0)}, {}, 0, false},
        {"NoteOffOnAnyChannelReleases", {noteOnAt(0, A)}, {noteOffAt(10, A, 9)}, {}, 0, false},
        {"AllSoundOffOnChannel4",
         {noteOnAt(0, A), noteOnAt(0, B)},
         {controllerAt(10, 120, 0, 3)},
         {},
         0,
         false},
        {"AllNotesOffOnChannel16", {noteOnAt(0, A)}, {controllerAt(10, 123, 0, 15)}, {}, 0, false},
        {"SustainPedalIgnored", {noteOnAt(0, A)}, {controllerAt(10, 64, 127)}, {{A, 1}}, 0, true},
        {"OtherMessagesIgnored",
         {noteOnAt(0, A)},
         {rawAt(5, 0xE0, 0, 64), rawAt(6, 0xD0, 100, 0), rawAt(7, 0xC0, 3, 0), rawAt(8, 0xA0, A, 0),
          controllerAt(9, 121), rawAt(10, 0xF8, 0, 0)},
         {{A, 1}},
         0,
         true},
        {"AllNotesOffThenNoteAtSameOffsetStrikesFresh",
         {noteOnAt(0, A)},
         {noteOnAt(40, B), controllerAt(40, 123)},
         {{B, 1}},
         0},
        {"NegativeOffsetActsAtBlockStart", {}, {noteOnAt(-5, A)}, {{A, 1}}, 0},
        {"OffsetAtBlockEndIsStillDispatched", {}, {noteOnAt(256, A)}, {{A, 1}}, 0, {}, 256},
        // Offsets beyond the block act at its end, and the look-ahead sees them there.
        {"LateReleaseClampedIntoWindow",
         {noteOnAt(0, A)},
         {noteOnAt(100, B), noteOffAt(5000, A)},
         {{B, 1}},
         0,
         {},
         128},
    };
}

// Lets gtest print a failing case by its name instead of a dump of its bytes.
void PrintTo(const BlockCase& c, std::ostream* os) {
    *os << c.name;
}

class BlockEvents : public testing::TestWithParam<BlockCase> {};

TEST_P(BlockEvents, ScriptLeavesExpectedState) {
    const BlockCase& c = GetParam();
    synthtest::SynthRig rig;
    const tarvex::SynthEngine& e = rig.synth->engine;
    // The earlier block runs 512 frames and may itself slide, so slides are measured as the change
    // during the scripted block only.
    if (!c.earlier.empty()) rig.run(c.earlier, 512);
    const int slidesBefore = e.voice.slideCount;

    rig.run(c.block, c.frames);

    EXPECT_EQ(synthtest::heldNotes(e), c.held);
    EXPECT_EQ(e.voice.slideCount - slidesBefore, c.slides);
    // Only cases that set gate check it; the cases leaving no held notes expect it off.
    if (c.gate) {
        EXPECT_EQ(e.voice.gate, *c.gate);
    }
}

// The case name becomes the test name, so each must consist only of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Scripts, BlockEvents, testing::ValuesIn(blockCases()),
                         [](const auto& info) { return info.param.name; });

struct CrowdCase {
    int filler; // ignored events listed before the note pair
    int slides;
};

class CrowdedBlock : public testing::TestWithParam<CrowdCase> {};

// Only the first 256 events of a block are looked ahead from and into; later ones are
// still dispatched in order.
TEST_P(CrowdedBlock, LookAheadCoversFirst256Events) {
    const CrowdCase& c = GetParam();
    synthtest::SynthRig rig;
    const tarvex::SynthEngine& e = rig.synth->engine;
    rig.run({noteOnAt(0, A)}, 512);
    const int slidesBefore = e.voice.slideCount;

    // The filler goes first, so the note-on of B is event number filler + 1 and the release of A
    // is filler + 2.
    rig.run(
        concat({repeated(controllerAt(0, 1, 64), c.filler), {noteOnAt(100, B), noteOffAt(110, A)}}),
        512);

    EXPECT_EQ(e.voice.slideCount - slidesBefore, c.slides);
    EXPECT_EQ(synthtest::heldNotes(e), (Held{{B, 1}}));
}

// Filler 254 puts B and the release at events 255 and 256, inside the first 256, so the release is
// carried out early and B strikes fresh; with 255 the release is event 257 and B slides; 256 and
// 298 push B itself out. The release is still dispatched each time, so only B stays held.
INSTANTIATE_TEST_SUITE_P(Filler, CrowdedBlock,
                         testing::Values(CrowdCase{254, 0}, CrowdCase{255, 1}, CrowdCase{256, 1},
                                         CrowdCase{298, 1}));

class ManyReleases : public testing::TestWithParam<int> {};

// The look-ahead collects at most 32 releases; a key owing more slides instead.
TEST_P(ManyReleases, AtMost32ReleasesAreCarriedOutEarly) {
    const int presses = GetParam();
    synthtest::SynthRig rig;
    const tarvex::SynthEngine& e = rig.synth->engine;
    // Pressing the same key presses times leaves one entry with that many holds, as the assertion
    // checks.
    rig.run(repeated(noteOnAt(0, A), presses), 512);
    ASSERT_EQ(synthtest::heldNotes(e), (Held{{A, presses}}));
    const int slidesBefore = e.voice.slideCount;

    rig.run(concat({{noteOnAt(10, B)}, repeated(noteOffAt(11, A), presses)}), 512);

    // All releases sit one sample after B, inside the window: up to 32 they are all carried out
    // early and B strikes fresh; with 33 or 40 at least one is left, A is still held when B
    // arrives and B slides. Every release is dispatched afterwards, so only B stays held.
    EXPECT_EQ(e.voice.slideCount - slidesBefore, presses <= 32 ? 0 : 1);
    EXPECT_EQ(synthtest::heldNotes(e), (Held{{B, 1}}));
}

INSTANTIATE_TEST_SUITE_P(Presses, ManyReleases, testing::Values(31, 32, 33, 40));

// The time-info and playing flags of two blocks, and whether the first note should be let go
// before the second.
struct TransportCase {
    std::string name;
    bool firstHasTime, firstPlaying;
    bool secondHasTime, secondPlaying;
    bool released;
};

void PrintTo(const TransportCase& c, std::ostream* os) {
    *os << c.name;
}

class TransportStop : public testing::TestWithParam<TransportCase> {};

// A stopping transport releases the voice before the block's own events, so the next
// note is struck afresh.
TEST_P(TransportStop, ReleasesOnlyOnPlayingToStopped) {
    const TransportCase& c = GetParam();
    synthtest::SynthRig rig;
    const tarvex::SynthEngine& e = rig.synth->engine;
    Events first{noteOnAt(0, A)};
    // The context is built by the rig and then edited, since run ties time info to playing and
    // cannot report time info with the transport stopped.
    mpc::ProcessContext ctx = rig.context(first, 512);
    ctx.hasTimeInfo = c.firstHasTime;
    ctx.transportPlaying = c.firstPlaying;
    rig.synth->processBlock(ctx);
    const int slidesBefore = e.voice.slideCount;

    Events second{noteOnAt(10, B)};
    // Rebuilt for the second block's events, so the first block's flags do not carry over.
    ctx = rig.context(second, 512);
    ctx.hasTimeInfo = c.secondHasTime;
    ctx.transportPlaying = c.secondPlaying;
    rig.synth->processBlock(ctx);

    // Released means A was let go at the start of the block, so B is struck fresh with no slide;
    // otherwise B slides onto the held A.
    const Held expected = c.released ? Held{{B, 1}} : Held{{A, 1}, {B, 1}};
    EXPECT_EQ(synthtest::heldNotes(e), expected);
    EXPECT_EQ(e.voice.slideCount - slidesBefore, c.released ? 0 : 1);
}

// Losing time info after playing counts as a stop; a transport that never reported playing never
// releases.
INSTANTIATE_TEST_SUITE_P(
    Flags, TransportStop,
    testing::Values(TransportCase{"PlayingThenStopped", true, true, true, false, true},
                    TransportCase{"PlayingThenNoTimeInfo", true, true, false, false, true},
                    TransportCase{"NeverReported", false, false, false, false, false},
                    TransportCase{"StoppedThenStopped", true, false, true, false, false},
                    TransportCase{"KeepsPlaying", true, true, true, true, false},
                    TransportCase{"StartsPlaying", true, false, true, true, false}),
    [](const auto& info) { return info.param.name; });

TEST(TransportStop, ReleasesOnceNotEveryStoppedBlock) {
    synthtest::SynthRig rig;
    const tarvex::SynthEngine& e = rig.synth->engine;
    // Playing sets both time info and transport playing, so the next stopped block is the change
    // from playing to stopped.
    rig.run({noteOnAt(0, A)}, 512, true);
    rig.run({}, 512, false);
    // The stop released A even though the block had no events.
    EXPECT_EQ(e.voice.notes.noteCount, 0);
    EXPECT_FALSE(e.voice.gate);

    rig.run({noteOnAt(0, B)}, 512, false);
    rig.run({noteOnAt(0, C)}, 512, false);
    // Later stopped blocks release nothing more, so B stays held when C arrives and both remain.
    EXPECT_EQ(synthtest::heldNotes(e), (Held{{B, 1}, {C, 1}}));
}

} // namespace
