// State through the LV2 state extension: the same chunk bytes as the VST library's
// effGetChunk, and a session saved and reopened through lilv sounds the same.
#include "Lv2TestKit.h"
#include "ReleasedPorts.h"

#include <gtest/gtest.h>

using namespace lv2test;

namespace {

const char* const kStateScore = "tempo 128\nsteps 16\nC2 C2:A C3:S D#2 | F2:AS G2 . C2:A\n";

std::vector<std::uint8_t> chunkOf(lv2host::Lv2Plugin& lv2) {
    std::vector<lv2host::StateProperty> properties;
    EXPECT_EQ(lv2.saveProperties(properties), LV2_STATE_SUCCESS);
    for (const auto& p : properties) {
        if (p.key == tarvexlv2::kStateChunkUri) {
            EXPECT_EQ(p.type, LV2_ATOM__Chunk);
            return p.value;
        }
    }
    ADD_FAILURE() << "no chunk property saved";
    return {};
}

lv2host::StateProperty chunkProperty(std::vector<std::uint8_t> bytes) {
    return {tarvexlv2::kStateChunkUri, LV2_ATOM__Chunk, std::move(bytes),
            LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE};
}

} // namespace

TEST(Lv2State, SavesTheBytesOfEffGetChunk) {
    auto vst = startedVst();
    auto lv2 = startedLv2();
    EXPECT_EQ(chunkOf(*lv2), vst.getChunk()); // defaults

    // The same settings reached through ports and through VST parameter texts.
    struct Setting {
        const char* id;
        const char* vstText;
        float portValue;
    };
    const Setting settings[] = {{"cutoff", "31", 31},    {"decay", "1234", 1234},
                                {"tune", "-3.5", -3.5f}, {"drivetype", "Fold", 2},
                                {"theme", "Black", 1},   {"accthresh", "90", 90}};
    for (const Setting& s : settings) {
        ASSERT_TRUE(vst.setParameterText(parameterIndex(s.id), s.vstText)) << s.id;
        lv2->setControl(s.id, s.portValue);
    }
    lv2->run(64); // ports are read at the start of a run
    const auto chunk = chunkOf(*lv2);
    EXPECT_EQ(chunk.size(), 349u);
    EXPECT_EQ(chunk, vst.getChunk());
}

// A chunk saved by the VST library restores in the LV2 plug-in bit for bit, sound and
// state alike, although the ports still hold their defaults.
TEST(Lv2State, RestoresAVstChunk) {
    auto vst = startedVst();
    vst.setProgram(1); // Squelch
    ASSERT_TRUE(vst.setParameterText(parameterIndex("glideback"), "On"));
    vst.setParameter(parameterIndex("cutoff"), 0.3337f); // not a round plain value
    const auto chunk = vst.getChunk();

    auto lv2 = startedLv2();
    lv2->run(16); // the ports' defaults are applied before the restore
    ASSERT_EQ(lv2->restoreProperties({chunkProperty(chunk)}), LV2_STATE_SUCCESS);
    EXPECT_EQ(chunkOf(*lv2), chunk);

    auto reference = startedVst();
    reference.process(16); // the same 16 frames of silence, then the same restore
    ASSERT_TRUE(reference.setChunk(chunk));
    const Score score = patternScore(kStateScore);
    EXPECT_EQ(firstDifference(renderVst(reference, score, 256), renderLv2(*lv2, score, 256)), "");
}

// The restored values stand whatever the host's order of restore, connect and activate:
// jalv restores before it connects the ports, whose buffers then hold the defaults, and
// those must not be applied over the state. Moving a port afterwards still takes effect.
TEST(Lv2State, ARestoreStandsWhateverTheOrderOfRestoreConnectAndActivate) {
    auto vst = startedVst();
    vst.setProgram(1); // Squelch: most values differ from the ports' defaults
    ASSERT_TRUE(vst.setParameterText(parameterIndex("cutoff"), "23"));
    ASSERT_TRUE(vst.setParameterText(parameterIndex("glideback"), "On"));
    const auto chunk = vst.getChunk();

    enum class Step { Restore, Connect, Activate };
    using enum Step;
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"connect, restore, activate", {Connect, Restore, Activate}},
        {"restore, connect, activate (jalv)", {Restore, Connect, Activate}},
        {"restore, activate, connect", {Restore, Activate, Connect}},
        {"activate, restore, connect", {Activate, Restore, Connect}},
        {"connect, activate, restore, connect again", {Connect, Activate, Restore, Connect}},
    };
    const Score score = patternScore(kStateScore);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lv2host::Lv2Plugin lv2(TARVEX_LV2_BUNDLE_PATH, tarvexlv2::kPluginUri, kRate, kMaxBlock);
        for (std::uint32_t port = tarvexlv2::kFirstControlPort; port < releasedports::kNumPorts;
             ++port)
            lv2.connectRaw(port, nullptr);
        for (Step step : c.steps) {
            if (step == Restore) {
                ASSERT_EQ(lv2.restoreProperties({chunkProperty(chunk)}), LV2_STATE_SUCCESS);
            } else if (step == Connect) {
                lv2.connectControls();
            } else {
                lv2.activate();
            }
        }
        auto reference = startedVst();
        ASSERT_TRUE(reference.setChunk(chunk));
        const Audio expected = renderVst(reference, score, 256);
        ASSERT_GT(peak(expected), 1e-3);
        EXPECT_EQ(firstDifference(expected, renderLv2(lv2, score, 256)), "");
        EXPECT_EQ(chunkOf(lv2), reference.getChunk());

        lv2.setControl("cutoff", 80.0f);
        lv2.run(16);
        ASSERT_TRUE(reference.setParameterText(parameterIndex("cutoff"), "80"));
        EXPECT_EQ(chunkOf(lv2), reference.getChunk());
    }
}

// Moving a port after a restore still takes effect.
TEST(Lv2State, APortMovedAfterARestoreWins) {
    auto vst = startedVst();
    vst.setProgram(2);
    auto lv2 = startedLv2();
    ASSERT_EQ(lv2->restoreProperties({chunkProperty(vst.getChunk())}), LV2_STATE_SUCCESS);
    lv2->setControl("cutoff", 80.0f);
    lv2->run(16);
    ASSERT_TRUE(vst.setParameterText(parameterIndex("cutoff"), "80"));
    EXPECT_EQ(chunkOf(*lv2), vst.getChunk());
}

// A session as a host keeps it (lilv's Turtle with port values and the chunk), saved
// mid-way and reopened in a new instance, plays on as the original does.
TEST(Lv2State, SessionSavedAndReopenedThroughLilv) {
    auto original = startedLv2();
    original->applyPreset("Everybody Needs");
    original->setControl("accsweep", 90.0f);
    original->setControl("glideback", 1.0f);
    original->run(32);
    const std::string session = original->saveState();
    EXPECT_NE(session.find("accsweep"), std::string::npos);

    auto reopened = startedLv2();
    reopened->restoreState(session);
    reopened->run(32);
    EXPECT_EQ(chunkOf(*reopened), chunkOf(*original));
    const Score score = patternScore(kStateScore);
    const Audio a = renderLv2(*original, score, 512);
    EXPECT_GT(peak(a), 1e-3);
    EXPECT_EQ(firstDifference(a, renderLv2(*reopened, score, 512)), "");
}

// Bad state gets an LV2 error status and changes nothing; the plug-in plays on.
TEST(Lv2State, BadStateIsRefused) {
    auto lv2 = startedLv2();
    const auto before = chunkOf(*lv2);
    struct Case {
        const char* what;
        std::vector<lv2host::StateProperty> properties;
        LV2_State_Status expected;
    };
    const Case cases[] = {
        {"no property", {}, LV2_STATE_ERR_NO_PROPERTY},
        {"wrong type",
         {{tarvexlv2::kStateChunkUri, LV2_ATOM__String, before, LV2_STATE_IS_POD}},
         LV2_STATE_ERR_BAD_TYPE},
        {"not a chunk",
         {chunkProperty({'n', 'o', 'p', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 0})},
         LV2_STATE_ERR_UNKNOWN},
        {"cut short",
         {chunkProperty({'M', 'P', 'C', 'P', 2, 0, 0, 0, 1, 0, 0})},
         LV2_STATE_ERR_UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(lv2->restoreProperties(c.properties), c.expected);
        EXPECT_EQ(chunkOf(*lv2), before);
    }
    // Random bytes behind a valid magic: whatever is applied, the sound stays finite.
    std::uint32_t seed = 12345;
    for (int round = 0; round < 200; ++round) {
        std::vector<std::uint8_t> bytes = {'M', 'P', 'C', 'P'};
        const std::size_t size = 4 + (seed % 400);
        while (bytes.size() < size) {
            seed = seed * 1664525u + 1013904223u;
            bytes.push_back(static_cast<std::uint8_t>(seed >> 24));
        }
        lv2->restoreProperties({chunkProperty(bytes)});
        const std::uint8_t note[3] = {0x90, 40, 120};
        lv2->addMidi(0, note);
        lv2->run(256);
        Audio out;
        out.left.assign(lv2->output(0).begin(), lv2->output(0).begin() + 256);
        out.right.assign(lv2->output(1).begin(), lv2->output(1).begin() + 256);
        ASSERT_TRUE(allFinite(out)) << round;
    }
}
