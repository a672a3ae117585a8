// The synth's 21 parameters as the host sees them right after construction: identity
// of each descriptor, cell values, display texts and automation flags.
#include "params/ParamMapping.h"
#include "synth/Tarvex.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

using mpc::ParamKind;
using namespace tarvex;

namespace {

// One expected row per parameter, in index order, holding what the host should see for that
// parameter's descriptor and its text right after construction.
struct Row {
    const char* id;
    const char* name;
    const char* unit;
    ParamKind kind;
    float minValue, maxValue, defaultValue;
    // Worked from the range, e.g. volume (0 - -24) / (6 - -24) = 0.8, slide (110 - 10) / 240 =
    // 0.41666666, accent threshold 99 / 126 = 0.78571427; for the logarithmic decay it is
    // log(500/100) / log(2500/100) = 0.5.
    double normalizedDefault; // to eight digits
    bool logarithmic;
    int precision;
    bool automatable;
    const char* display; // text right after construction
};

// Short aliases keep the table's kind column narrow enough to stay aligned.
constexpr ParamKind Co = ParamKind::Continuous;
constexpr ParamKind Ch = ParamKind::Choice;
constexpr ParamKind T = ParamKind::Toggle;

// clang-format off
const Row kTable[kNumParams] = {
    {"volume",      "Volume",           "dB", Co, -24, 6,    0,   0.8,        false, 1, true,  "+0.0 dB"},
    {"cutoff",      "Cutoff",           "%",  Co,  0,  100,  50,  0.5,        false, 0, true,  "50%"},
    {"reso",        "Resonance",        "%",  Co,  0,  100,  50,  0.5,        false, 0, true,  "50%"},
    {"envmod",      "Env Mod",          "%",  Co,  0,  100,  50,  0.5,        false, 0, true,  "50%"},
    {"decay",       "Decay",            "ms", Co,  100, 2500, 500, 0.5,       true,  0, true,  "500 ms"},
    {"accent",      "Accent",           "%",  Co,  0,  100,  50,  0.5,        false, 0, true,  "50%"},
    {"tune",        "Tune",             "st", Co, -12, 12,   0,   0.5,        false, 2, true,  "+0.00 st"},
    {"wave",        "Waveform",         "",   Ch,  0,  1,    0,   0.0,        false, 2, true,  "Saw"},
    {"drive",       "Drive",            "%",  Co,  0,  100,  0,   0.0,        false, 0, true,  "0%"},
    {"drivetype",   "Drive Type",       "",   Ch,  0,  3,    1,   0.33333334, false, 2, true,  "Fuzz"},
    {"cutrange",    "Cutoff Range",     "%",  Co,  0,  100,  0,   0.0,        false, 0, true,  "0%"},
    {"bassboost",   "Bass Boost",       "%",  Co,  0,  100,  0,   0.0,        false, 0, true,  "0%"},
    {"slide",       "Slide Time",       "ms", Co,  10, 250,  110, 0.41666666, false, 0, true,  "110 ms"},
    {"accsweep",    "Accent Sweep",     "%",  Co,  0,  100,  50,  0.5,        false, 0, true,  "50%"},
    {"preset",      "Preset",           "",   Ch,  0,  6,    0,   0.0,        false, 2, false, "Init"},
    {"accentlight", "Accent Light",     "",   T,   0,  1,    0,   0.0,        false, 2, false, "Off"},
    {"slidelight",  "Slide Light",      "",   T,   0,  1,    0,   0.0,        false, 2, false, "Off"},
    {"accthresh",   "Accent Threshold", "",   Co,  1,  127,  100, 0.78571427, false, 0, true,  "100"},
    {"glideback",   "Glide Back",       "",   Ch,  0,  1,    0,   0.0,        false, 2, true,  "Off"},
    {"drivetone",   "Drive Tone",       "%",  Co,  0,  100,  50,  0.5,        false, 0, true,  "50%"},
    {"theme",       "Theme",            "",   Ch,  0,  1,    0,   0.0,        false, 2, false, "Silver"},
};
// clang-format on

} // namespace

// Compares every descriptor field with its row; skew is expected to be 1 for all 21, and choice
// labels must exist exactly for the Choice kind, so toggles carry none.
TEST(SynthTable, DescriptorsInIndexOrder) {
    Tarvex t;
    ASSERT_EQ(t.getParameterCount(), kNumParams);
    for (int k = 0; k < kNumParams; ++k) {
        const Row& r = kTable[k];
        const mpc::ParamDescriptor& d = t.parameters.descriptor(k);
        SCOPED_TRACE(r.id);
        EXPECT_EQ(d.id, r.id);
        EXPECT_EQ(d.name, r.name);
        EXPECT_EQ(d.unit, r.unit);
        EXPECT_EQ(d.kind, r.kind);
        EXPECT_EQ(d.minValue, r.minValue);
        EXPECT_EQ(d.maxValue, r.maxValue);
        EXPECT_EQ(d.defaultValue, r.defaultValue);
        EXPECT_EQ(d.skew, 1.0f);
        EXPECT_EQ(d.logarithmic, r.logarithmic);
        EXPECT_EQ(d.precision, r.precision);
        EXPECT_EQ(d.automatable, r.automatable);
        EXPECT_EQ(d.choices.empty(), r.kind != Ch);
    }
}

// Label order matters: a choice's plain value indexes these lists, so drive type 1 reads "Fuzz".
TEST(SynthTable, ChoiceLabels) {
    Tarvex t;
    using Labels = std::vector<std::string>;
    EXPECT_EQ(t.parameters.descriptor(kParamWave).choices, (Labels{"Saw", "Square"}));
    EXPECT_EQ(t.parameters.descriptor(kParamDriveType).choices,
              (Labels{"Tube", "Fuzz", "Fold", "Clip"}));
    EXPECT_EQ(t.parameters.descriptor(kParamPreset).choices,
              (Labels{"Init", "Squelch", "Rubber", "Driven", "Everybody Needs", "Higher State",
                      "Raw Chicago"}));
    EXPECT_EQ(t.parameters.descriptor(kParamGlideBack).choices, (Labels{"Off", "On"}));
    EXPECT_EQ(t.parameters.descriptor(kParamTheme).choices, (Labels{"Silver", "Black"}));
}

// The cells start at the defaults, not at preset 0's values.
TEST(SynthTable, NormalizedDefaults) {
    // Each cell is checked twice: within 1e-7 of the table's eight-digit value, and bit for bit
    // against toNormalized of the descriptor's own default.
    Tarvex t;
    for (int k = 0; k < kNumParams; ++k) {
        SCOPED_TRACE(kTable[k].id);
        EXPECT_NEAR(t.getParameterNormalized(k), kTable[k].normalizedDefault, 1e-7);
        const mpc::ParamDescriptor& d = t.parameters.descriptor(k);
        EXPECT_EQ(t.getParameterNormalized(k), mpc::toNormalized(d, d.defaultValue));
    }
}

// Covers all 21 indices, choices and toggles included, so a wrong default also shows up as a wrong
// text.
TEST(SynthTable, DisplayTextsAfterConstruction) {
    Tarvex t;
    for (int k = 0; k < kNumParams; ++k)
        EXPECT_EQ(t.getParameterText(k), kTable[k].display) << kTable[k].id;
}

// One display check: the normalized value written to an index and the text expected back.
struct DisplayCase {
    std::int32_t index;
    float normalized;
    const char* text;
};

// The synth's own formats at the ends of the ranges and in between.
TEST(SynthTable, DisplayFormats) {
    // Cases sit at range ends plus a few in between; drive tone 0.123 gives plain 12.3, shown
    // "12%" at precision 0, and drive type 0.5 gives plain 1.5, which lands on "Fold" at index 2.
    const DisplayCase cases[] = {
        {kParamVolume, 0.0f, "-24.0 dB"}, {kParamVolume, 1.0f, "+6.0 dB"},
        {kParamDecay, 0.0f, "100 ms"},    {kParamDecay, 1.0f, "2500 ms"},
        {kParamSlide, 1.0f, "250 ms"},    {kParamTune, 0.0f, "-12.00 st"},
        {kParamTune, 1.0f, "+12.00 st"},  {kParamAccThresh, 0.0f, "1"},
        {kParamAccThresh, 1.0f, "127"},   {kParamCutoff, 1.0f, "100%"},
        {kParamDriveTone, 0.123f, "12%"}, {kParamDriveType, 0.5f, "Fold"},
        {kParamDriveType, 1.0f, "Clip"},  {kParamWave, 1.0f, "Square"},
        {kParamAccentLight, 1.0f, "On"},  {kParamSlideLight, 1.0f, "On"},
        {kParamGlideBack, 1.0f, "On"},    {kParamTheme, 1.0f, "Black"},
    };
    for (const DisplayCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " n " << c.normalized);
        // A fresh synth per case, so an earlier write never leaks into a later text.
        Tarvex t;
        t.setParameterNormalized(c.index, c.normalized);
        EXPECT_EQ(t.getParameterText(c.index), c.text);
    }
}

// The synth's formats keep the sign of a value that rounds to zero, and any index the
// table does not name shows a percentage.
TEST(SynthTable, DisplayHookDirectly) {
    // Calls the display hook with plain values rather than normalized ones, so values outside any
    // cell's reach can be tried.
    Tarvex t;
    std::string text;
    // -0.01 dB rounds to zero at one decimal but keeps its minus sign.
    ASSERT_TRUE(t.getParameterDisplay(kParamVolume, text, -0.01f));
    EXPECT_EQ(text, "-0.0 dB");
    ASSERT_TRUE(t.getParameterDisplay(kParamTune, text, 0.0f));
    EXPECT_EQ(text, "+0.00 st");
    // Index 25 lies beyond the table and still gets the percentage format, with 42.4 rounded to
    // "42%".
    ASSERT_TRUE(t.getParameterDisplay(25, text, 42.4f));
    EXPECT_EQ(text, "42%");
    // The hook returns false for the preset, so its text is not produced by this formatter.
    EXPECT_FALSE(t.getParameterDisplay(kParamPreset, text, 3.0f));
    // The threshold shows the whole number the engine takes: halves round away from zero.
    for (const auto& [plain, shown] : {std::pair{64.5f, "65"}, {63.5f, "64"}, {64.49f, "64"}}) {
        // 64.5 shows "65" and 63.5 shows "64", so both halves round up and not to even; 64.49
        // stays at "64".
        ASSERT_TRUE(t.getParameterDisplay(kParamAccThresh, text, plain));
        EXPECT_EQ(text, shown) << plain;
    }
}

// Index kNumParams is one past the last parameter: reading it gives 0, and writing it must change
// none of the 21 cells.
TEST(SynthTable, IndexBeyondTheTableIsIgnored) {
    Tarvex t;
    EXPECT_EQ(t.getParameterNormalized(kNumParams), 0.0f);
    // Snapshot of every cell before the out-of-range write, compared one by one afterwards.
    std::vector<float> before;
    for (int k = 0; k < kNumParams; ++k)
        before.push_back(t.getParameterNormalized(k));
    t.setParameterNormalized(kNumParams, 0.5f);
    for (int k = 0; k < kNumParams; ++k)
        EXPECT_EQ(t.getParameterNormalized(k), before[static_cast<std::size_t>(k)]);
}
