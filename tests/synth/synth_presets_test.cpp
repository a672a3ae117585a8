// The synth's factory presets as programs: what a program change writes, what it
// leaves alone, refused program numbers, and the preset parameter's drive-tone rule.
#include "params/ParamMapping.h"
#include "synth/Tarvex.h"
#include "tests/params/PluginValues.h"

#include <gtest/gtest.h>
#include <limits>
#include <vector>

using paramtest::cells;
using namespace tarvex;

namespace {

// Plain values of parameters 0..13 and the drive tone each program sets.
struct PresetRow {
    const char* name;
    float values[14];
    float driveTone;
};

// clang-format off
const PresetRow kPresets[7] = {
    {"Init",            {0, 50, 40,  65, 500,  50, 0, 0, 0,  0, 0,  0,  110, 50}, 50},
    {"Squelch",         {0, 32, 88,  62, 170,  60, 0, 0, 0,  0, 0,  15, 110, 60}, 50},
    {"Rubber",          {0, 38, 55,  45, 1600, 50, 0, 0, 0,  0, 0,  20, 110, 50}, 50},
    {"Driven",          {0, 42, 70,  55, 420,  60, 0, 0, 85, 1, 0,  10, 110, 55}, 60},
    {"Everybody Needs", {0, 5,  100, 60, 100,  35, 0, 1, 0,  0, 0,  10, 110, 60}, 50},
    {"Higher State",    {0, 56, 93,  93, 650,  90, 0, 0, 65, 3, 15, 20, 110, 75}, 50},
    {"Raw Chicago",     {0, 40, 60,  50, 700,  50, 0, 0, 0,  0, 0,  5,  110, 50}, 50},
};
// clang-format on

} // namespace

TEST(SynthPresets, EveryProgramAppliesItsValuesAndDriveTone) {
    for (int p = 0; p < 7; ++p) {
        SCOPED_TRACE(kPresets[p].name);
        Tarvex t;
        t.setParameterNormalized(kParamDriveTone, 0.0f); // the program must set it
        t.setProgram(p);
        EXPECT_EQ(t.parameters.getProgram(), p);
        EXPECT_EQ(t.parameters.preset(p).name, kPresets[p].name);
        for (int k = 0; k < 14; ++k) {
            const float expected = kPresets[p].values[k];
            EXPECT_NEAR(t.getParameterPlain(k), expected, 1e-4f * (1.0f + expected))
                << t.parameters.descriptor(k).id;
        }
        EXPECT_EQ(t.getParameterPlain(kParamPreset), static_cast<float>(p));
        EXPECT_EQ(t.getParameterText(kParamPreset), kPresets[p].name);
        EXPECT_FLOAT_EQ(t.getParameterPlain(kParamDriveTone), kPresets[p].driveTone);
        EXPECT_TRUE(t.resetRequested.load());
    }
}

TEST(SynthPresets, DrivenShowsItsTexts) {
    Tarvex t;
    t.setProgram(3);
    EXPECT_EQ(t.getParameterText(kParamDrive), "85%");
    EXPECT_EQ(t.getParameterText(kParamDriveType), "Fuzz");
    EXPECT_EQ(t.getParameterText(kParamSlide), "110 ms");
    EXPECT_EQ(t.getParameterText(kParamPreset), "Driven");
    EXPECT_EQ(t.getParameterText(kParamDriveTone), "60%");

    t.setProgram(5);
    EXPECT_EQ(t.getParameterText(kParamDriveType), "Clip");
    EXPECT_EQ(t.getParameterPlain(kParamDriveType), 3.0f);
    EXPECT_EQ(t.getParameterText(kParamCutRange), "15%");
}

// Parameters 15 to 20 are not in the value lists; only the drive tone follows the preset.
TEST(SynthPresets, ProgramLeavesTheUnlistedParametersAlone) {
    Tarvex t;
    t.setParameterNormalized(kParamAccentLight, 1.0f);
    t.setParameterNormalized(kParamSlideLight, 1.0f);
    t.setParameterNormalized(kParamAccThresh, 0.25f);
    t.setParameterNormalized(kParamGlideBack, 1.0f);
    t.setParameterNormalized(kParamTheme, 1.0f);
    t.setProgram(6);
    EXPECT_EQ(t.getParameterNormalized(kParamAccentLight), 1.0f);
    EXPECT_EQ(t.getParameterNormalized(kParamSlideLight), 1.0f);
    EXPECT_EQ(t.getParameterNormalized(kParamAccThresh), 0.25f);
    EXPECT_EQ(t.getParameterNormalized(kParamGlideBack), 1.0f);
    EXPECT_EQ(t.getParameterNormalized(kParamTheme), 1.0f);
}

TEST(SynthPresets, StateAfterConstruction) {
    Tarvex t;
    EXPECT_EQ(t.parameters.getProgram(), 0);
    EXPECT_EQ(t.getProgramCount(), 7);
    EXPECT_EQ(t.getParameterText(kParamPreset), "Init");
    // Defaults, not preset 0: Init has resonance 40, env mod 65, drive type Tube.
    EXPECT_EQ(t.getParameterText(kParamReso), "50%");
    EXPECT_EQ(t.getParameterText(kParamEnvMod), "50%");
    EXPECT_EQ(t.getParameterText(kParamDriveType), "Fuzz");
    EXPECT_FALSE(t.resetRequested.load());
    for (std::int32_t k = 0; k < t.parameters.presetCount(); ++k) {
        const mpc::Preset& p = t.parameters.preset(k);
        EXPECT_EQ(p.values.size(), 15u) << p.name;
    }
}

// Writing the preset parameter sets only the drive tone; it neither applies the preset
// nor changes the current program.
TEST(SynthPresets, PresetParameterSetsOnlyTheDriveTone) {
    struct Case {
        float normalized;
        float driveTone;
    };
    for (const Case& c : {Case{0.5f, 60.0f}, Case{1.0f, 50.0f}, Case{0.0f, 50.0f}}) {
        SCOPED_TRACE(c.normalized);
        Tarvex t;
        t.setParameterNormalized(kParamDriveTone, 0.1f);
        std::vector<float> expected = cells(t);
        t.setParameterNormalized(kParamPreset, c.normalized);
        expected[kParamPreset] = c.normalized;
        expected[kParamDriveTone] =
            mpc::toNormalized(t.parameters.descriptor(kParamDriveTone), c.driveTone);
        EXPECT_EQ(cells(t), expected);
        EXPECT_EQ(t.parameters.getProgram(), 0);
        EXPECT_FALSE(t.resetRequested.load());
    }
}

// Rounding decides the preset number: halves go away from zero, and anything outside
// 0..6 (or not a number) keeps the drive tone.
TEST(SynthPresets, DriveToneRuleRoundsThePresetNumber) {
    struct Case {
        float plain;
        float driveTone;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {{2.5f, 60.0f}, {3.4f, 60.0f}, {3.5f, 50.0f},  {5.6f, 50.0f},
                          {6.5f, 20.0f}, {7.0f, 20.0f}, {-0.5f, 20.0f}, {-0.4f, 50.0f},
                          {nan, 20.0f},  {inf, 20.0f},  {-inf, 20.0f},  {1e30f, 20.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain);
        Tarvex t;
        t.setParameterPlain(kParamDriveTone, 20.0f);
        t.onParameterChanged(kParamPreset, c.plain);
        EXPECT_FLOAT_EQ(t.getParameterPlain(kParamDriveTone), c.driveTone);
    }
    Tarvex t;
    t.setParameterPlain(kParamDriveTone, 20.0f);
    t.onParameterChanged(kParamDrive, 3.0f); // other parameters have no side effect
    EXPECT_FLOAT_EQ(t.getParameterPlain(kParamDriveTone), 20.0f);
}
