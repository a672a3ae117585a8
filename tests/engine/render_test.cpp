// The render loop as a whole: idle behaviour, argument edge cases, note pitch, slide,
// envelopes, limiter, non-finite guard, falling asleep, and real-time safety.
#include "EngineTestUtil.h"
#include "engine/OutputStage.h"
#include "support/AllocCounter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

using namespace tarvex;
using namespace enginetest;

namespace {

// A plain voice: low cutoff and no resonance keep the fundamental the strongest partial.
ControlRecord plainVoice() {
    ControlRecord rec;
    rec.cutoff = 20;
    rec.resonance = 0;
    rec.envMod = 0;
    rec.accent = 0;
    return rec;
}

} // namespace

TEST(Render, IdleEngineWritesZerosAndChangesNothing) {
    auto e = makeEngine();
    ASSERT_TRUE(e->idle);
    const auto before = bytesOf(*e);
    std::vector<float> left(300, 1.0f), right(300, -1.0f);
    e->render(left.data(), right.data(), 300);
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(left[i], 0.0f) << i;
        ASSERT_EQ(right[i], 0.0f) << i;
        ASSERT_FALSE(std::signbit(left[i]));
    }
    EXPECT_EQ(bytesOf(*e), before);
}

TEST(Render, NonPositiveCountWritesNothing) {
    auto e = makeEngine();
    e->triggerNote(57, false);
    for (bool awake : {true, false}) {
        if (!awake) e->resetEngine();
        for (int count : {0, -1, -1000}) {
            SCOPED_TRACE(count);
            const auto before = bytesOf(*e);
            std::vector<float> left(8, 7.0f), right(8, 7.0f);
            e->render(left.data(), right.data(), count);
            EXPECT_EQ(left, std::vector<float>(8, 7.0f));
            EXPECT_EQ(right, std::vector<float>(8, 7.0f));
            EXPECT_EQ(bytesOf(*e), before);
        }
    }
}

TEST(Render, NullRightWritesLeftOnlyWithTheSameSamples) {
    auto stereo = makeEngine(), mono = makeEngine();
    for (auto* e : {stereo.get(), mono.get()}) {
        e->setParams(plainVoice());
        e->triggerNote(45, true);
    }
    std::vector<float> l1(1024), r1(1024), l2(1024, 5.0f);
    stereo->render(l1.data(), r1.data(), 1024);
    mono->render(l2.data(), nullptr, 1024);
    EXPECT_EQ(l1, r1);
    EXPECT_EQ(l1, l2);
    EXPECT_NE(l1[500], 0.0f);

    // The zero fill of an idle engine also leaves right alone when it is null.
    mono->resetEngine();
    std::vector<float> l3(16, 5.0f);
    mono->render(l3.data(), nullptr, 16);
    EXPECT_EQ(l3, std::vector<float>(16, 0.0f));
}

TEST(Render, NotePlaysAtItsPitch) {
    const struct {
        int note;
        double tune;
        int waveform;
        double freqHz;
    } cases[] = {{45, 0, 0, 110.0},  {57, 0, 0, 220.0},   {69, 0, 1, 440.0},
                 {57, 12, 1, 440.0}, {81, -12, 0, 440.0}, {33, 0, 1, 55.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "note " << c.note << " tune " << c.tune);
        auto e = makeEngine();
        ControlRecord rec = plainVoice();
        rec.tune = c.tune;
        rec.waveform = c.waveform;
        e->setParams(rec);
        e->triggerNote(c.note, false);
        renderMono(*e, 2205); // past the attack
        const std::vector<float> out = renderMono(*e, 22050);
        const double f = strongestFrequency(out, kHostRate, 0.7 * c.freqHz, 1.3 * c.freqHz);
        EXPECT_NEAR(f / c.freqHz, 1.0, 0.002);
    }
}

TEST(Render, SlideGlidesWithAFifthOfTheSlideTime) {
    auto e = makeEngine();
    ControlRecord rec = plainVoice();
    rec.slideTime = 110; // time constant 22 ms = 970.2 samples
    e->setParams(rec);
    e->triggerNote(48, false);
    renderMono(*e, 100);
    ASSERT_EQ(e->osc.pitch, 48.0);
    slideTo(*e, 60);
    int crossing = -1;
    for (int n = 1; n <= 3000 && crossing < 0; ++n) {
        renderMono(*e, 1);
        if (e->osc.pitch >= 48.0 + 12.0 * (1 - std::exp(-1.0))) crossing = n;
    }
    EXPECT_NEAR(crossing, 0.022 * kHostRate, 2.0);
    EXPECT_EQ(e->voice.slideSamples, crossing); // counted while sliding
    renderMono(*e, 20000);
    EXPECT_NEAR(e->osc.pitch, 60.0, 1e-6);
}

TEST(Render, WaveformCrossFadesWithThreeMillisecondsAndSnaps) {
    auto e = makeEngine();
    e->setParams(plainVoice());
    e->triggerNote(45, false);
    renderMono(*e, 1000);
    ASSERT_EQ(e->osc.waveMix, 0.0);
    ControlRecord rec = plainVoice();
    rec.waveform = 1;
    e->setParams(rec); // while sounding: the mix glides instead of jumping
    ASSERT_EQ(e->osc.waveMix, 0.0);
    renderMono(*e, static_cast<int>(0.003 * kHostRate));
    EXPECT_NEAR(e->osc.waveMix, 1 - std::exp(-1.0), 0.01);
    // Within 0.0001 of the target it becomes exactly 1: after ln(10^4) x 3 ms.
    int snapped = -1;
    for (int n = 0; n < 2000 && snapped < 0; ++n) {
        renderMono(*e, 1);
        if (e->osc.waveMix == 1.0) snapped = n + static_cast<int>(0.003 * kHostRate) + 1;
    }
    EXPECT_NEAR(snapped, std::log(1e4) * 0.003 * kHostRate, 2.0);
}

TEST(Render, EnvelopesOfNotesAndAccents) {
    auto e = makeEngine();
    ControlRecord rec = plainVoice();
    rec.accentSweep = 50; // discharge 140 ms
    e->setParams(rec);

    // Unaccented: the attack ramp rises from 0 with 3 ms.
    e->triggerNote(50, false);
    EXPECT_EQ(e->envelopes.attackRamp, 0.0);
    renderMono(*e, static_cast<int>(0.003 * kHostRate));
    EXPECT_NEAR(e->envelopes.attackRamp, 1 - std::exp(-1.0), 0.01);

    // Two accented notes 100 ms apart: the second finds 0.5 e^(-100/140) and adds 0.5.
    e->triggerNote(50, true);
    EXPECT_EQ(e->envelopes.attackRamp, 1.0);
    EXPECT_EQ(e->envelopes.sweepCharge, 0.5);
    renderMono(*e, static_cast<int>(0.1 * kHostRate));
    e->triggerNote(52, true);
    EXPECT_NEAR(e->envelopes.sweepCharge, 0.5 * std::exp(-100.0 / 140.0) + 0.5, 1e-3);
    EXPECT_NEAR(e->envelopes.sweepCharge, 0.745, 1e-3);
}

TEST(Render, HeldNoteEndsByItselfAfterAboutFourPointSixSeconds) {
    auto e = makeEngine();
    e->setParams(plainVoice());
    e->triggerNote(40, false);
    e->voice.notes.noteCount = 1;
    int ended = -1;
    for (int block = 0; block < 60 && ended < 0; ++block) {
        renderMono(*e, 4410);
        if (!e->voice.gate) ended = block;
    }
    // 0.4346 after the first 2 s, then 0.7 s per e-fold down to 0.01: 4.6 s in all.
    const double seconds = 2.0 + 0.7 * std::log(0.4346 / 0.01);
    EXPECT_NEAR(ended * 0.1, seconds, 0.15);
    EXPECT_EQ(e->voice.notes.noteCount, 0);
    EXPECT_FALSE(e->voice.sliding);
}

TEST(Render, FallsAsleepOnTheQuietSampleNumber4411) {
    auto e = makeEngine();
    e->setParams(plainVoice());
    e->triggerNote(45, false);
    renderMono(*e, 4410);
    releaseAllKeys(*e);

    int quietRun = 0;
    bool asleep = false;
    for (int n = 0; n < 5 * 44100 && !asleep; ++n) {
        const float out = renderMono(*e, 1)[0];
        const bool quiet = !e->voice.gate && std::fabs(out) < 1e-6 && e->envelopes.ampEnv < 1e-5;
        quietRun = quiet ? quietRun + 1 : 0;
        asleep = e->idle;
        if (asleep) {
            EXPECT_EQ(quietRun, 4411);
        } else {
            ASSERT_LT(quietRun, 4411);
        }
    }
    ASSERT_TRUE(asleep);

    // Inside a block, the rest after falling asleep is zeros.
    auto twin = makeEngine();
    twin->setParams(plainVoice());
    twin->triggerNote(45, false);
    renderMono(*twin, 4410);
    releaseAllKeys(*twin);
    std::vector<float> tail(5 * 44100, 9.0f);
    twin->render(tail.data(), nullptr, static_cast<int>(tail.size()));
    EXPECT_TRUE(twin->idle);
    EXPECT_EQ(tail.back(), 0.0f);
    EXPECT_EQ(twin->driveControl.driveAtBlockEnd, twin->driveControl.driveTarget);
}

TEST(Render, NonFiniteOutputResetsTheEngineAndWritesZero) {
    for (double poison :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(poison);
        auto e = makeEngine();
        e->setParams(plainVoice());
        e->triggerNote(50, true);
        e->voice.accentCount = 4;
        renderMono(*e, 500);
        e->ladder.state4 = poison;
        std::vector<float> out(64, 3.0f);
        e->render(out.data(), nullptr, 64);
        EXPECT_EQ(out, std::vector<float>(64, 0.0f));
        EXPECT_TRUE(e->idle);
        EXPECT_FALSE(e->voice.gate);
        EXPECT_EQ(e->ladder.state4, 0.0);
        EXPECT_EQ(e->output.limiterEnv, 0.0);
        EXPECT_EQ(e->voice.accentCount, 4);
        EXPECT_EQ(e->osc.pitch, 50.0);

        // A new note plays again.
        e->triggerNote(50, false);
        const std::vector<float> again = renderMono(*e, 2000);
        EXPECT_GT(std::fabs(again[1999]) + std::fabs(again[1500]), 0.0f);
    }
}

TEST(Render, LimiterHoldsPeaksAtMinusOneDb) {
    // The stage alone: a peak of 2 is scaled to 0.891, and the gain recovers by the
    // release factor per sample.
    OutputStage stage;
    stage.setSampleRate(kHostRate);
    EXPECT_NEAR(stage.limiterRelease, 0.99971658, 2e-8);
    EXPECT_DOUBLE_EQ(stage.limitPeak(-2.0, 2.0), -0.891);
    stage.resetLimiter();
    EXPECT_DOUBLE_EQ(stage.limitPeak(2.0, 2.0), 0.891);
    const double next = stage.limitPeak(0.5, 0.5);
    EXPECT_DOUBLE_EQ(next, 0.5 * 0.891 / (2.0 * stage.limiterRelease));
    const double envBefore = stage.limiterEnv;
    EXPECT_EQ(stage.limitPeak(0.1, 0.1), 0.1 * (0.891 / (envBefore * stage.limiterRelease)));
    stage.resetLimiter();
    EXPECT_EQ(stage.limitPeak(0.8, 0.8), 0.8); // below the threshold nothing changes

    // The whole engine at a very loud setting never writes more than 0.891.
    auto loud = makeEngine();
    ControlRecord rec;
    rec.volume = 6;
    rec.cutoff = 100;
    rec.resonance = 100;
    rec.envMod = 100;
    rec.accent = 100;
    rec.bassBoost = 100;
    loud->setParams(rec);
    loud->setParams(rec);
    loud->triggerNote(36, true);
    float peak = 0;
    for (int b = 0; b < 20; ++b)
        for (float v : renderMono(*loud, 2205))
            peak = std::max(peak, std::fabs(v));
    EXPECT_LE(peak, 0.891f);
    EXPECT_GT(peak, 0.85f);
}

TEST(Render, LimiterHoldsAPeakJustBelowItsEnvelope) {
    // While the envelope releases, a peak between the released and the previous
    // envelope must still come out at 0.891 at most: the envelope follows it.
    for (double rate : {1000.0, 44100.0, 192000.0}) {
        SCOPED_TRACE(rate);
        OutputStage stage;
        stage.setSampleRate(rate);
        EXPECT_DOUBLE_EQ(stage.limitPeak(2.0, 2.0), 0.891);
        const double between = 2.0 * (1.0 + stage.limiterRelease) / 2.0;
        const double out = stage.limitPeak(-between, between);
        EXPECT_LE(std::fabs(out), 0.891);
        EXPECT_EQ(stage.limiterEnv, between);
        EXPECT_LE(std::fabs(static_cast<float>(out)), 0.891f);
    }
}

TEST(Render, OutputLevelGlidesToItsTargetAndSnapsWhenCleared) {
    OutputStage stage;
    stage.setSampleRate(kHostRate);
    stage.level = 1.0;
    stage.levelTarget = 0.5;
    double peak = 0.0;
    // The level moves a quarter of the way, then scales the sample with the output scale.
    const double out = stage.applyLevel(-2.0, 0.25, peak);
    EXPECT_EQ(stage.level, 0.875);
    EXPECT_DOUBLE_EQ(out, -2.0 * 0.875 * stage.outputScale);
    EXPECT_EQ(peak, std::fabs(out));
    for (int n = 0; n < 200; ++n)
        stage.applyLevel(1.0, 0.25, peak);
    EXPECT_NEAR(stage.level, 0.5, 1e-12);

    // Clearing the memories starts the level at its target, which stays as it was.
    stage.levelTarget = 2.0;
    stage.clearState();
    EXPECT_EQ(stage.level, 2.0);
    EXPECT_EQ(stage.levelTarget, 2.0);
}

TEST(Render, OutputChainRemovesDcAndPassesTheAudibleRange) {
    OutputStage dc;
    dc.setSampleRate(kHostRate);
    double y = 0;
    for (int n = 0; n < 5 * 44100; ++n)
        y = dc.lowFrequencyCleanup(1.0);
    EXPECT_LT(std::fabs(y), 1e-4);

    OutputStage sine;
    sine.setSampleRate(kHostRate);
    std::vector<double> out;
    for (int n = 0; n < 44100; ++n)
        out.push_back(sine.lowFrequencyCleanup(std::sin(2 * kPi * 1000.0 * n / kHostRate)));
    EXPECT_NEAR(toDb(sineAmplitude(out, 1000.0, kHostRate, 22050)), 0.0, 0.01);
}

TEST(Render, WakingSnapsSmoothedControlsAndResetKeepsLongTermState) {
    auto e = makeEngine();
    ControlRecord rec;
    rec.cutoff = 90;
    rec.volume = -10;
    rec.tune = 3;
    rec.waveform = 1;
    e->setParams(rec);
    e->driveControl.dryPower = 0.3;
    e->voice.accentCount = 2;
    e->voice.slideCount = 5;
    e->triggerNote(62, false);
    EXPECT_FALSE(e->idle);
    EXPECT_EQ(e->osc.phase, 0.0);
    EXPECT_EQ(e->filterControl.baseCutoff, e->filterControl.baseCutoffTarget);
    EXPECT_EQ(e->output.level, e->output.levelTarget);
    EXPECT_EQ(e->osc.pitchOffset, 3.0);
    EXPECT_EQ(e->osc.waveMix, 1.0);
    EXPECT_EQ(e->driveControl.driveAtBlockEnd, e->driveControl.driveTarget);
    renderMono(*e, 300);
    // A note on an awake voice continues the waveform where it is.
    const double phase = e->osc.phase;
    ASSERT_NE(phase, 0.0);
    e->triggerNote(64, true);
    EXPECT_EQ(e->osc.phase, phase);
    EXPECT_EQ(e->osc.pitch, 64.0);
    EXPECT_EQ(e->osc.targetPitch, 64.0);

    // The held note has moved the drive's slow dry level; a reset keeps it.
    const double dryPower = e->driveControl.dryPower;
    e->resetEngine();
    EXPECT_TRUE(e->idle);
    EXPECT_EQ(e->driveControl.dryPower, dryPower);
    EXPECT_EQ(e->voice.accentCount, 2);
    EXPECT_EQ(e->voice.slideCount, 5);
    EXPECT_EQ(e->osc.pitch, 64.0);
    EXPECT_EQ(e->envelopes.attackRamp, 1.0);
    EXPECT_EQ(e->envelopes.ampEnv, 0.0);
    EXPECT_EQ(e->output.decimator.memories()[0], 0.0);
}

TEST(Render, AllocatesNothing) {
    auto e = makeEngine();
    e->setParams(plainVoice());
    e->triggerNote(45, true);
    std::vector<float> left(512), right(512);
    testsupport::AllocationScope scope;
    for (int b = 0; b < 20; ++b)
        e->render(left.data(), right.data(), 512);
    e->render(left.data(), nullptr, 77);
    EXPECT_EQ(scope.stop(), 0);
}
