// The 21 parameters of the built plug-in as a host lists, shows and types them.
#include "TarvexHost.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

using vsthost::VstPlugin;

namespace {

// How a parameter describes itself to the properties request; PropertiesByKind checks a different
// set of fields for each kind.
enum class Kind { Continuous, Choice, Toggle };

struct ParamRow {
    const char* name;
    const char* unit;
    const char* display; // right after construction
    float normalized;    // right after construction
    bool automatable;
    Kind kind;
    // For a choice, the highest index, one less than the number of entries: Waveform's 1 allows
    // Saw and Square, Drive Type's 3 allows four types.
    std::int32_t maxIndex; // choices only
};

// Rows are in parameter-index order, so kParams[i] describes parameter i. The defaults are
// consistent with linear maps such as Volume -24 + 30x dB (0.8 gives +0.0 dB), Slide Time 10 +
// 240x ms (100/240 gives 110 ms) and Accent Threshold 1 + 126x (99/126 gives 100).
const ParamRow kParams[] = {
    {"Volume", "dB", "+0.0 dB", 0.8f, true, Kind::Continuous, 0},
    {"Cutoff", "%", "50%", 0.5f, true, Kind::Continuous, 0},
    {"Resonance", "%", "50%", 0.5f, true, Kind::Continuous, 0},
    {"Env Mod", "%", "50%", 0.5f, true, Kind::Continuous, 0},
    {"Decay", "ms", "500 ms", 0.5f, true, Kind::Continuous, 0},
    {"Accent", "%", "50%", 0.5f, true, Kind::Continuous, 0},
    {"Tune", "st", "+0.00 st", 0.5f, true, Kind::Continuous, 0},
    {"Waveform", "", "Saw", 0.0f, true, Kind::Choice, 1},
    {"Drive", "%", "0%", 0.0f, true, Kind::Continuous, 0},
    {"Drive Type", "", "Fuzz", 1.0f / 3.0f, true, Kind::Choice, 3},
    {"Cutoff Range", "%", "0%", 0.0f, true, Kind::Continuous, 0},
    {"Bass Boost", "%", "0%", 0.0f, true, Kind::Continuous, 0},
    {"Slide Time", "ms", "110 ms", 100.0f / 240.0f, true, Kind::Continuous, 0},
    {"Accent Sweep", "%", "50%", 0.5f, true, Kind::Continuous, 0},
    {"Preset", "", "Init", 0.0f, false, Kind::Choice, 6},
    {"Accent Light", "", "Off", 0.0f, false, Kind::Toggle, 0},
    {"Slide Light", "", "Off", 0.0f, false, Kind::Toggle, 0},
    {"Accent Threshold", "", "100", 99.0f / 126.0f, true, Kind::Continuous, 0},
    {"Glide Back", "", "Off", 0.0f, true, Kind::Choice, 1},
    {"Drive Tone", "%", "50%", 0.5f, true, Kind::Continuous, 0},
    {"Theme", "", "Silver", 0.0f, false, Kind::Choice, 1},
};

using TarvexParameters = tarvextest::OpenedTarvex;

} // namespace

TEST_F(TarvexParameters, EveryParameterAfterConstruction) {
    // The count is checked first so the loop cannot index past the table.
    ASSERT_EQ(plugin->numParameters(), static_cast<std::int32_t>(std::size(kParams)));
    for (std::int32_t i = 0; i < plugin->numParameters(); ++i) {
        const ParamRow& row = kParams[i];
        SCOPED_TRACE(testing::Message() << "parameter " << i << " " << row.name);
        EXPECT_EQ(plugin->parameterName(i), row.name);
        EXPECT_EQ(plugin->parameterLabel(i), row.unit);
        EXPECT_EQ(plugin->parameterDisplay(i), row.display);
        // A tolerance is used because defaults such as 1/3 and 99/126 have no exact float value.
        EXPECT_NEAR(plugin->parameter(i), row.normalized, 1e-6f);
        // Only Preset, the two lights and Theme report as not automatable.
        EXPECT_EQ(plugin->canBeAutomated(i), row.automatable);
    }
}

TEST_F(TarvexParameters, PropertiesByKind) {
    for (std::int32_t i = 0; i < plugin->numParameters(); ++i) {
        const ParamRow& row = kParams[i];
        SCOPED_TRACE(testing::Message() << "parameter " << i << " " << row.name);
        VstParameterProperties p;
        std::memset(&p, 0x5A, sizeof p); // what the plug-in does not set must be cleared
        ASSERT_EQ(plugin->dispatch(effGetParameterProperties, i, 0, &p), 1);
        EXPECT_STREQ(p.label, row.name);
        // The short label is the name cut to its first seven characters, so "Accent Threshold"
        // becomes "Accent " with its trailing space.
        EXPECT_EQ(std::string(p.shortLabel), std::string(row.name).substr(0, 7));
        switch (row.kind) {
        case Kind::Choice:
            EXPECT_EQ(p.flags, kVstParameterUsesIntegerMinMax | kVstParameterUsesIntStep);
            EXPECT_EQ(p.minInteger, 0);
            EXPECT_EQ(p.maxInteger, row.maxIndex);
            EXPECT_EQ(p.stepInteger, 1);
            EXPECT_EQ(p.largeStepInteger, 1);
            break;
        // A toggle is a switch with no integer range.
        case Kind::Toggle:
            EXPECT_EQ(p.flags, kVstParameterIsSwitch);
            EXPECT_EQ(p.maxInteger, 0);
            break;
        case Kind::Continuous:
            EXPECT_EQ(p.flags, 0);
            EXPECT_EQ(p.stepInteger, 0);
            break;
        }
        // For every kind, unused fields must read zero rather than the 0x5A fill.
        EXPECT_EQ(p.stepFloat, 0.0f);
        EXPECT_EQ(p.displayIndex, 0);
        EXPECT_EQ(p.category, 0);
        EXPECT_EQ(p.categoryLabel[0], '\0');
        const char zeros[sizeof p.future] = {};
        EXPECT_EQ(std::memcmp(p.future, zeros, sizeof zeros), 0);
    }
}

// The read-back must equal the written value exactly, so a choice keeps what was written (Drive
// Type stays 0.5), and only the display settles on an entry: 0.5 shows Fold.
TEST_F(TarvexParameters, WritesShowInTheDisplay) {
    struct Case {
        std::int32_t index;
        float normalized;
        const char* display;
    };
    const Case cases[] = {
        {0, 0.0f, "-24.0 dB"}, {0, 1.0f, "+6.0 dB"},   {1, 0.75f, "75%"},   {4, 0.0f, "100 ms"},
        {4, 1.0f, "2500 ms"},  {6, 0.0f, "-12.00 st"}, {7, 1.0f, "Square"}, {9, 0.5f, "Fold"},
        {9, 1.0f, "Clip"},     {15, 1.0f, "On"},       {17, 1.0f, "127"},   {20, 1.0f, "Black"},
        {12, 1.0f, "250 ms"},  {18, 0.7f, "On"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " <- " << c.normalized);
        plugin->setParameter(c.index, c.normalized);
        EXPECT_EQ(plugin->parameter(c.index), c.normalized);
        EXPECT_EQ(plugin->parameterDisplay(c.index), c.display);
    }
}

// The cases run in order on one instance, and the expected display is what remains after each
// case. A refused text therefore leaves the previous value: "abc" still shows the 100% that "200"
// was clamped to.
TEST_F(TarvexParameters, TypedText) {
    struct Case {
        std::int32_t index;
        const char* text;
        bool taken;
        const char* display; // afterwards
    };
    // Choice names match only when exact, with no lower case and no trailing space, while numbers
    // may carry a leading space or a unit. The toggle takes "1" but not its own display text "On".
    const Case cases[] = {
        {1, " 75", true, "75%"},     {1, "200", true, "100%"},      {1, "abc", false, "100%"},
        {9, "Fuzz", true, "Fuzz"},   {9, "Clip", true, "Clip"},     {9, "fuzz", false, "Clip"},
        {9, "Fuzz ", false, "Clip"}, {0, "-3 dB", true, "-3.0 dB"}, {15, "On", false, "Off"},
        {15, "1", true, "On"},       {4, "500", true, "500 ms"},    {9, "", false, "Clip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " <- \"" << c.text << "\"");
        EXPECT_EQ(plugin->setParameterText(c.index, c.text), c.taken);
        EXPECT_EQ(plugin->parameterDisplay(c.index), c.display);
    }
    // Decay's ends are 100 and 2500 ms, and 500 ms is their geometric mean (100 × 5 = 500 = 2500 /
    // 5), so typing 500 lands on the middle value 0.5.
    EXPECT_NEAR(plugin->parameter(4), 0.5f, 1e-6f); // decay maps logarithmically
}

TEST_F(TarvexParameters, NameIsWrittenWithoutOverrun) {
    // The longest name fits the 31 characters a name request allows: it must arrive
    // whole and terminated, with nothing written after the terminator.
    char text[32];
    std::memset(text, '#', sizeof text);
    // Index 17 is Accent Threshold, 16 characters and the longest name in the table. The reply is
    // not checked, only the bytes written.
    plugin->dispatch(effGetParamName, 17, 0, text);
    EXPECT_STREQ(text, "Accent Threshold");
    EXPECT_EQ(text[17], '#'); // nothing written past the terminator
}
