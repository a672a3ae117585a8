// The drive inside the whole engine: level matching against the clean voice, drive 0
// leaving the drive untouched, and the auto-gain restart on a mode change.
#include "EngineTestUtil.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace tarvex;
using namespace enginetest;

// Level in dB of a held note after its attack, with the given controls.
double heldNoteDb(const ControlRecord& rec) {
    auto e = makeEngine();
    e->setParams(rec);
    e->triggerNote(45, false);
    renderMono(*e, 11025); // past the attack, the auto-gain settled
    const std::vector<float> out = renderMono(*e, 11025);
    double sum = 0.0;
    for (float v : out)
        sum += static_cast<double>(v) * v;
    return 10.0 * std::log10(sum / static_cast<double>(out.size()));
}

TEST(DriveRender, LevelStaysNearTheCleanVoiceInEveryMode) {
    for (double resonance : {0.0, 90.0}) {
        ControlRecord clean;
        clean.resonance = resonance;
        clean.drive = 0.0;
        const double cleanDb = heldNoteDb(clean);
        for (int mode = 0; mode < 4; ++mode) {
            for (double drive : {2.5, 60.0, 100.0}) {
                SCOPED_TRACE(testing::Message() << "resonance " << resonance << " mode " << mode
                                                << " drive " << drive);
                ControlRecord rec = clean;
                rec.drive = drive;
                rec.driveMode = mode;
                EXPECT_NEAR(heldNoteDb(rec), cleanDb, 4.0);
            }
        }
    }
}

TEST(DriveRender, DriveZeroNeverRunsTheDrive) {
    auto e = makeEngine();
    ControlRecord rec;
    rec.drive = 0.0;
    rec.resonance = 100.0; // would switch the resonance equalisers on
    rec.driveMode = kDriveClip;
    e->setParams(rec);
    e->triggerNote(40, true);
    for (int block = 0; block < 40; ++block)
        renderMono(*e, 97);
    ASSERT_FALSE(e->idle);

    const DriveStage untouched; // all memories at rest
    EXPECT_EQ(e->driveStage.tubeLow, untouched.tubeLow);
    EXPECT_EQ(e->driveStage.fuzzEnv, untouched.fuzzEnv);
    EXPECT_EQ(e->driveStage.clipOut2, untouched.clipOut2);
    EXPECT_EQ(e->driveStage.foldOut2, untouched.foldOut2);
    EXPECT_EQ(e->driveStage.toneLow, untouched.toneLow);
    EXPECT_EQ(e->driveStage.dcLow, untouched.dcLow);
    EXPECT_EQ(e->driveControl.autoGain, 1.0);
    EXPECT_EQ(e->driveControl.dryEnergy, 0.0);
    EXPECT_EQ(e->driveControl.wetEnergy, 0.0);
    EXPECT_FALSE(e->eq.eqActive);
    EXPECT_FALSE(e->driveControl.driveWasOn);
    EXPECT_EQ(e->eq.preEqX1, 0.0);
}

TEST(DriveRender, ModeSwitchRestartsAutoGainOnTheNextSample) {
    for (bool switchMode : {true, false}) {
        SCOPED_TRACE(switchMode ? "mode switched" : "mode kept");
        auto e = makeEngine();
        ControlRecord rec;
        rec.drive = 60.0;
        rec.driveMode = kDriveFuzz;
        e->setParams(rec);
        e->triggerNote(45, false);
        renderMono(*e, 4410);
        e->driveControl.autoGain = 1.5; // as if the level match had wandered far from 1
        if (switchMode) rec.driveMode = kDriveFold;
        e->setParams(rec);
        renderMono(*e, 1);
        // One sample moves the auto-gain by at most autoGainCoef x |ratio - from|, the
        // ratio lying in 0.63..1.58.
        const double from = switchMode ? 1.0 : 1.5;
        EXPECT_LE(std::fabs(e->driveControl.autoGain - from),
                  e->driveControl.autoGainCoef * 0.95 + 1e-12);
        EXPECT_EQ(e->driveControl.lastDriveMode, rec.driveMode);
    }
}

} // namespace
