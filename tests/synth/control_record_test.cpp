// The per-block control snapshot: defaults, the drive mode swap, rounding of the
// whole-number controls, that building it never touches the heap, and that it is
// built only when a sound control was written.
#include "BlockScript.h"
#include "engine/ControlRecord.h"
#include "support/AllocCounter.h"
#include "synth/Tarvex.h"

#include <functional>
#include <gtest/gtest.h>

using namespace tarvex;

namespace {

void expectDefaults(const ControlRecord& r) {
    EXPECT_EQ(r.volume, 0.0);
    EXPECT_EQ(r.cutoff, 50.0);
    EXPECT_EQ(r.resonance, 50.0);
    EXPECT_EQ(r.envMod, 50.0);
    EXPECT_EQ(r.decay, 500.0);
    EXPECT_EQ(r.accent, 50.0);
    EXPECT_EQ(r.tune, 0.0);
    EXPECT_EQ(r.waveform, 0);
    EXPECT_EQ(r.drive, 0.0);
    EXPECT_EQ(r.driveMode, 1);
    EXPECT_EQ(r.driveTone, 50.0);
    EXPECT_EQ(r.cutoffRange, 0.0);
    EXPECT_EQ(r.bassBoost, 0.0);
    EXPECT_EQ(r.slideTime, 110.0);
    EXPECT_EQ(r.accentSweep, 50.0);
    EXPECT_EQ(r.accentThreshold, 100);
    EXPECT_FALSE(r.glideBack);
}

} // namespace

TEST(ControlRecord, DefaultRecordDescribesTheInitialSynth) {
    SCOPED_TRACE("default-constructed record");
    expectDefaults(ControlRecord{});
}

// Built from a fresh synth, the record matches the defaults up to the float rounding of
// the mapping (volume's default maps back to 3.6e-7 dB, decay's to 500 +- 1e-4).
TEST(ControlRecord, FreshSynthGivesTheDefaults) {
    Tarvex t;
    ControlRecord r = t.buildControlRecord();
    EXPECT_NEAR(r.volume, 0.0, 1e-6);
    EXPECT_NEAR(r.decay, 500.0, 1e-3);
    r.volume = 0.0;
    r.decay = 500.0;
    expectDefaults(r);
}

// Every float field is its parameter's plain value widened exactly.
TEST(ControlRecord, FloatFieldsAreTheWidenedPlainValues) {
    Tarvex t;
    for (int k = 0; k < kNumParams; ++k)
        t.setParameterNormalized(k, 0.137f + 0.04f * static_cast<float>(k));
    const ControlRecord r = t.buildControlRecord();
    const struct {
        double field;
        ParamIndex index;
    } fields[] = {{r.volume, kParamVolume},       {r.cutoff, kParamCutoff},
                  {r.resonance, kParamReso},      {r.envMod, kParamEnvMod},
                  {r.decay, kParamDecay},         {r.accent, kParamAccent},
                  {r.tune, kParamTune},           {r.drive, kParamDrive},
                  {r.driveTone, kParamDriveTone}, {r.cutoffRange, kParamCutRange},
                  {r.bassBoost, kParamBassBoost}, {r.slideTime, kParamSlide},
                  {r.accentSweep, kParamAccSweep}};
    for (const auto& f : fields)
        EXPECT_EQ(f.field, static_cast<double>(t.getParameterPlain(f.index)))
            << t.parameters.descriptor(f.index).id;
}

struct IntCase {
    const char* what;
    ParamIndex index;
    float normalized;
    int waveform, driveMode, accentThreshold;
    bool glideBack;
};

TEST(ControlRecord, WholeNumberControls) {
    // Unlisted fields hold their defaults: waveform 0, driveMode 1, threshold 100, off.
    const IntCase cases[] = {
        {"tube", kParamDriveType, 0.0f, 0, 0, 100, false},
        {"fuzz", kParamDriveType, 1.0f / 3.0f, 0, 1, 100, false},
        {"fold is engine mode 3", kParamDriveType, 2.0f / 3.0f, 0, 3, 100, false},
        {"clip is engine mode 2", kParamDriveType, 1.0f, 0, 2, 100, false},
        {"square from half way", kParamWave, 0.5f, 1, 1, 100, false},
        {"still saw below half", kParamWave, 0.49f, 0, 1, 100, false},
        {"glide back from half way", kParamGlideBack, 0.5f, 0, 1, 100, true},
        {"glide back off below half", kParamGlideBack, 0.49f, 0, 1, 100, false},
        {"threshold 64 at half", kParamAccThresh, 0.5f, 0, 1, 64, false},
        {"threshold bottom", kParamAccThresh, 0.0f, 0, 1, 1, false},
        {"threshold top", kParamAccThresh, 1.0f, 0, 1, 127, false},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.what);
        Tarvex t;
        t.setParameterNormalized(c.index, c.normalized);
        const ControlRecord r = t.buildControlRecord();
        EXPECT_EQ(r.waveform, c.waveform);
        EXPECT_EQ(r.driveMode, c.driveMode);
        EXPECT_EQ(r.accentThreshold, c.accentThreshold);
        EXPECT_EQ(r.glideBack, c.glideBack);
    }
}

TEST(ControlRecord, DecayFollowsTheLogarithmicMapping) {
    Tarvex t;
    const struct {
        float normalized;
        double ms;
    } cases[] = {{0.0f, 100.0}, {0.25f, 223.6068}, {0.5f, 500.0}, {1.0f, 2500.0}};
    for (const auto& c : cases) {
        t.setParameterNormalized(kParamDecay, c.normalized);
        EXPECT_NEAR(t.buildControlRecord().decay, c.ms, 1e-3) << c.normalized;
    }
}

// The audio thread builds the record once per block.
TEST(ControlRecord, BuildingDoesNotAllocate) {
    Tarvex t;
    t.setParameterNormalized(kParamDecay, 0.3f); // a powf path too
    testsupport::AllocationScope scope;
    double sum = 0.0;
    for (int i = 0; i < 4; ++i) {
        t.setParameterNormalized(kParamPreset, 0.5f); // nested drive tone write
        const ControlRecord r = t.buildControlRecord();
        sum += r.decay + r.driveMode + t.getParameterNormalized(kParamCutoff) +
               t.getParameterPlain(kParamDriveTone);
    }
    EXPECT_EQ(scope.stop(), 0);
    EXPECT_GT(sum, 0.0);
}

// The record is rebuilt and mapped only when a sound control was written: a marker left
// in a mapped value survives blocks without writes, and writes of the lights, the theme
// or the preset number alone; any write of a sound control (also of an unchanged value,
// or through a program or a preset's drive tone) maps the record again, in the next block.
TEST(ControlRecord, MappedAgainOnlyAfterASoundControlIsWritten) {
    synthtest::SynthRig rig;
    Tarvex& t = *rig.synth;
    const auto markAndRun = [&](const std::function<void()>& write) {
        rig.run({}, 64);
        t.engine.filterControl.resoTarget = -1.0; // no mapping gives this
        write();
        rig.run({}, 64);
        return t.engine.filterControl.resoTarget != -1.0;
    };
    const struct {
        const char* what;
        std::function<void()> write;
        bool mapped;
    } cases[] = {
        {"nothing written", [] {}, false},
        {"accent light", [&] { t.setParameterNormalized(kParamAccentLight, 1.0f); }, false},
        {"slide light", [&] { t.setParameterNormalized(kParamSlideLight, 1.0f); }, false},
        {"theme", [&] { t.setParameterNormalized(kParamTheme, 0.5f); }, false},
        {"resonance", [&] { t.setParameterNormalized(kParamReso, 0.8f); }, true},
        {"the same value again",
         [&] { t.setParameterNormalized(kParamReso, t.getParameterNormalized(kParamReso)); }, true},
        {"volume, by its plain value", [&] { t.setParameterPlain(kParamVolume, -6.0f); }, true},
        {"a program", [&] { t.setProgram(2); }, true},
        {"preset number (sets the drive tone)",
         [&] { t.setParameterNormalized(kParamPreset, 0.5f); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(markAndRun(c.write), c.mapped);
    }
    // A write the mapping saw gives the value the full mapping gives.
    t.setParameterNormalized(kParamReso, 0.3f);
    rig.run({}, 64);
    SynthEngine fresh;
    fresh.setParams(t.buildControlRecord());
    EXPECT_EQ(t.engine.filterControl.resoTarget, fresh.filterControl.resoTarget);
}
