// The oscillator and the coupling high-pass, each built alone: pitch to increment and
// table level, the glides, the register-held pass writing its state back, the tables
// read only while needed, and the high-pass's response and redesign rule.
#include "EngineTestUtil.h"
#include "engine/CouplingHighPass.h"
#include "engine/Oscillator.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <vector>

using namespace tarvex;
using enginetest::kPi;
using enginetest::toDb;

namespace {

constexpr double kOversampled = 4 * 44100.0;

// An oscillator holding note (plus offset semitones), after one pitch update.
Oscillator holding(double note, double offset, double oversampledRate = kOversampled) {
    Oscillator osc;
    osc.pitch = osc.targetPitch = note;
    osc.pitchOffset = osc.pitchOffsetTarget = offset;
    PitchMemo memo;
    osc.updatePitch(memo, 0.01, oversampledRate);
    return osc;
}

// Tables whose entries are their own index (guards included, so 2048 reads as 0), with
// one set poisoned by NaN, to show which set a step reads.
std::unique_ptr<WaveTableSet> rampTables(bool poisonSaw, bool poisonSquare) {
    auto set = std::make_unique<WaveTableSet>();
    for (int t = 0; t < kWaveTableCount; ++t) {
        const bool poisoned = t < kWaveLevels ? poisonSaw : poisonSquare;
        for (int i = 0; i < kWaveTableSize; ++i)
            set->data[t][i] = poisoned ? std::numeric_limits<float>::quiet_NaN()
                                       : static_cast<float>(i % kWaveCycle);
    }
    return set;
}

} // namespace

TEST(Oscillator, TableLevelAndIncrementFollowThePitch) {
    // Level floor(log2(increment)) + 2 within 0..11; the frequency is held to 5 Hz..18 kHz.
    const struct {
        double note, offset, rate;
        int level;
        double freqHz;
    } cases[] = {
        {69, 0, kOversampled, 4, 440.0},     {45, 0, kOversampled, 2, 110.0},
        {33, 0, kOversampled, 1, 55.0},      {21, 0, kOversampled, 0, 27.5},
        {57, 12, kOversampled, 4, 440.0},    {0, -24, kOversampled, 0, 5.0},
        {127, 0, kOversampled, 9, 12543.85}, {135, 0, kOversampled, 9, 18000.0},
        {135, 0, 4 * 32000.0, 10, 18000.0}, // 288 table samples a step: a silent level
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "note " << c.note << " offset " << c.offset);
        const Oscillator osc = holding(c.note, c.offset, c.rate);
        EXPECT_EQ(osc.mipLevel, c.level);
        EXPECT_NEAR(osc.phaseIncrement / (c.freqHz * kWaveCycle / c.rate), 1.0, 1e-5);
    }
}

TEST(Oscillator, GlidesReachTheirTargetsAndTheIncrementFollows) {
    // Slide 48 -> 60 with a 22 ms time constant: 63 percent of the way after 970 samples.
    Oscillator osc = holding(48, 0);
    osc.slideCoef = onePoleCoefMs(44100.0, 22.0);
    osc.targetPitch = 60;
    PitchMemo memo;
    int crossing = -1;
    for (int n = 1; n <= 3000 && crossing < 0; ++n) {
        const double before = osc.phaseIncrement;
        osc.updatePitch(memo, 0.0, kOversampled);
        ASSERT_GT(osc.phaseIncrement, before) << n; // recomputed every step of the glide
        if (osc.pitch >= 48.0 + 12.0 * (1 - std::exp(-1.0))) crossing = n;
    }
    EXPECT_NEAR(crossing, 0.022 * 44100.0, 2.0);

    // On target nothing moves, not even by a rounding step.
    Oscillator settled = holding(60, 3);
    settled.slideCoef = 0.3;
    const Oscillator copy = settled;
    PitchMemo again;
    for (int n = 0; n < 100; ++n)
        settled.updatePitch(again, 0.3, kOversampled);
    EXPECT_EQ(settled.pitch, copy.pitch);
    EXPECT_EQ(settled.pitchOffset, copy.pitchOffset);
    EXPECT_EQ(settled.phaseIncrement, copy.phaseIncrement);

    // The tuning glides with the smoothing coefficient it is given, and the memo of the
    // last pitch does not keep a stale increment when only the offset moves.
    settled.pitchOffsetTarget = 15; // an octave above the offset of 3
    for (int n = 0; n < 400; ++n)
        settled.updatePitch(again, 0.3, kOversampled);
    EXPECT_NEAR(settled.phaseIncrement / copy.phaseIncrement, 2.0, 1e-9);
}

TEST(Oscillator, ClearingSnapsToTheControlsAndKeepsThePitch) {
    Oscillator osc = holding(50, 0);
    osc.phase = 700.5;
    osc.waveMix = 0.3;
    osc.waveTarget = 1.0;
    osc.pitchOffsetTarget = -5;
    osc.targetPitch = 62;
    osc.clearState();
    EXPECT_EQ(osc.phase, 0.0);
    EXPECT_EQ(osc.waveMix, 1.0);
    EXPECT_EQ(osc.pitchOffset, -5.0);
    EXPECT_EQ(osc.pitch, 50.0);
    EXPECT_EQ(osc.targetPitch, 62.0);
}

TEST(OscillatorPass, ReadsInterpolatedTablesAndWrapsThePhase) {
    // The default coupling (b0 1, nothing else) only inverts: step() = -s.
    const auto tables = rampTables(false, false);
    Oscillator osc;
    osc.phase = 2046.25;
    osc.phaseIncrement = 1.5;
    osc.waveMix = 0.0;
    CouplingHighPass through;
    OscillatorPass pass(osc, through, *tables);
    EXPECT_DOUBLE_EQ(pass.step(), -2046.25);
    EXPECT_DOUBLE_EQ(pass.step(), -(0.25 * 2047 + 0.75 * 0)); // between the end and the guard
    EXPECT_DOUBLE_EQ(pass.step(), -1.25);                     // wrapped
    // The square enters at half amplitude; a cross-fade weighs both sets. (A pass takes
    // the mix as it starts, so each mix gets a pass of its own from where the last left.)
    pass.storeTo(osc, through);
    osc.waveMix = 1.0;
    OscillatorPass square(osc, through, *tables);
    EXPECT_DOUBLE_EQ(square.step(), -0.5 * 2.75);
    square.storeTo(osc, through);
    osc.waveMix = 0.25;
    OscillatorPass fade(osc, through, *tables);
    EXPECT_DOUBLE_EQ(fade.step(), -(4.25 * 0.75 + 4.25 * 0.25 * 0.5));
}

// Outside a cross-fade a pass reads one set through one formula for both waveforms; it
// must give, bit for bit, what the saw's and the square's own formulas give, through
// the coupling high-pass as the engine runs it: signed zeros, negative, tiny and large
// table values, every kind of mix, fractions from 0 up.
TEST(OscillatorPass, OneSetAtATimeGivesEachWaveformsOwnBits) {
    auto tables = std::make_unique<WaveTableSet>();
    const float values[] = {-0.0f,   0.0f,  -0.0f, -1.0f, 0.75f, 1e-38f,  -1e-45f, -0.0f,
                            3.0e38f, -0.3f, 0.0f,  -0.0f, 1.0f,  -1e-30f, 0.0f,    0.5f};
    constexpr int kValues = sizeof(values) / sizeof(values[0]);
    for (int t = 0; t < kWaveTableCount; ++t)
        for (int i = 0; i < kWaveTableSize; ++i)
            tables->data[t][i] = values[(i * (t % 5 + 1)) % kValues];
    // The two sets read, weighed and summed as the cross-fade does it.
    const auto reference = [&](double mix, double phase, CouplingHighPass& hp) {
        const float* saw = tables->saw(3);
        const float* square = tables->square(3);
        const int i = static_cast<int>(phase);
        const double fr = phase - i;
        double s = 0.0;
        if (mix < 1.0) s = (fr * saw[i + 1] + saw[i] * (1.0 - fr)) * (1.0 - mix);
        if (mix > 0.0) s += (fr * square[i + 1] + square[i] * (1.0 - fr)) * mix * 0.5;
        return hp.process(s);
    };
    const double mixes[] = {0.0, -0.0, 1.0, 0.25, 1e-300, std::numeric_limits<double>::quiet_NaN()};
    for (const double mix : mixes) {
        for (const double increment : {1.0, 0.25, 0.375, 1.0 / 3.0}) {
            SCOPED_TRACE(testing::Message() << "mix " << mix << ", increment " << increment);
            Oscillator osc;
            osc.mipLevel = 3;
            osc.waveMix = mix;
            osc.phaseIncrement = increment;
            CouplingHighPass hp;
            hp.design(70.0, kOversampled);
            CouplingHighPass referenceHp = hp;
            OscillatorPass pass(osc, hp, *tables);
            for (int n = 0; n < 4 * kValues; ++n) {
                const double expected = reference(mix, pass.phase, referenceHp);
                const double got = pass.step();
                ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(expected))
                    << "step " << n << ": " << got << " against " << expected;
            }
        }
    }
}

TEST(OscillatorPass, ReadsTheSecondSetOnlyDuringACrossFade) {
    const struct {
        double waveMix;
        bool poisonSaw, poisonSquare;
    } cases[] = {{0.0, false, true}, {1.0, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.waveMix);
        const auto tables = rampTables(c.poisonSaw, c.poisonSquare);
        Oscillator osc;
        osc.waveMix = c.waveMix;
        osc.phaseIncrement = 37.3;
        CouplingHighPass hp;
        hp.design(70.0, kOversampled);
        OscillatorPass pass(osc, hp, *tables);
        for (int n = 0; n < 200; ++n)
            ASSERT_TRUE(std::isfinite(pass.step())) << n;
    }
}

TEST(OscillatorPass, StoresItsStateBackBetweenPasses) {
    // Eight steps as two passes of four, written back and reloaded, equal eight steps of
    // one pass: the phase and the high-pass memories survive the hand-over.
    const WaveTableSet& tables = *sharedTables();
    Oscillator osc = holding(45, 0);
    osc.waveMix = 0.4;
    CouplingHighPass hp;
    hp.design(214.0, kOversampled);

    Oscillator oscOnce = osc;
    CouplingHighPass hpOnce = hp;
    std::vector<double> once;
    OscillatorPass whole(oscOnce, hpOnce, tables);
    for (int n = 0; n < 8; ++n)
        once.push_back(whole.step());

    std::vector<double> split;
    for (int p = 0; p < 2; ++p) {
        OscillatorPass pass(osc, hp, tables);
        for (int n = 0; n < 4; ++n)
            split.push_back(pass.step());
        pass.storeTo(osc, hp);
    }
    EXPECT_EQ(split, once);
    EXPECT_EQ(osc.phase, whole.phase);
    EXPECT_EQ(hp.couplingX1, whole.coupling.couplingX1);
    EXPECT_EQ(hp.couplingY1, whole.coupling.couplingY1);
}

TEST(CouplingHighPass, RejectsDcInvertsAndPassesTheAudibleRange) {
    for (double cornerHz : {70.0, 160.0, 400.0}) {
        SCOPED_TRACE(cornerHz);
        CouplingHighPass hp;
        hp.design(cornerHz, kOversampled);
        // A step in: the first output is the inverted step, then it decays to nothing.
        EXPECT_DOUBLE_EQ(hp.process(1.0), -(1 + hp.couplingA1) / 2);
        double y = 0;
        for (int n = 0; n < static_cast<int>(kOversampled); ++n)
            y = hp.process(1.0);
        EXPECT_LT(std::fabs(y), 1e-9);

        // About -3 dB at the corner, level 1 (inverted) well above it.
        const auto level = [&](double freqHz) {
            CouplingHighPass sine = hp;
            sine.clearState();
            std::vector<double> out;
            for (int n = 0; n < 88200; ++n)
                out.push_back(sine.process(std::sin(2 * kPi * freqHz * n / kOversampled)));
            return enginetest::sineAmplitude(out, freqHz, kOversampled, 44100);
        };
        EXPECT_NEAR(toDb(level(cornerHz)), -3.0, 0.1);
        EXPECT_NEAR(toDb(level(5000.0)), 0.0, 0.05);
    }
}

TEST(CouplingHighPass, RedesignKeepsTheMemoriesAndNeedsHalfAHertzOrAnInvalidation) {
    CouplingHighPass hp;
    hp.design(160.0, kOversampled);
    for (double x : {0.3, -0.7, 0.2})
        hp.process(x);
    const double x1 = hp.couplingX1, y1 = hp.couplingY1;
    const double pole = hp.couplingA1;

    hp.design(160.4, kOversampled);
    EXPECT_EQ(hp.couplingA1, pole);
    EXPECT_EQ(hp.lastCouplingHz, 160.0);
    hp.design(160.6, kOversampled);
    EXPECT_NE(hp.couplingA1, pole);
    EXPECT_EQ(hp.lastCouplingHz, 160.6);
    // A new coefficient set is not a new signal: the memories carry on.
    EXPECT_EQ(hp.couplingX1, x1);
    EXPECT_EQ(hp.couplingY1, y1);

    // The corner alone does not see a new rate; invalidating forces the design.
    const double at441 = hp.couplingA1;
    hp.design(160.6, 4 * 96000.0);
    EXPECT_EQ(hp.couplingA1, at441);
    hp.invalidate();
    hp.design(160.6, 4 * 96000.0);
    EXPECT_NEAR(hp.couplingA1, std::exp(-2 * kPi * 160.6 / (4 * 96000.0)), 1e-15);

    // Clearing the memories leaves the design.
    const double b0 = hp.couplingB0;
    hp.clearState();
    EXPECT_EQ(hp.couplingX1, 0.0);
    EXPECT_EQ(hp.couplingY1, 0.0);
    EXPECT_EQ(hp.couplingB0, b0);
    EXPECT_EQ(hp.process(0.0), 0.0);
}
