// The synth's own state chunk: its 21 entries in index order, a round trip through a
// fresh instance, and the preset rule meeting a saved drive tone.
#include "synth/Tarvex.h"
#include "tests/params/ChunkBuilder.h"
#include "tests/params/PluginValues.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using paramtest::cells;
using paramtest::load;
using paramtest::readF32;
using paramtest::readU32;
using namespace tarvex;

namespace {

// A synth moved away from its defaults everywhere.
void detune(Tarvex& t) {
    for (int k = 0; k < kNumParams; ++k)
        t.setParameterNormalized(k, 0.05f + 0.9f * static_cast<float>(k) /
                                                static_cast<float>(kNumParams));
}

} // namespace

TEST(SynthChunk, SynthChunkLayout) {
    Tarvex t;
    detune(t);
    const std::vector<std::uint8_t> chunk = t.getStateChunk();
    ASSERT_EQ(chunk.size(), 349u);
    const std::vector<std::uint8_t> prefix = {0x4D, 0x50, 0x43, 0x50, 0x02, 0x00, 0x00,
                                              0x00, 0x15, 0x00, 0x00, 0x00, 0x06, 0x76,
                                              0x6F, 0x6C, 0x75, 0x6D, 0x65};
    EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), chunk.begin()));

    // Walk the entries: id, plain from toPlain, the cell's normalized value bit for bit.
    std::size_t pos = 12;
    for (int k = 0; k < kNumParams; ++k) {
        const std::size_t length = chunk[pos];
        const std::string id(chunk.begin() + static_cast<long>(pos) + 1,
                             chunk.begin() + static_cast<long>(pos + 1 + length));
        SCOPED_TRACE(id);
        EXPECT_EQ(id, t.parameters.descriptor(k).id);
        EXPECT_EQ(readF32(chunk, pos + 1 + length), t.getParameterPlain(k));
        EXPECT_EQ(readF32(chunk, pos + 5 + length), t.getParameterNormalized(k));
        pos += 1 + length + 8;
    }
    EXPECT_EQ(readU32(chunk, pos), 0u); // no extra bytes
    EXPECT_EQ(pos + 4, chunk.size());
}

TEST(SynthChunk, RoundTripIntoAFreshInstance) {
    for (bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "moved parameters" : "defaults");
        Tarvex a;
        if (moved) detune(a);
        const std::vector<std::uint8_t> chunk = a.getStateChunk();
        Tarvex b;
        ASSERT_TRUE(load(b, chunk));
        EXPECT_EQ(cells(b), cells(a)); // bit for bit, through the normalized values
        EXPECT_TRUE(b.resetRequested.load());
    }
}

// The preset entry sets the drive tone from the preset table first; the later drive
// tone entry then restores the saved value.
TEST(SynthChunk, SavedDriveToneWinsOverThePresetRule) {
    Tarvex a;
    a.setParameterPlain(kParamPreset, 3.0f);
    a.setParameterPlain(kParamDriveTone, 20.0f);
    Tarvex b;
    ASSERT_TRUE(load(b, a.getStateChunk()));
    EXPECT_EQ(b.getParameterPlain(kParamPreset), 3.0f);
    EXPECT_FLOAT_EQ(b.getParameterPlain(kParamDriveTone), 20.0f);
}
