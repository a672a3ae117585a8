// Display texts of current values and parsing of typed text: the display hook and its
// fallback, and the parse rules of each kind of parameter.
#include "TestPlugin.h"
#include "params/ParamMapping.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <string>

using paramtest::RecordingPlugin;
using Controls = paramtest::ControlsPlugin;

namespace {

// Shows parameter 0 in its own format and leaves the others to the default display.
class DisplayPlugin : public RecordingPlugin {
  public:
    bool getParameterDisplay(std::int32_t index, std::string& text, float plain) override {
        seenPlain = plain;
        if (index != 0) return false;
        text = "custom " + std::to_string(static_cast<int>(plain));
        return true;
    }
    float seenPlain = -1.0f;
};

// Shows its tune in a format of its own, printed as plug-ins print theirs.
class TuneDisplayPlugin : public Controls {
  public:
    bool getParameterDisplay(std::int32_t index, std::string& text, float plain) override {
        if (index != kTune) return false;
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%+.2f st", static_cast<double>(plain));
        text = buffer;
        return true;
    }
};

} // namespace

TEST(ParamText, DisplayHookFirstThenDefaultFormat) {
    DisplayPlugin p;
    p.addLinear("a", 0, 100, 40);
    mpc::ParamDescriptor d;
    d.id = "b";
    d.minValue = -1;
    d.maxValue = 1;
    d.precision = 3;
    p.addParameter(d);

    EXPECT_EQ(p.getParameterText(0), "custom 40");
    EXPECT_EQ(p.seenPlain, 40.0f); // the hook gets the plain value, not the normalized
    p.setParameterNormalized(1, 0.75f);
    EXPECT_EQ(p.getParameterText(1), "0.500");
    EXPECT_EQ(p.getParameterText(2), ""); // out of range: nothing, no crash
}

struct ParseCase {
    const char* what;
    std::int32_t index;
    const char* text;
    bool accepted;
    float plainAfter; // checked only when accepted
};

// Choices want an exact label; numbers are read from the start of the text.
TEST(ParamText, ParseRulesOfEachKind) {
    const ParseCase cases[] = {
        {"exact label", Controls::kDriveType, "Fuzz", true, 1.0f},
        {"last label", Controls::kDriveType, "Clip", true, 3.0f},
        {"label with spaces", Controls::kProgram, "Everybody Needs", true, 4.0f},
        {"case matters", Controls::kDriveType, "fuzz", false, 0},
        {"nothing is trimmed", Controls::kDriveType, "Fuzz ", false, 0},
        {"a number is no label", Controls::kDriveType, "2", false, 0},
        {"empty label text", Controls::kDriveType, "", false, 0},
        {"not a number", Controls::kCutoff, "abc", false, 0},
        {"empty number text", Controls::kCutoff, "", false, 0},
        {"leading space skipped", Controls::kCutoff, " 75", true, 75.0f},
        {"unit text ignored", Controls::kCutoff, "75%", true, 75.0f},
        {"above range clamps", Controls::kCutoff, "200", true, 100.0f},
        {"negative with unit", Controls::kTune, "-3 st", true, -3.0f},
        {"decimal point", Controls::kTune, "1.5", true, 1.5f},
        {"nan is refused", Controls::kCutoff, "nan", false, 0},
        {"inf clamps to the top", Controls::kCutoff, "inf", true, 100.0f},
        {"-inf clamps to the bottom", Controls::kCutoff, "-inf", true, 0.0f},
        {"overflow clamps", Controls::kCutoff, "1e999", true, 100.0f},
        {"toggle 1 is on", Controls::kLight, "1", true, 1.0f},
        {"toggle 0.7 is on", Controls::kLight, "0.7", true, 1.0f},
        {"toggle 0 is off", Controls::kLight, "0", true, 0.0f},
        {"toggle does not take On", Controls::kLight, "On", false, 0},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.what);
        Controls t;
        t.setParameterPlain(c.index, c.index == Controls::kLight ? 1.0f : 2.0f);
        const float before = t.getParameterNormalized(c.index);
        EXPECT_EQ(t.parseParameterText(c.index, c.text), c.accepted);
        if (c.accepted)
            EXPECT_NEAR(t.getParameterPlain(c.index), c.plainAfter, 1e-5f);
        else
            EXPECT_EQ(t.getParameterNormalized(c.index), before);
    }
}

TEST(ParamText, TypedLabelStoresTheChoiceNormalized) {
    Controls t;
    t.setParameterNormalized(Controls::kDriveType, 1.0f);
    ASSERT_TRUE(t.parseParameterText(Controls::kDriveType, "Fuzz"));
    EXPECT_EQ(t.getParameterNormalized(Controls::kDriveType), 1.0f / 3.0f);
    EXPECT_EQ(t.getParameterText(Controls::kDriveType), "Fuzz");
}

// A refused text neither stores nor notifies; an accepted one notifies once.
TEST(ParamText, ParseNotifiesOnlyOnSuccess) {
    RecordingPlugin p;
    p.addLinear("a", 0, 100, 0);
    p.addChoice("c", {"X", "Y"}, 0);
    EXPECT_FALSE(p.parseParameterText(0, "x"));
    EXPECT_FALSE(p.parseParameterText(1, "y"));
    EXPECT_FALSE(p.parseParameterText(0, nullptr));
    EXPECT_FALSE(p.parseParameterText(5, "1"));
    EXPECT_TRUE(p.notifications.empty());
    EXPECT_TRUE(p.parseParameterText(1, "Y"));
    ASSERT_EQ(p.notifications.size(), 1u);
    EXPECT_EQ(p.notifications[0], (paramtest::Notification{1, 1.0f}));
}

TEST(ParamText, ChoiceWithoutLabelsRefusesEverything) {
    RecordingPlugin p;
    p.addChoice("none", {}, 0);
    EXPECT_FALSE(p.parseParameterText(0, ""));
    EXPECT_FALSE(p.parseParameterText(0, "0"));
}

namespace {

// Puts the process's numeric locale on one with a decimal comma: an installed one if
// there is any, otherwise a minimal one compiled into a temporary folder. Restores the
// previous locale when done.
class CommaLocale {
  public:
    CommaLocale() : saved_(std::setlocale(LC_NUMERIC, nullptr)) {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"})
            if (std::setlocale(LC_NUMERIC, name)) return;
        compileOwn();
    }
    ~CommaLocale() {
        std::setlocale(LC_NUMERIC, saved_.c_str());
        if (!dir_.empty()) {
            unsetenv("LOCPATH");
            std::filesystem::remove_all(dir_);
        }
    }
    bool active() const { return std::localeconv()->decimal_point[0] == ','; }

  private:
    void compileOwn() {
        char pattern[] = "/tmp/tarvex-locale-XXXXXX";
        if (!mkdtemp(pattern)) return;
        dir_ = pattern;
        std::ofstream(dir_ + "/comma.src") << "LC_NUMERIC\ndecimal_point \",\"\n"
                                              "thousands_sep \"\"\ngrouping -1\n"
                                              "END LC_NUMERIC\n";
        // localedef warns about the categories left out and answers 1; the numeric
        // category is written all the same, so only the setlocale below decides.
        const std::string command = "localedef -c -i " + dir_ + "/comma.src -f ANSI_X3.4-1968 " +
                                    dir_ + "/xx_XX >/dev/null 2>&1";
        if (std::system(command.c_str()) == -1) return;
        setenv("LOCPATH", dir_.c_str(), 1);
        std::setlocale(LC_NUMERIC, "xx_XX");
    }

    std::string saved_;
    std::string dir_;
};

} // namespace

// Texts use a decimal point whatever locale the host process runs in, so a shown value
// reads back the same.
TEST(ParamText, DecimalPointIndependentOfTheProcessLocale) {
    TuneDisplayPlugin t;
    RecordingPlugin p;
    p.addLinear("a", 0, 10, 0);
    p.setParameterPlain(0, 2.5f);

    std::string tune, generic, formatted;
    bool parsed = false;
    {
        CommaLocale comma;
        if (!comma.active()) GTEST_SKIP() << "no locale with a decimal comma could be made";
        tune = t.getParameterText(Controls::kTune);
        generic = p.getParameterText(0);
        formatted = mpc::formatValue(p.parameters.descriptor(0), -0.001f);
        parsed = t.parseParameterText(Controls::kTune, "1.5");
    }
    EXPECT_EQ(tune, "+0.00 st");
    EXPECT_EQ(generic, "2.50");
    EXPECT_EQ(formatted, "0.00");
    EXPECT_TRUE(parsed);
    EXPECT_NEAR(t.getParameterPlain(Controls::kTune), 1.5f, 1e-5f);
}
