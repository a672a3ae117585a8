// What the built plug-in tells its host through audioMasterAutomate while it plays:
// the accent and slide lights and the theme.
#include "TarvexHost.h"

#include <gtest/gtest.h>
#include <vector>

using tarvextest::kAccentLight;
using vsthost::AutomationEvent;
using vsthost::MidiEvents;
using vsthost::VstPlugin;

namespace vsthost {
// Readable failure messages for logs of host messages.
void PrintTo(const AutomationEvent& e, std::ostream* os) {
    *os << "{" << e.index << ", " << e.value << "}";
}
} // namespace vsthost

namespace {
constexpr std::int32_t kSlideLight = 16;
constexpr std::int32_t kTheme = 20;
constexpr std::int32_t kBlock = 512; // at 44100 Hz the lights hold for 3969 samples

class TarvexAutomation : public ::testing::Test {
  protected:
    void SetUp() override { plugin.emplace(tarvextest::startedPlugin()); }
    // Runs one block (with events, if any) and returns what the host was told in it.
    std::vector<AutomationEvent> block(MidiEvents* events = nullptr) {
        plugin->host().clearAutomations();
        if (events) {
            plugin->process(kBlock, *events);
        } else {
            plugin->process(kBlock);
        }
        return plugin->host().automations();
    }
    std::optional<VstPlugin> plugin;
};

using Log = std::vector<AutomationEvent>;
} // namespace

TEST_F(TarvexAutomation, ThemeIsAnnouncedFirstAndOnChange) {
    EXPECT_EQ(block(), (Log{{kTheme, 0.0f}}));
    EXPECT_EQ(block(), Log{});
    plugin->setParameter(kTheme, 1.0f);
    EXPECT_EQ(block(), (Log{{kTheme, 1.0f}}));
    EXPECT_EQ(block(), Log{});
    // Mains off and on again resets the plug-in, which announces the theme once more.
    plugin->mainsOff();
    plugin->mainsOn();
    EXPECT_EQ(block(), (Log{{kTheme, 1.0f}}));
}

TEST_F(TarvexAutomation, AccentLightHoldsForItsTime) {
    block(); // theme
    MidiEvents events;
    events.noteOn(0, 48, 127);
    EXPECT_EQ(block(&events), (Log{{kAccentLight, 1.0f}}));
    // 7 x 512 = 3584 samples are still inside the hold, 8 x 512 = 4096 are not.
    for (int b = 1; b <= 7; ++b)
        EXPECT_EQ(block(), Log{}) << "block " << b;
    EXPECT_EQ(block(), (Log{{kAccentLight, 0.0f}}));
    EXPECT_EQ(block(), Log{});
}

TEST_F(TarvexAutomation, SlideLightsOnlyTheSlideLight) {
    block(); // theme
    MidiEvents events;
    events.noteOn(0, 48, 80); // below the accent threshold
    EXPECT_EQ(block(&events), Log{});
    events.clear();
    events.noteOn(0, 50, 80); // while 48 is held: a slide
    EXPECT_EQ(block(&events), (Log{{kSlideLight, 1.0f}}));
    events.clear();
    // An accented slide lights both; the slide light is still on, so its hold restarts
    // without a new message and only the accent light is reported.
    events.noteOn(0, 52, 127);
    EXPECT_EQ(block(&events), (Log{{kAccentLight, 1.0f}}));
    EXPECT_EQ(plugin->parameter(kSlideLight), 1.0f);
}

TEST_F(TarvexAutomation, HostWritingALightIsCorrected) {
    block(); // theme
    plugin->setParameter(kAccentLight, 1.0f);
    EXPECT_EQ(plugin->parameter(kAccentLight), 1.0f);
    EXPECT_EQ(block(), (Log{{kAccentLight, 0.0f}}));
    EXPECT_EQ(plugin->parameter(kAccentLight), 0.0f);
}
