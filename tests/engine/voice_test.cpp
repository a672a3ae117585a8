// The voice alone, without an engine: the look-ahead's choice of the releases that turn
// a note-on into a fresh note, and its agreement with the release's own window.
#include "engine/Voice.h"
#include "support/Keys.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using tarvex::kMaxOverlapReleases;
using tarvex::LaterEvent;
using tarvex::NoteAction;
using tarvex::Voice;

namespace {

using testsupport::keys::A;
using testsupport::keys::B;
using testsupport::keys::C;
constexpr int kNone = -1; // a later event that releases nothing

struct Press {
    int note;
    int times;
};

// A voice at 44.1 kHz (restrike window 220 samples) with the keys pressed in order.
Voice voiceHolding(const std::vector<Press>& keys) {
    Voice v;
    v.setSampleRate(44100.0);
    for (const Press& k : keys)
        for (int i = 0; i < k.times; ++i)
            v.noteOn(k.note, 80);
    return v;
}

// The indices the voice picks for a note-on of note at frame position.
std::vector<int> pick(const Voice& v, int note, int position,
                      const std::vector<LaterEvent>& later) {
    int picked[kMaxOverlapReleases];
    const int n = v.overlapReleases(
        note, position, static_cast<int>(later.size()),
        [&](int k) { return later[static_cast<std::size_t>(k)]; }, picked);
    return std::vector<int>(picked, picked + n);
}

struct OverlapCase {
    std::string name;
    std::vector<Press> held;
    int note;
    std::vector<LaterEvent> later; // the note-on is at frame 100
    std::vector<int> picked;
};

class OverlapReleases : public testing::TestWithParam<OverlapCase> {};

TEST_P(OverlapReleases, PicksWhatTheWindowAllows) {
    const OverlapCase& c = GetParam();
    const Voice v = voiceHolding(c.held);
    EXPECT_EQ(pick(v, c.note, 100, c.later), c.picked);
}

std::vector<OverlapCase> overlapCases() {
    std::vector<LaterEvent> thirtyTwo, thirtyThree;
    std::vector<int> firstThirtyTwo;
    for (int i = 0; i < 33; ++i) {
        thirtyThree.push_back({110 + i, A});
        if (i < 32) {
            thirtyTwo.push_back({110 + i, A});
            firstThirtyTwo.push_back(i);
        }
    }
    return {
        {"ReleaseAtWindowEdge", {{A, 1}}, B, {{320, A}}, {0}},
        {"ReleaseOneSampleLate", {{A, 1}}, B, {{321, A}}, {}},
        {"OtherEventsPassedOver", {{A, 1}}, B, {{110, kNone}, {120, A}}, {1}},
        {"EventPastWindowEndsTheSearch", {{A, 1}}, B, {{400, kNone}, {120, A}}, {}},
        {"ReleaseOfAKeyNotHeldPassedOver", {{A, 1}}, B, {{110, C}, {120, A}}, {1}},
        {"EveryHoldMustGo", {{A, 2}}, B, {{110, A}}, {}},
        {"BothHoldsGo", {{A, 2}}, B, {{110, A}, {120, A}}, {0, 1}},
        {"EveryKeyMustGo", {{A, 1}, {C, 1}}, B, {{110, A}}, {}},
        {"BothKeysGo", {{A, 1}, {C, 1}}, B, {{110, C}, {115, kNone}, {120, A}}, {0, 2}},
        {"ReleasesBeyondTheHoldsLeftAlone", {{A, 1}}, B, {{110, A}, {120, A}}, {0}},
        {"TopKeyPressedAgain", {{A, 1}}, A, {{110, A}}, {}},
        {"NothingHeld", {}, B, {{110, A}}, {}},
        {"NoLaterEvents", {{A, 1}}, B, {}, {}},
        {"AtMostThirtyTwo", {{A, 32}}, B, thirtyTwo, firstThirtyTwo},
        {"ThirtyThreeHoldsTooMany", {{A, 33}}, B, thirtyThree, {}},
    };
}

INSTANTIATE_TEST_SUITE_P(Voice, OverlapReleases, testing::ValuesIn(overlapCases()),
                         [](const auto& info) { return info.param.name; });

// The look-ahead and a release that arrives in a later block use one window: at its
// edge both strike the newer note afresh, one sample beyond it neither does.
TEST(Voice, LookAheadAndReleaseShareTheWindow) {
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        for (const int beyond : {0, 1}) {
            Voice v;
            v.setSampleRate(rate);
            v.noteOn(A, 80);
            const int window = v.slideRetriggerSamples;
            const bool ahead = !pick(v, B, 0, {{window + beyond, A}}).empty();

            ASSERT_EQ(v.noteOn(B, 80).action, NoteAction::Slide);
            v.slideSamples = window + beyond;
            const bool released = v.noteOff(A).action == NoteAction::Strike;
            EXPECT_EQ(ahead, beyond == 0);
            EXPECT_EQ(released, beyond == 0);
        }
    }
}

} // namespace
