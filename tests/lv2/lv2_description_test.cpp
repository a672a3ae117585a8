// What a host reads from the bundle's Turtle before it plays a note: how each control is
// drawn, the plug-in's version and its licence.
#include "Lv2TestKit.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>

using namespace lv2test;

namespace {

const lv2host::ControlInfo& controlOf(lv2host::Lv2Plugin& lv2, const std::string& symbol) {
    for (const lv2host::ControlInfo& c : lv2.controlInputs()) {
        if (c.symbol == symbol) return c;
    }
    throw std::runtime_error("no control " + symbol);
}

} // namespace

// A value the engine reads as a whole number is an integer to the host; a choice of Off
// and On is a switch; other choices are lists.
TEST(Lv2Description, ControlsAreDrawnAsTheEngineReadsThem) {
    auto lv2 = startedLv2();
    struct Case {
        const char* symbol;
        bool integer, toggled, enumeration;
    };
    const Case cases[] = {
        {"accthresh", true, false, false}, {"glideback", true, true, false},
        {"drivetype", true, false, true},  {"theme", true, false, true},
        {"cutoff", false, false, false},   {"tune", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        const lv2host::ControlInfo& info = controlOf(*lv2, c.symbol);
        EXPECT_EQ(info.integer, c.integer);
        EXPECT_EQ(info.toggled, c.toggled);
        EXPECT_EQ(info.enumeration, c.enumeration);
    }
    // The switch keeps its labels.
    const auto& glide = controlOf(*lv2, "glideback").scalePoints;
    ASSERT_EQ(glide.size(), 2u);
    EXPECT_EQ(glide[0].second, "Off");
    EXPECT_EQ(glide[1].second, "On");
}

// Hosts compare versions to tell an update from a downgrade; an odd minor version would
// mark a development build.
TEST(Lv2Description, VersionAndLicence) {
    LilvWorld* world = lilv_world_new();
    LilvNode* bundle = lilv_new_file_uri(world, nullptr, TARVEX_LV2_BUNDLE_PATH "/");
    lilv_world_load_bundle(world, bundle);
    LilvNode* uri = lilv_new_uri(world, tarvexlv2::kPluginUri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    ASSERT_NE(plugin, nullptr);
    const auto value = [&](const char* property) -> LilvNode* {
        LilvNode* predicate = lilv_new_uri(world, property);
        LilvNodes* nodes = lilv_plugin_get_value(plugin, predicate);
        lilv_node_free(predicate);
        LilvNode* node = nodes ? lilv_node_duplicate(lilv_nodes_get_first(nodes)) : nullptr;
        lilv_nodes_free(nodes);
        return node;
    };
    LilvNode* minor = value(LILV_NS_LV2 "minorVersion");
    LilvNode* micro = value(LILV_NS_LV2 "microVersion");
    LilvNode* licence = value("http://usefulinc.com/ns/doap#license");
    ASSERT_TRUE(minor && lilv_node_is_int(minor));
    ASSERT_TRUE(micro && lilv_node_is_int(micro));
    EXPECT_EQ(lilv_node_as_int(minor) % 2, 0);
    EXPECT_GT(lilv_node_as_int(minor), 0);
    ASSERT_TRUE(licence && lilv_node_is_uri(licence));
    EXPECT_STREQ(lilv_node_as_uri(licence), "http://opensource.org/licenses/isc");
    for (LilvNode* node : {minor, micro, licence, uri, bundle})
        lilv_node_free(node);
    lilv_world_free(world);
}
