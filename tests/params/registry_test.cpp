// The registry: registration, reads and writes with clamping and notification, and the
// guarantees the audio side relies on (stable cells, no allocation).
#include "TestPlugin.h"
#include "params/ParamMapping.h"
#include "support/AllocCounter.h"
#include "support/NonFinite.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using paramtest::Notification;
using paramtest::RecordingPlugin;

namespace {

using testsupport::kInf;
using testsupport::kNaN;

// Three parameters: a percentage, a four-way choice and a dB range with default 0.
struct Registry : testing::Test {
    RecordingPlugin p;
    // Members initialize in declaration order, so the three registrations get indices 0, 1 and 2.
    std::int32_t percent = p.addLinear("percent", 0, 100, 25);
    std::int32_t mode = p.addChoice("mode", {"A", "B", "C", "D"}, 1);
    std::int32_t gain = p.addLinear("gain", -24, 6, 0);
};

} // namespace

TEST_F(Registry, AddParameterAppendsWithTheDefaultAsNormalized) {
    EXPECT_EQ(percent, 0);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(gain, 2);
    EXPECT_EQ(p.getParameterCount(), 3);
    for (std::int32_t k = 0; k < p.getParameterCount(); ++k) {
        const mpc::ParamDescriptor& d = p.parameters.descriptor(k);
        // Each cell starts at the normalized form of its default; mode's default index 1 of 0..3
        // gives 1/3.
        EXPECT_EQ(p.getParameterNormalized(k), mpc::toNormalized(d, d.defaultValue)) << d.id;
    }
    EXPECT_EQ(p.getParameterNormalized(percent), 0.25f);
    EXPECT_EQ(p.getParameterNormalized(mode), 1.0f / 3.0f);
    EXPECT_TRUE(p.notifications.empty()); // registration does not notify
}

TEST_F(Registry, CellsNeverMoveWhileTheListGrows) {
    // The address is taken before 200 more registrations; the cell must keep both its place and
    // its value 0.6.
    const std::atomic<float>* first = &p.parameters.cell(0);
    p.setParameterNormalized(percent, 0.6f);
    for (int i = 0; i < 200; ++i)
        p.addLinear("more", 0, 1, 0);
    EXPECT_EQ(&p.parameters.cell(0), first);
    EXPECT_EQ(first->load(), 0.6f);
}

TEST(RegistryChoice, MakeChoiceParameterFollowsTheLabels) {
    // Only the labels and default are given: the range runs from 0 to the last label's index, and
    // the other fields keep their descriptor defaults.
    const mpc::ParamDescriptor d = mpc::Plugin::makeChoiceParameter(
        "drivetype", "Drive Type", {"Tube", "Fuzz", "Fold", "Clip"}, 1);
    EXPECT_EQ(d.kind, mpc::ParamKind::Choice);
    EXPECT_EQ(d.id, "drivetype");
    EXPECT_EQ(d.name, "Drive Type");
    EXPECT_EQ(d.unit, "");
    EXPECT_EQ(d.minValue, 0.0f);
    EXPECT_EQ(d.maxValue, 3.0f);
    EXPECT_EQ(d.defaultValue, 1.0f);
    EXPECT_EQ(d.skew, 1.0f);
    EXPECT_FALSE(d.logarithmic);
    EXPECT_EQ(d.precision, 2);
    EXPECT_TRUE(d.automatable);
    EXPECT_EQ(d.choices, (std::vector<std::string>{"Tube", "Fuzz", "Fold", "Clip"}));

    const mpc::ParamDescriptor empty = mpc::Plugin::makeChoiceParameter("x", "X", {}, 0);
    EXPECT_EQ(empty.maxValue, 0.0f);
    EXPECT_TRUE(empty.choices.empty());
}

TEST_F(Registry, OutOfRangeIndicesReadZeroAndWriteNothing) {
    // INT_MIN is included alongside -1 and the first index past the end.
    for (std::int32_t bad : {-1, 3, 1000, std::numeric_limits<std::int32_t>::min()}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(p.getParameterNormalized(bad), 0.0f);
        EXPECT_EQ(p.getParameterPlain(bad), 0.0f);
        const std::vector<float> before = p.normalizedValues();
        p.setParameterNormalized(bad, 0.5f);
        p.setParameterPlain(bad, 50.0f);
        EXPECT_EQ(p.normalizedValues(), before);
    }
    EXPECT_TRUE(p.notifications.empty());
}

struct WriteCase {
    const char* what;
    bool plainWrite; // setParameterPlain instead of setParameterNormalized
    int param;       // 0 percent, 1 mode, 2 gain
    float value;
    float stored;
    float notifiedPlain;
};

// Every write clamps, stores, and notifies with the plain value of what was stored.
TEST_F(Registry, WritesClampStoreAndNotifyTheStoredPlainValue) {
    // A choice keeps its normalized value unrounded: 0.4 is stored as 0.4, and the notified plain
    // is 0.4 x 3 = 1.2 rounded to index 1. Plain 1.6 stores 1.6 / 3 and notifies 2. A subnormal
    // and -0 both store plain +0, which the sign check enforces.
    const WriteCase cases[] = {
        {"above 1 stores 1", false, 0, 1.7f, 1.0f, 100.0f},
        {"below 0 stores 0", false, 0, -0.2f, 0.0f, 0.0f},
        {"+inf stores 1", false, 2, kInf, 1.0f, 6.0f},
        {"-inf stores 0", false, 2, -kInf, 0.0f, -24.0f},
        {"choice keeps 0.4, notifies index 1", false, 1, 0.4f, 0.4f, 1.0f},
        {"plain beyond the range", true, 0, 1000.0f, 1.0f, 100.0f},
        {"plain below the range", true, 0, -5.0f, 0.0f, 0.0f},
        {"plain +inf", true, 2, kInf, 1.0f, 6.0f},
        {"plain choice 1.6 notifies the rounded index", true, 1, 1.6f, 1.6f / 3.0f, 2.0f},
        {"a subnormal stores 0", false, 0, std::numeric_limits<float>::denorm_min(), 0.0f, 0.0f},
        {"-0 stores 0", false, 0, -0.0f, 0.0f, 0.0f},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture persists across cases, so only the notifications are cleared; each case
        // writes its own value and reads back only that.
        p.notifications.clear();
        if (c.plainWrite)
            p.setParameterPlain(c.param, c.value);
        else
            p.setParameterNormalized(c.param, c.value);
        EXPECT_EQ(p.getParameterNormalized(c.param), c.stored);
        // Negative zero compares equal to 0, so the sign bit is checked on its own.
        EXPECT_FALSE(std::signbit(p.getParameterNormalized(c.param)));
        ASSERT_EQ(p.notifications.size(), 1u);
        EXPECT_EQ(p.notifications[0], (Notification{c.param, c.notifiedPlain}));
    }
    EXPECT_FALSE(p.resetRequested.load()); // plain writes never ask for a reset
}

TEST_F(Registry, SameValueTwiceNotifiesTwice) {
    p.setParameterNormalized(percent, 0.3f);
    p.setParameterNormalized(percent, 0.3f);
    // Writes are not deduplicated: an unchanged value still notifies.
    EXPECT_EQ(p.notifications.size(), 2u);
}

// A value that is not a number is dropped whole: no cell change, no notification, so
// no display, chunk or choice index ever sees one.
TEST_F(Registry, NaNWritesAreIgnored) {
    p.setParameterNormalized(percent, 0.3f);
    p.setParameterPlain(mode, 2.0f);
    p.notifications.clear();
    const std::vector<float> before = p.normalizedValues();
    for (std::int32_t k = 0; k < p.getParameterCount(); ++k) {
        p.setParameterNormalized(k, kNaN);
        p.setParameterPlain(k, kNaN);
        // A NaN with its sign bit set is tried too, in case only one sign were caught.
        p.setParameterNormalized(k, -kNaN);
    }
    EXPECT_EQ(p.normalizedValues(), before);
    EXPECT_TRUE(p.notifications.empty());
}

TEST_F(Registry, PlainReadFollowsTheCell) {
    p.setParameterNormalized(gain, 0.5f);
    // Gain 0.5 gives -24 + 0.5 x 30 = -9; mode 0.9 gives 2.7, rounded to index 3.
    EXPECT_EQ(p.getParameterPlain(gain), -9.0f);
    p.setParameterNormalized(mode, 0.9f);
    EXPECT_EQ(p.getParameterPlain(mode), 3.0f);
}

// The audio side and the host's parameter entries must not touch the heap.
TEST_F(Registry, ReadsAndWritesDoNotAllocate) {
    // The scope counts heap allocations until stop; the notification vector was reserved in the
    // plug-in's constructor, so recording eight notifications needs no growth.
    testsupport::AllocationScope scope;
    float sum = 0.0f;
    for (int i = 0; i < 8; ++i) {
        p.setParameterNormalized(i % 3, 0.1f * static_cast<float>(i));
        p.setParameterPlain(percent, 42.0f);
        sum += p.getParameterNormalized(i % 3) + p.getParameterPlain(i % 3);
    }
    EXPECT_EQ(scope.stop(), 0);
    // The sum keeps the reads from being unused.
    EXPECT_NE(sum, 0.0f);
}
