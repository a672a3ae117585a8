// The factory programs of the built plug-in as a host selects and lists them.
#include "TarvexHost.h"

#include <cstring>
#include <gtest/gtest.h>

using vsthost::VstPlugin;

namespace {
// Listed in program order: entry p is the name expected for program p, and its size must equal the
// seven that numPrograms reports.
const char* const kProgramNames[] = {
    "Init", "Squelch", "Rubber", "Driven", "Everybody Needs", "Higher State", "Raw Chicago"};

// Each test gets its own started plug-in; it is held in an optional so that SetUp, not the
// fixture's constructor, builds it from startedPlugin.
class TarvexPrograms : public ::testing::Test {
  protected:
    void SetUp() override { plugin.emplace(tarvextest::startedPlugin()); }
    std::optional<VstPlugin> plugin;
};
} // namespace

TEST_F(TarvexPrograms, NamesAndSelection) {
    ASSERT_EQ(plugin->numPrograms(), 7);
    const auto names = plugin->programNames();
    ASSERT_EQ(names.size(), std::size(kProgramNames));
    for (std::size_t p = 0; p < names.size(); ++p)
        EXPECT_EQ(names[p], kProgramNames[p]) << p;
    EXPECT_EQ(plugin->program(), 0);
    EXPECT_EQ(plugin->programName(), "Init");
    // Selecting a program renames the current one and moves the preset parameter along.
    for (std::int32_t p = 6; p >= 0; --p) {
        SCOPED_TRACE(p);
        plugin->setProgram(p);
        EXPECT_EQ(plugin->program(), p);
        EXPECT_EQ(plugin->programName(), kProgramNames[p]);
        // Parameter 14 shows the current program's name, so its display text must follow every
        // selection.
        EXPECT_EQ(plugin->parameterDisplay(14), kProgramNames[p]);
    }
}

TEST_F(TarvexPrograms, DrivenSetsItsValues) {
    plugin->setProgram(3);
    struct Case {
        std::int32_t index;
        const char* display;
    };
    // Pairs of parameter index and the display text that program 3 ("Driven") gives it; index 14
    // is the program-name parameter.
    const Case cases[] = {{8, "85%"},  {9, "Fuzz"}, {12, "110 ms"}, {14, "Driven"},
                          {19, "60%"}, {1, "42%"},  {2, "70%"},     {4, "420 ms"}};
    for (const Case& c : cases)
        EXPECT_EQ(plugin->parameterDisplay(c.index), c.display) << c.index;
    // Program 5 must overwrite parameters 9, 10 and 19 with its own values rather than keep those
    // of program 3.
    plugin->setProgram(5);
    EXPECT_EQ(plugin->parameterDisplay(9), "Clip");
    EXPECT_EQ(plugin->parameterDisplay(10), "15%");
    EXPECT_EQ(plugin->parameterDisplay(19), "50%");
}

TEST_F(TarvexPrograms, ProgramChangeLeavesPlayerSettingsAlone) {
    // Parameters 17, 18 and 20 are set by hand first; the exact float comparisons after
    // setProgram(2) require them to stay untouched.
    plugin->setParameter(17, 0.25f);
    plugin->setParameter(18, 1.0f);
    plugin->setParameter(20, 1.0f);
    plugin->setProgram(2);
    EXPECT_EQ(plugin->parameter(17), 0.25f);
    EXPECT_EQ(plugin->parameter(18), 1.0f);
    EXPECT_EQ(plugin->parameter(20), 1.0f);
}

TEST_F(TarvexPrograms, InvalidProgramNumbersChangeNothing) {
    plugin->setProgram(2);
    std::vector<float> before;
    for (std::int32_t i = 0; i < plugin->numParameters(); ++i)
        before.push_back(plugin->parameter(i));
    // 7 is one past the last program and the others are negative or far out of range; each must
    // keep program 2 and leave every parameter value as it was.
    for (std::intptr_t program : {7, -1, 1000, -1000}) {
        SCOPED_TRACE(program);
        plugin->dispatch(effSetProgram, 0, program);
        EXPECT_EQ(plugin->program(), 2);
        for (std::int32_t i = 0; i < plugin->numParameters(); ++i)
            EXPECT_EQ(plugin->parameter(i), before[i]) << i;
    }
    for (std::int32_t index : {7, -1, 100}) {
        SCOPED_TRACE(index);
        char text[64];
        // Filling the buffer with '#' makes any write visible: an unchanged first byte means not
        // even a terminator was stored.
        std::memset(text, '#', sizeof text);
        EXPECT_EQ(plugin->dispatch(effGetProgramNameIndexed, index, 0, text), 0);
        EXPECT_EQ(text[0], '#');
    }
    // A valid index answers 1 even with a null buffer, while effGetProgramName with a null buffer
    // answers 0.
    EXPECT_EQ(plugin->dispatch(effGetProgramNameIndexed, 6, 0, nullptr), 1);
    EXPECT_EQ(plugin->dispatch(effGetProgramName, 0, 0, nullptr), 0);
}
