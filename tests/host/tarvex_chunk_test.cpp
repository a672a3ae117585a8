// Saving the built plug-in's state and restoring it into another instance.
#include "TarvexHost.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using vsthost::VstPlugin;

namespace {

using tarvextest::allParameters;
std::vector<std::string> allDisplays(VstPlugin& plugin) {
    std::vector<std::string> texts;
    for (std::int32_t i = 0; i < plugin.numParameters(); ++i)
        texts.push_back(plugin.parameterDisplay(i));
    return texts;
}

// A source instance far away from the defaults in every parameter a host may set.
VstPlugin changedInstance() {
    VstPlugin source = tarvextest::startedPlugin();
    source.setProgram(5);
    const std::pair<std::int32_t, float> writes[] = {
        {0, 0.123f}, {1, 0.9f},  {4, 0.77f},  {6, 0.31f}, {7, 1.0f}, {13, 0.05f},
        {17, 0.2f},  {18, 1.0f}, {19, 0.66f}, {20, 1.0f}, {12, 0.0f}};
    for (auto [index, value] : writes)
        source.setParameter(index, value);
    return source;
}

} // namespace

TEST(TarvexChunk, RoundTripBetweenTwoInstances) {
    VstPlugin source = changedInstance();
    VstPlugin target = tarvextest::startedPlugin();
    ASSERT_NE(allParameters(source), allParameters(target));

    for (bool isProgram : {false, true}) {
        SCOPED_TRACE(isProgram ? "program chunk" : "bank chunk");
        const auto chunk = source.getChunk(isProgram);
        ASSERT_GE(chunk.size(), 12u);
        EXPECT_EQ(std::memcmp(chunk.data(), "MPCP", 4), 0);
        EXPECT_TRUE(target.setChunk(chunk, isProgram));
        EXPECT_EQ(allParameters(target), allParameters(source)); // bit for bit
        EXPECT_EQ(allDisplays(target), allDisplays(source));
        // A saved state reloads to the same bytes.
        EXPECT_EQ(target.getChunk(isProgram), chunk);
    }
    // The target still renders after the reset the load asked for.
    EXPECT_TRUE(target.process(512));
    for (int ch = 0; ch < 2; ++ch)
        for (std::size_t i = 0; i < 512; ++i)
            ASSERT_TRUE(std::isfinite(target.output(ch)[i]));
}

TEST(TarvexChunk, DefaultStateHasTheDocumentedLayout) {
    VstPlugin plugin(TARVEX_PLUGIN_PATH);
    const auto chunk = plugin.getChunk();
    ASSERT_EQ(chunk.size(), 349u);
    const std::uint8_t head[] = {0x4D, 0x50, 0x43, 0x50, 2,   0,   0,   0,   21, 0,
                                 0,    0,    6,    'v',  'o', 'l', 'u', 'm', 'e'};
    EXPECT_EQ(std::memcmp(chunk.data(), head, sizeof head), 0);
    // No plug-in specific block: the last four bytes are a zero size.
    EXPECT_EQ(std::vector<std::uint8_t>(chunk.end() - 4, chunk.end()),
              (std::vector<std::uint8_t>{0, 0, 0, 0}));
    // Restoring the defaults into a fresh instance changes nothing.
    VstPlugin fresh(TARVEX_PLUGIN_PATH);
    const auto before = allParameters(fresh);
    EXPECT_TRUE(fresh.setChunk(chunk));
    EXPECT_EQ(allParameters(fresh), before);
}
