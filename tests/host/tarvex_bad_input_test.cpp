// Requests a careless or hostile host may send: the built plug-in answers them and
// keeps its state and its sound intact.
#include "TarvexHost.h"
#include "support/NonFinite.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

using vsthost::MidiEvents;
using vsthost::VstPlugin;

namespace {
using tarvextest::allParameters;
using testsupport::kInf;
using testsupport::kNaN;

// Plays a few accented notes and checks every sample is finite.
void expectFiniteSound(VstPlugin& plugin) {
    MidiEvents events;
    for (int block = 0; block < 6; ++block) {
        events.clear();
        if (block % 2 == 0)
            events.noteOn(10, static_cast<std::uint8_t>(36 + block), 127);
        else
            events.noteOff(100, static_cast<std::uint8_t>(35 + block));
        ASSERT_TRUE(plugin.process(512, events));
        for (int ch = 0; ch < 2; ++ch)
            for (std::size_t i = 0; i < 512; ++i)
                ASSERT_TRUE(std::isfinite(plugin.output(ch)[i])) << "block " << block;
    }
}

class TarvexBadInput : public ::testing::Test {
  protected:
    void SetUp() override {
        plugin.emplace(tarvextest::startedPlugin());
        plugin->setParameter(1, 0.3f); // away from the defaults, so a reset would show
        plugin->setProgram(1);
        plugin->setParameter(2, 0.61f);
    }
    std::optional<VstPlugin> plugin;
};
} // namespace

TEST_F(TarvexBadInput, ParameterIndicesOutOfRange) {
    const auto before = allParameters(*plugin);
    for (std::int32_t index : {-1, 21, 22, 1000, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(index);
        plugin->setParameter(index, 0.7f);
        EXPECT_EQ(plugin->parameter(index), 0.0f);
        EXPECT_EQ(plugin->canBeAutomated(index), false);
        EXPECT_EQ(plugin->setParameterText(index, "50"), false);
        for (std::int32_t opcode :
             {effGetParamName, effGetParamLabel, effGetParamDisplay, effGetParameterProperties}) {
            SCOPED_TRACE(opcode);
            unsigned char buffer[sizeof(VstParameterProperties)];
            std::memset(buffer, 0xA5, sizeof buffer);
            EXPECT_EQ(plugin->dispatch(opcode, index, 0, buffer), 0);
            for (unsigned char b : buffer)
                ASSERT_EQ(b, 0xA5);
        }
    }
    EXPECT_EQ(allParameters(*plugin), before);
}

TEST_F(TarvexBadInput, NullPointersAreAnsweredWithoutWriting) {
    const auto before = allParameters(*plugin);
    struct Case {
        std::int32_t opcode;
        std::int32_t index;
        std::intptr_t expected;
    };
    const Case cases[] = {
        {effGetProgramName, 0, 0},
        {effGetParamLabel, 0, 0},
        {effGetParamDisplay, 0, 0},
        {effGetParamName, 0, 0},
        {effGetChunk, 0, 0},
        {effSetChunk, 0, 0},
        {effProcessEvents, 0, 1},
        {effString2Parameter, 1, 0},
        {effGetProgramNameIndexed, 0, 1},
        {effGetInputProperties, 0, 0},
        {effGetOutputProperties, 0, 0},
        {effGetEffectName, 0, 1},
        {effGetVendorString, 0, 1},
        {effGetProductString, 0, 1},
        {effCanDo, 0, 0},
        {effGetParameterProperties, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opcode);
        EXPECT_EQ(plugin->dispatch(c.opcode, c.index, 100, nullptr), c.expected);
    }
    EXPECT_EQ(allParameters(*plugin), before);
    expectFiniteSound(*plugin);
}

TEST_F(TarvexBadInput, NonFiniteParameterWritesStayInRange) {
    for (std::int32_t index = 0; index < plugin->numParameters(); ++index) {
        SCOPED_TRACE(index);
        plugin->setParameter(index, kInf);
        EXPECT_EQ(plugin->parameter(index), 1.0f);
        plugin->setParameter(index, -kInf);
        EXPECT_EQ(plugin->parameter(index), 0.0f);
        plugin->setParameter(index, 1e30f);
        EXPECT_EQ(plugin->parameter(index), 1.0f);
        plugin->setParameter(index, kNaN);
        const float stored = plugin->parameter(index);
        EXPECT_TRUE(stored >= 0.0f && stored <= 1.0f) << stored;
        EXPECT_FALSE(plugin->parameterDisplay(index).empty());
        EXPECT_FALSE(plugin->getChunk().empty());
    }
    expectFiniteSound(*plugin);
    // Text that parses to a non-finite number is no better.
    for (const char* text : {"nan", "inf", "-inf", "1e999"}) {
        SCOPED_TRACE(text);
        plugin->setParameterText(1, text);
        const float stored = plugin->parameter(1);
        EXPECT_TRUE(stored >= 0.0f && stored <= 1.0f) << stored;
    }
    expectFiniteSound(*plugin);
}

TEST_F(TarvexBadInput, TruncatedChunksAreRefusedButNeverOverread) {
    VstPlugin source = tarvextest::startedPlugin();
    source.setProgram(4);
    const auto chunk = source.getChunk();
    ASSERT_GT(chunk.size(), 16u);
    const auto before = allParameters(*plugin);
    for (std::size_t length = 0; length < chunk.size(); ++length) {
        SCOPED_TRACE(length);
        // An exact-size heap copy, so that reading one byte too far is caught by tools.
        std::vector<std::uint8_t> cut(chunk.begin(), chunk.begin() + length);
        const bool accepted = plugin->setChunk(cut.data(), cut.size());
        // Only the plug-in specific block may be missing: after the last entry the
        // four bytes of its size are optional.
        EXPECT_EQ(accepted, length + 4 >= chunk.size());
        if (length < 12) {
            EXPECT_EQ(allParameters(*plugin), before);
        }
        for (float v : allParameters(*plugin))
            ASSERT_TRUE(v >= 0.0f && v <= 1.0f);
    }
    expectFiniteSound(*plugin);
}

TEST_F(TarvexBadInput, CorruptedChunksKeepValuesInRange) {
    const auto before = allParameters(*plugin);
    auto chunk = plugin->getChunk();
    ASSERT_GT(chunk.size(), 16u);

    // Wrong magic: refused, nothing changed.
    auto wrongMagic = chunk;
    wrongMagic[0] = 'X';
    EXPECT_FALSE(plugin->setChunk(wrongMagic));
    EXPECT_EQ(allParameters(*plugin), before);

    // A huge entry count and huge lengths must not read past the data.
    auto hugeCount = chunk;
    hugeCount[8] = hugeCount[9] = hugeCount[10] = hugeCount[11] = 0xFF;
    EXPECT_FALSE(plugin->setChunk(hugeCount));

    // Every byte in turn replaced by values that break lengths, floats and ids.
    for (std::size_t pos = 4; pos < chunk.size(); ++pos) {
        for (std::uint8_t value : {0x00, 0x7F, 0xFF}) {
            auto bad = chunk;
            bad[pos] = value;
            plugin->setChunk(bad);
            for (float v : allParameters(*plugin)) {
                ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << "byte " << pos << " = " << int(value);
            }
        }
    }
    // Non-finite saved values fall back to something in range.
    const float nonFinite[] = {kNaN, kInf, -kInf};
    for (float value : nonFinite) {
        auto bad = chunk;
        // The first entry, "volume": length byte at 12, id, then plain and normalized.
        std::memcpy(bad.data() + 12 + 1 + 6, &value, 4);
        std::memcpy(bad.data() + 12 + 1 + 6 + 4, &value, 4);
        EXPECT_TRUE(plugin->setChunk(bad));
        const float stored = plugin->parameter(0);
        EXPECT_TRUE(stored >= 0.0f && stored <= 1.0f) << stored;
        EXPECT_FALSE(plugin->parameterDisplay(0).empty());
    }
    expectFiniteSound(*plugin);
}

TEST_F(TarvexBadInput, EmptyBlocksDoNothingAndEventsWait) {
    MidiEvents events;
    events.noteOn(0, 48, 127);
    plugin->sendEvents(events);
    const long timeRequests = plugin->host().requestCount(audioMasterGetTime);
    plugin->fillOutputs(-7.0f);
    for (std::int32_t frames : {0, -1, -512, INT_MIN}) {
        SCOPED_TRACE(frames);
        EXPECT_TRUE(plugin->process(frames));
        EXPECT_EQ(plugin->output(0)[0], -7.0f);
        EXPECT_EQ(plugin->output(1)[0], -7.0f);
    }
    EXPECT_EQ(plugin->host().requestCount(audioMasterGetTime), timeRequests);
    EXPECT_TRUE(plugin->host().automations().empty());

    // The accented note queued before the empty blocks is played in the next real one,
    // which the accent light reports at its end.
    ASSERT_TRUE(plugin->process(512));
    const auto& log = plugin->host().automations();
    const vsthost::AutomationEvent accentLit{15, 1.0f};
    EXPECT_NE(std::find(log.begin(), log.end(), accentLit), log.end());
    EXPECT_EQ(plugin->host().requestCount(audioMasterGetTime), timeRequests + 1);
}
