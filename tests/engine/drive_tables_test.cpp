// Drive calibration lookups and the per-mode equaliser shares.
#include "engine/DriveStage.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using namespace tarvex;

// One row of the lookup table checks: a drive table, a mode index, a drive amount and the value
// driveTableLookup must return for them.
struct LookupCase {
    DriveTable table;
    int mode;
    double drive;
    double expected;
};

TEST(DriveTables, LookupInterpolatesBetweenTenths) {
    // Columns sit a tenth of drive apart and values between them are interpolated linearly. For
    // example, drive 0.95 lies halfway between columns 0.9 and 1.0, so fold's wet gain is expected
    // to be the mean of those two column values.
    const LookupCase cases[] = {
        // A tenth of the way from the first to the second column.
        {kDriveInputGainDb, kDriveTube, 0.01, -24.9394457},
        {kDriveOutputGain, kDriveTube, 0.01, 8.008484},
        {kDriveWetGainDb, kDriveTube, 0.01, 0.1 * -0.013197},
        // Exactly on a column, and halfway between two.
        {kDriveInputGainDb, kDriveFuzz, 0.5, 3.527928},
        {kDriveWetGainDb, kDriveFold, 0.95, 0.5 * (-0.466006 + -0.573071)},
        {kDriveOutputGain, kDriveClip, 0.25, 0.5 * (1.496296 + 1.154338)},
        // The last column is reached from the segment below it.
        {kDriveInputGainDb, kDriveClip, 1.0, 39.0},
        {kDriveOutputGain, kDriveFold, 1.0, 0.436272},
        // Amounts outside 0..1 are clamped.
        {kDriveInputGainDb, kDriveClip, 3.0, 39.0},
        {kDriveInputGainDb, kDriveFold, -0.5, -9.522496},
        {kDriveOutputGain, kDriveFuzz, -1.0, 2.141923},
    };
    for (const auto& c : cases) {
        // All cases share one expectation, so the trace names the failing table, mode and drive.
        SCOPED_TRACE(testing::Message()
                     << "table " << c.table << " mode " << c.mode << " d " << c.drive);
        EXPECT_NEAR(driveTableLookup(c.table, c.mode, c.drive), c.expected, 1e-9);
    }
}

TEST(DriveTables, LookupIsContinuousAndInputGainRisesWithDrive) {
    const DriveTable tables[] = {kDriveInputGainDb, kDriveOutputGain, kDriveWetGainDb};
    for (DriveTable table : tables) {
        for (int mode = 0; mode < 4; ++mode) {
            SCOPED_TRACE(testing::Message() << "table " << table << " mode " << mode);
            // At each interior column from 0.1 to 0.9, values a hair below and a hair above must
            // agree. This means neighbouring segments meet at the shared column, for every table
            // and each of modes 0 to 3.
            for (int column = 1; column < 10; ++column) {
                const double d = column / 10.0;
                EXPECT_NEAR(driveTableLookup(table, mode, d - 1e-9),
                            driveTableLookup(table, mode, d + 1e-9), 1e-6);
            }
        }
    }
    // More drive always means more gain into the shaper, and never more after it.
    for (int mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(mode);
        // This steps drive from 0 to 1 in hundredths. Input gain must rise strictly on every step,
        // and output gain must never rise.
        for (int step = 0; step < 100; ++step) {
            const double d = step / 100.0;
            const double next = (step + 1) / 100.0;
            EXPECT_LT(driveTableLookup(kDriveInputGainDb, mode, d),
                      driveTableLookup(kDriveInputGainDb, mode, next));
            EXPECT_GE(driveTableLookup(kDriveOutputGain, mode, d),
                      driveTableLookup(kDriveOutputGain, mode, next));
        }
    }
}

TEST(DriveTables, EqualiserSharesPerMode) {
    struct Case {
        int mode;
        double drive;
        double cutScale;
        double boostShare;
    };
    // The cut scale depends on mode alone, while clip's boost share depends on drive. It holds at
    // 0.5 up to 0.9 and then falls to 0.375 at 0.95 and 0.25 at 1.0.
    const Case cases[] = {
        {kDriveTube, 0.6, 0.0, 0.0},  {kDriveFuzz, 0.95, 1.1, 0.7}, {kDriveFold, 1.0, 1.1, 0.7},
        {kDriveClip, 0.5, 1.4, 0.5},  {kDriveClip, 0.9, 1.4, 0.5},  {kDriveClip, 0.95, 1.4, 0.375},
        {kDriveClip, 1.0, 1.4, 0.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " d " << c.drive);
        EXPECT_DOUBLE_EQ(driveEqCutScale(c.mode), c.cutScale);
        EXPECT_NEAR(driveEqBoostShare(c.mode, c.drive), c.boostShare, 1e-12);
    }
}

// Exact equality is expected: a mode below the range reads as tube and a mode above it reads as
// fold, for both the lookups and the equaliser shares.
TEST(DriveTables, ModeOutsideRangeIsClamped) {
    EXPECT_EQ(driveTableLookup(kDriveInputGainDb, -3, 0.3),
              driveTableLookup(kDriveInputGainDb, kDriveTube, 0.3));
    EXPECT_EQ(driveTableLookup(kDriveWetGainDb, 9, 0.3),
              driveTableLookup(kDriveWetGainDb, kDriveFold, 0.3));
    EXPECT_EQ(driveEqCutScale(17), driveEqCutScale(kDriveFold));
    EXPECT_EQ(driveEqBoostShare(-1, 0.5), driveEqBoostShare(kDriveTube, 0.5));
}

} // namespace
