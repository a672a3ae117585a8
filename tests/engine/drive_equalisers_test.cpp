// The resonance equalisers around the drive as a stage of their own: their design at
// the rate they were set up for, and the rhythm of their redesigns.
#include "SignalMeasures.h"
#include "engine/DriveEqualisers.h"

#include <cmath>
#include <complex>
#include <gtest/gtest.h>

using namespace tarvex;
using enginetest::kPi;
using enginetest::toDb;

namespace {

// Gain of y = b0 x + b1 x1 + b2 x2 + a1 y1 + a2 y2 (feedback negated) at freqHz.
double sectionGainDb(double b0, double b1, double b2, double a1, double a2, double freqHz,
                     double rateHz) {
    const std::complex<double> z1 = std::polar(1.0, -2 * kPi * freqHz / rateHz);
    return toDb(std::abs((b0 + b1 * z1 + b2 * z1 * z1) / (1.0 - a1 * z1 - a2 * z1 * z1)));
}

} // namespace

// At the centre a peaking section gives its full cut or boost, far from it nothing; the
// centre is held to 40 Hz..20 kHz.
TEST(DriveEqualisers, CutAndBoostAtTheCutoffAtEveryRate) {
    const struct {
        double fcHz, centreHz;
    } cases[] = {{1000.0, 1000.0}, {150.0, 150.0}, {20.0, 40.0}, {30000.0, 20000.0}};
    for (const double rate : {176400.0, 192000.0, 384000.0})
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, fc " << c.fcHz);
            DriveEqualisers eq;
            eq.setSampleRate(rate);
            eq.design(c.fcHz, 12.0, 5.0);
            // fastExp2 forms the gains: good to about 1e-4 dB.
            EXPECT_NEAR(sectionGainDb(eq.preEqB0, eq.preEqB1, eq.preEqB2, eq.preEqA1, eq.preEqA2,
                                      c.centreHz, rate),
                        -12.0, 0.01);
            EXPECT_NEAR(sectionGainDb(eq.postEqB0, eq.postEqB1, eq.postEqB2, eq.postEqA1,
                                      eq.postEqA2, c.centreHz, rate),
                        5.0, 0.01);
            EXPECT_NEAR(sectionGainDb(eq.preEqB0, eq.preEqB1, eq.preEqB2, eq.preEqA1, eq.preEqA2,
                                      c.centreHz * 64.0 < rate / 2 ? c.centreHz * 64.0 : 1.0, rate),
                        0.0, 0.1);
        }
}

// Switched on, they redesign at once with cleared memories, then every fourth sample.
TEST(DriveEqualisers, RedesignAtSwitchOnThenEveryFourthSample) {
    DriveEqualisers eq;
    eq.preEqX1 = eq.postEqY2 = 0.5;
    ASSERT_TRUE(eq.redesignDue());
    EXPECT_EQ(eq.preEqX1, 0.0);
    EXPECT_EQ(eq.postEqY2, 0.0);
    eq.eqActive = true;
    const bool expected[] = {false, false, false, true, false, false, false, true};
    for (int n = 0; n < 8; ++n) {
        SCOPED_TRACE(n);
        eq.preEqX1 = 0.5;
        EXPECT_EQ(eq.redesignDue(), expected[n]);
        EXPECT_EQ(eq.preEqX1, 0.5); // memories kept while on
    }
}
