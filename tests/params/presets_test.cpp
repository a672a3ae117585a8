// Presets as programs on a bare plug-in: refused program numbers, value lists of any
// length, and a plug-in without presets.
#include "PluginValues.h"
#include "TestPlugin.h"

#include <gtest/gtest.h>
#include <limits>
#include <vector>

using paramtest::cells;
using paramtest::Notification;
using paramtest::RecordingPlugin;

TEST(Presets, InvalidProgramsChangeNothing) {
    for (std::int32_t bad : {3, -1, 1000, std::numeric_limits<std::int32_t>::min()}) {
        SCOPED_TRACE(bad);
        RecordingPlugin p;
        p.addLinear("a", 0, 10, 1);
        p.addChoice("c", {"x", "y", "z"}, 0);
        p.addPreset("one", {1, 0});
        p.addPreset("two", {5, 1});
        p.addPreset("three", {9, 2});
        p.setProgram(2);
        p.resetRequested.store(false);
        p.notifications.clear();
        const std::vector<float> before = cells(p);
        p.setProgram(bad);
        EXPECT_EQ(p.parameters.getProgram(), 2);
        EXPECT_EQ(cells(p), before);
        EXPECT_FALSE(p.resetRequested.load());
        EXPECT_TRUE(p.notifications.empty());
    }
}

// A preset longer than the parameter list applies what fits; a shorter one leaves the
// rest. Writes go in index order, each notified.
TEST(Presets, ValueListsLongerOrShorterThanTheParameters) {
    RecordingPlugin p;
    p.addLinear("a", 0, 10, 1);
    p.addLinear("b", 0, 10, 2);
    p.addChoice("c", {"x", "y", "z"}, 0);
    p.addPreset("long", {3, 4, 2, 9, 9});
    p.addPreset("short", {7});
    EXPECT_EQ(p.getProgramCount(), 2);

    p.setProgram(0);
    EXPECT_EQ(p.notifications, (std::vector<Notification>{{0, 3.0f}, {1, 4.0f}, {2, 2.0f}}));
    p.notifications.clear();
    p.setProgram(1);
    EXPECT_EQ(p.notifications, (std::vector<Notification>{{0, 7.0f}}));
    EXPECT_EQ(p.getParameterPlain(1), 4.0f);
    EXPECT_EQ(p.parameters.getProgram(), 1);
}

TEST(Presets, NoPresetsMeansOneProgramAndNothingToSelect) {
    RecordingPlugin p;
    p.addLinear("a", 0, 1, 0.5f);
    EXPECT_EQ(p.getProgramCount(), 1);
    p.setProgram(0);
    EXPECT_EQ(p.parameters.getProgram(), 0);
    EXPECT_TRUE(p.notifications.empty());
    EXPECT_FALSE(p.resetRequested.load());
}
