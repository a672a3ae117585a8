// The envelopes and the amplifier, each built alone: the held note's two decay stages
// and its faded report, the release, note starts with and without accent, the flush of
// decayed tails, and the amplifier's punch split and smoother.
#include "EngineTestUtil.h"
#include "engine/Amplifier.h"
#include "engine/Envelopes.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

using namespace tarvex;
using enginetest::kHostRate;
using enginetest::kPi;
using enginetest::toDb;

namespace {

Envelopes envelopesAt(double rateHz) {
    Envelopes env;
    env.setSampleRate(rateHz);
    return env;
}

} // namespace

TEST(Envelopes, HeldNoteDecaysInTwoStagesAndReportsWhenItHasFaded) {
    Envelopes env = envelopesAt(kHostRate);
    env.strike(false);
    // 2.4 s for the first two seconds: 0.4346 is left when the second stage begins.
    for (int n = 0; n < 88200; ++n)
        ASSERT_FALSE(env.advanceAmpEnvelope(true)) << n;
    EXPECT_NEAR(env.ampEnv, std::exp(-2.0 / 2.4), 1e-6);

    // Then 0.7 s per e-fold; the report comes in the sample that goes below 0.01.
    int faded = -1;
    double before = env.ampEnv;
    for (int n = 88200; n < 10 * 44100 && faded < 0; ++n) {
        before = env.ampEnv;
        if (env.advanceAmpEnvelope(true)) faded = n + 1;
    }
    EXPECT_GE(before, 0.01);
    EXPECT_LT(env.ampEnv, 0.01);
    EXPECT_EQ(env.ampEnvSamples, faded);
    EXPECT_NEAR(faded / kHostRate, 2.0 + 0.7 * std::log(std::exp(-2.0 / 2.4) / 0.01), 1e-3);

    // Released, the envelope carries on down from there and never reports again.
    const double atRelease = env.ampEnv;
    for (int n = 0; n < 44; ++n)
        ASSERT_FALSE(env.advanceAmpEnvelope(false));
    EXPECT_NEAR(env.ampEnv / atRelease, std::exp(-1.0), 0.01);
    EXPECT_EQ(env.ampEnvSamples, faded); // the held-note count stops with the gate
}

TEST(Envelopes, ReleaseTimeFollowsTheAccentOfTheNote) {
    const struct {
        bool accent;
        double releaseS;
    } cases[] = {{false, 0.001}, {true, 0.05}};
    for (double rate : {44100.0, 96000.0})
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << rate << " accent " << c.accent);
            Envelopes env = envelopesAt(rate);
            env.strike(c.accent);
            const int samples = static_cast<int>(std::lround(rate * c.releaseS));
            for (int n = 0; n < samples; ++n)
                ASSERT_FALSE(env.advanceAmpEnvelope(false));
            EXPECT_NEAR(env.ampEnv, std::exp(-1.0), 0.01);
        }
}

TEST(Envelopes, NoteStartsSetTheEnvelopesAndAccentsCharge) {
    const struct {
        bool accent;
        double attackRamp, accentEnv, punch, sweepCharge;
    } cases[] = {{false, 0.0, 0.0, 0.0, 0.0}, {true, 1.0, 1.0, 1.0, 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.accent);
        Envelopes env = envelopesAt(kHostRate);
        env.ampEnvSamples = 500;
        env.strike(c.accent);
        EXPECT_EQ(env.filterEnv, 1.0);
        EXPECT_EQ(env.ampEnv, 1.0);
        EXPECT_EQ(env.ampEnvSamples, 0);
        EXPECT_EQ(env.attackRamp, c.attackRamp);
        EXPECT_EQ(env.accentEnv, c.accentEnv);
        EXPECT_EQ(env.punchEnv1, c.punch);
        EXPECT_EQ(env.punchEnv2, c.punch);
        EXPECT_EQ(env.sweepCharge, c.sweepCharge);
        EXPECT_EQ(env.releaseCoef, c.accent ? env.releaseCoefAccent : env.releaseCoefNormal);
    }

    // Accents in a row build the sweep's charge up instead of restarting it.
    Envelopes env = envelopesAt(kHostRate);
    env.strike(true);
    env.strike(true);
    EXPECT_EQ(env.sweepCharge, 1.0);

    // A legato note only picks its release; every envelope keeps running.
    for (int n = 0; n < 100; ++n)
        env.advance(true);
    const Envelopes before = env;
    env.chooseRelease(false);
    EXPECT_EQ(env.releaseCoef, env.releaseCoefNormal);
    EXPECT_EQ(env.filterEnv, before.filterEnv);
    EXPECT_EQ(env.ampEnv, before.ampEnv);
    EXPECT_EQ(env.accentEnv, before.accentEnv);
    EXPECT_EQ(env.sweepCharge, before.sweepCharge);
    EXPECT_EQ(env.sweepEnv, before.sweepEnv);
    EXPECT_EQ(env.punchEnv1, before.punchEnv1);
    EXPECT_EQ(env.attackRamp, before.attackRamp);
}

TEST(Envelopes, FilterEnvelopeDecaysWithThePoleOfTheAccentState) {
    Envelopes env = envelopesAt(kHostRate);
    env.decayPole = onePolePoleMs(kHostRate, 2000.0);
    env.accentDecayPole = onePolePoleMs(kHostRate, 68.0);
    for (bool accented : {false, true}) {
        SCOPED_TRACE(accented);
        env.strike(accented);
        const double seconds = accented ? 0.068 : 2.0;
        for (int n = 0; n < static_cast<int>(std::lround(kHostRate * seconds)); ++n)
            env.advance(accented);
        EXPECT_NEAR(env.filterEnv, std::exp(-1.0), 1e-3);
    }
}

TEST(Envelopes, FlushZeroesDecayedTailsOnly) {
    const double tiny = 0.9e-12, small = 1.1e-12;
    Envelopes env;
    env.filterEnv = tiny;
    env.punchEnv1 = small;
    env.punchEnv2 = tiny;
    env.flush();
    EXPECT_EQ(env.filterEnv, 0.0);
    EXPECT_EQ(env.punchEnv1, small);
    EXPECT_EQ(env.punchEnv2, 0.0);

    // The sweep ends as a whole: its inputs go with it, even when larger.
    env.sweepEnv = tiny;
    env.accentEnv = 0.001;
    env.sweepCharge = 0.002;
    env.flush();
    EXPECT_EQ(env.sweepEnv, 0.0);
    EXPECT_EQ(env.accentEnv, 0.0);
    EXPECT_EQ(env.sweepCharge, 0.0);
    // While the sweep still sounds its inputs stay.
    env.sweepEnv = small;
    env.accentEnv = tiny;
    env.flush();
    EXPECT_EQ(env.accentEnv, tiny);
}

TEST(Envelopes, ClearingRestsTheEnvelopesAndKeepsTheRelease) {
    Envelopes env = envelopesAt(kHostRate);
    env.sweepChargeCoef = 0.25;
    env.strike(true);
    for (int n = 0; n < 10; ++n)
        env.advance(true);
    env.clearState();
    for (double v : {env.filterEnv, env.ampEnv, env.accentEnv, env.sweepCharge, env.sweepEnv,
                     env.punchEnv1, env.punchEnv2})
        EXPECT_EQ(v, 0.0);
    EXPECT_EQ(env.ampEnvSamples, 0);
    EXPECT_EQ(env.attackRamp, 1.0);
    EXPECT_EQ(env.releaseCoef, env.releaseCoefAccent);
    EXPECT_EQ(env.sweepChargeCoef, 0.25);
}

TEST(Amplifier, PunchIsSplitAroundTheDriveAndAddsUpToTheSameAccent) {
    Envelopes env;
    env.punch1Depth = 2.9;
    env.punch2Depth = 0.4;
    env.punchEnv1 = 0.5;
    env.punchEnv2 = 0.25;
    env.attackRamp = 1.0;
    env.ampEnv = 1.0;
    const double punch = 2.9 * 0.5 + 1 + 0.4 * 0.25;
    const struct {
        double w, pre;
    } cases[] = {{0.0, punch}, {0.5, 1 + 0.15 * (punch - 1)}, {1.0, 1 + 0.15 * (punch - 1)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w);
        Amplifier amp;
        amp.setSampleRate(kHostRate);
        double driveInGain = 0, y = 0;
        for (int n = 0; n < 4410; ++n)
            y = amp.gain(env, c.w, 2.0, driveInGain);
        EXPECT_NEAR(driveInGain, 2.0 * c.pre, 1e-12);
        EXPECT_NEAR(y, c.pre, 1e-9); // the smoother passes a steady gain unchanged
        EXPECT_NEAR(amp.accentPostGain, punch / c.pre, 1e-9);
        EXPECT_NEAR(y * amp.accentPostGain, punch, 1e-9);
    }
}

TEST(Amplifier, SmootherIsAButterworthLowPassAt200Hz) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        const auto levelDb = [&](double freqHz) {
            Amplifier amp;
            amp.setSampleRate(rate);
            Envelopes env; // no punch, attack done: the gain is ampEnv itself
            std::vector<double> out;
            double driveInGain = 0;
            for (int n = 0; n < static_cast<int>(rate); ++n) {
                env.ampEnv = std::sin(2 * kPi * freqHz * n / rate);
                out.push_back(amp.gain(env, 0.0, 1.0, driveInGain));
            }
            return toDb(enginetest::sineAmplitude(out, freqHz, rate, out.size() / 2));
        };
        EXPECT_NEAR(levelDb(20.0), 0.0, 0.01);
        EXPECT_NEAR(levelDb(200.0), -3.0103, 0.01);
        EXPECT_LT(levelDb(2000.0), -39.0);
    }
}

TEST(Amplifier, WakingKeepsTheAccentGainAndAResetRestoresIt) {
    Envelopes env;
    env.punch1Depth = 2.0;
    env.punchEnv1 = 1.0;
    env.ampEnv = 0.8;
    Amplifier amp;
    amp.setSampleRate(kHostRate);
    double driveInGain = 0;
    for (int n = 0; n < 50; ++n)
        amp.gain(env, 1.0, 1.0, driveInGain);
    const double postGain = amp.accentPostGain;
    const double b0 = amp.vcaB0;
    ASSERT_GT(postGain, 1.0);

    amp.clearMemories();
    for (double v : {amp.vcaX1, amp.vcaX2, amp.vcaY1, amp.vcaY2})
        EXPECT_EQ(v, 0.0);
    EXPECT_EQ(amp.accentPostGain, postGain);
    amp.clearState();
    EXPECT_EQ(amp.accentPostGain, 1.0);
    EXPECT_EQ(amp.vcaB0, b0);
}

// The controls' settings through the stage's own operations, at the rate it was set up
// for: the filter envelope falls to 1/e in the decay time, an accented note's in no
// more than the accent's limit, and the sweep's charge in its discharge time.
TEST(Envelopes, ControlTimesHoldAtEveryRate) {
    const struct {
        double decayMs, accentMs;
    } cases[] = {{10.0, 10.0}, {68.0, 68.0}, {500.0, 68.0}, {5000.0, 68.0}};
    for (double rate : {44100.0, 48000.0, 96000.0})
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, decay " << c.decayMs << " ms");
            Envelopes env = envelopesAt(rate);
            env.setDecayMs(c.decayMs);
            env.setSweep(1.5, 280.0, 1.0);
            EXPECT_NEAR(std::pow(env.decayPole, rate * c.decayMs * 0.001), std::exp(-1.0), 1e-9);
            EXPECT_NEAR(std::pow(env.accentDecayPole, rate * c.accentMs * 0.001), std::exp(-1.0),
                        1e-9);
            EXPECT_EQ(env.sweepDepth, 1.5);
            EXPECT_NEAR(std::pow(1.0 - env.sweepChargeCoef, rate * 0.280), std::exp(-1.0), 1e-9);
        }
}
