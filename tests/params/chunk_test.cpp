// The state chunk: the bytes written, round trips, and every way a loaded chunk can
// disagree with the plug-in or break off.
#include "ChunkBuilder.h"
#include "PluginValues.h"
#include "TestPlugin.h"
#include "params/ParamMapping.h"
#include "support/NonFinite.h"

#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

using paramtest::cells;
using paramtest::ChunkBuilder;
using paramtest::load;
using paramtest::readF32;
using paramtest::readU32;
using paramtest::RecordingPlugin;
using Controls = paramtest::ControlsPlugin;

namespace {

using testsupport::kInf;
using testsupport::kNaN;

// A plug-in moved away from its defaults everywhere.
void detune(mpc::Plugin& p) {
    // The value for index k is 0.05 + 0.9 x k / count, so every cell gets its own value strictly
    // inside 0..1 and nothing is clamped; with nine parameters, k = 4 gets 0.05 + 0.4 = 0.45.
    const std::int32_t count = p.getParameterCount();
    for (std::int32_t k = 0; k < count; ++k)
        p.setParameterNormalized(k,
                                 0.05f + 0.9f * static_cast<float>(k) / static_cast<float>(count));
}

} // namespace

// getStateChunk hands back a reference to one vector kept by the plug-in, so a later request
// overwrites the same storage; a cutoff change keeps the size because only fixed-width values
// change.
TEST(StateChunk, BufferIsReusedAcrossRequests) {
    Controls t;
    const std::vector<std::uint8_t>& first = t.getStateChunk();
    const std::uint8_t* data = first.data();
    const std::size_t size = first.size();
    t.setParameterNormalized(Controls::kCutoff, 0.9f);
    const std::vector<std::uint8_t>& second = t.getStateChunk();
    EXPECT_EQ(&first, &t.getStateChunk());
    EXPECT_EQ(second.data(), data);
    EXPECT_EQ(second.size(), size);
}

// One chunk with a single cutoff entry; applied false means the cutoff cell must keep the value it
// had before the load.
struct ValueCase {
    const char* what;
    float plain;
    float normalized; // -1 = none written (version 1)
    std::uint32_t version;
    bool applied;
    float cutoffPlain; // expected when applied
};

// Which of the two saved values restores the cutoff (range 0..100, currently 10).
TEST(StateChunk, PlainAndNormalizedResolution) {
    // Plain and normalized agree when the normalized value maps back close to the plain one.
    // Example: plain 75 with normalized 0.2 maps to 20, far from 75, so the plain value wins and
    // the cell becomes 0.75. Versions below 2 carry no normalized value at all, and version 7 is
    // read like 2.
    const ValueCase cases[] = {
        {"agreeing normalized restores", 30.0f, 0.3f, 2, true, 30.0f},
        {"disagreeing normalized loses to plain", 75.0f, 0.2f, 2, true, 75.0f},
        {"normalized above 1 ignored", 30.0f, 1.5f, 2, true, 30.0f},
        {"normalized -1 ignored", 30.0f, -1.0f, 2, true, 30.0f},
        {"NaN normalized ignored", 30.0f, kNaN, 2, true, 30.0f},
        {"version 1 uses plain", 30.0f, -1.0f, 1, true, 30.0f},
        {"version 0 uses plain", 40.0f, -1.0f, 0, true, 40.0f},
        {"version 7 reads like 2", 30.0f, 0.3f, 7, true, 30.0f},
        {"plain beyond the range clamps", 500.0f, -1.0f, 1, true, 100.0f},
        {"+inf plain clamps despite a normalized", kInf, 0.3f, 2, true, 100.0f},
        {"-inf plain clamps", -kInf, -1.0f, 1, true, 0.0f},
        {"NaN plain with a normalized is skipped", kNaN, 0.3f, 2, false, 0},
        {"NaN plain alone is skipped", kNaN, -1.0f, 1, false, 0},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.what);
        Controls t;
        // Reso is also moved to 10 so that a load which wrongly touched a neighbour would show up
        // in the comparison.
        t.setParameterPlain(Controls::kCutoff, 10.0f);
        t.setParameterPlain(Controls::kReso, 10.0f);
        const std::vector<float> before = cells(t);
        ChunkBuilder chunk(c.version);
        // The trailing zero word is an extra-block size of zero, which the ExtraBlock cases show
        // is accepted without any read.
        chunk.entry("cutoff", c.plain, c.normalized).countEntries().u32(0);
        ASSERT_TRUE(load(t, chunk.bytes));
        std::vector<float> expected = before;
        // The expectation goes through toNormalized itself so the comparison can be bit exact;
        // plain 500 clamps to 100 and becomes 1.0.
        if (c.applied)
            expected[Controls::kCutoff] =
                mpc::toNormalized(t.parameters.descriptor(Controls::kCutoff), c.cutoffPlain);
        EXPECT_EQ(cells(t), expected); // nothing else moves
    }
}

TEST(StateChunk, AgreeingNormalizedIsStoredBitForBit) {
    // 0.3000001 maps to 30.00001, within (30 + 1) x 0.0001 of 30: the saved normalized
    // value is kept exactly rather than recomputed from the plain value.
    Controls t;
    const float saved = 0.3000001f;
    ChunkBuilder chunk;
    chunk.entry("cutoff", 30.0f, saved).countEntries();
    ASSERT_TRUE(load(t, chunk.bytes));
    // EXPECT_EQ rather than a near comparison: the stored float must be the saved one bit for bit.
    EXPECT_EQ(t.getParameterNormalized(Controls::kCutoff), saved);
}

// A plug-in whose parameter changed its range resolves the saved value by its plain form.
TEST(StateChunk, ChangedRangeResolvedThroughThePlainValue) {
    RecordingPlugin before;
    before.addLinear("level", 0, 100, 50);
    RecordingPlugin after;
    after.addLinear("level", 0, 200, 0);
    // The saved level is its default, plain 50 with normalized 0.5; under the new 0..200 range 0.5
    // would mean 100, far from 50, so the plain value wins and gives 50 / 200 = 0.25.
    ASSERT_TRUE(load(after, before.getStateChunk()));
    EXPECT_EQ(after.getParameterNormalized(0), 0.25f);
    EXPECT_EQ(after.getParameterPlain(0), 50.0f);
}

TEST(StateChunk, UnknownIdIsSkippedAndTheNextApplied) {
    Controls t;
    ChunkBuilder chunk;
    // The unknown id comes first, so the reader has to step over its bytes correctly to reach
    // reso.
    chunk.entry("gone", 1.0f, 1.0f).entry("reso", 20.0f, 0.2f).countEntries().u32(0);
    RecordingPlugin noted; // the same on a plug-in that shows the notifications
    noted.addLinear("reso", 0, 100, 50);
    // noted is loaded first so its single notification proves the unknown entry produced none.
    ASSERT_TRUE(load(noted, chunk.bytes));
    ASSERT_TRUE(load(t, chunk.bytes));
    EXPECT_FLOAT_EQ(t.getParameterPlain(Controls::kReso), 20.0f);
    EXPECT_EQ(noted.notifications, (std::vector<paramtest::Notification>{{0, 20.0f}}));
}

TEST(StateChunk, VersionOneChunkNamesOnlyCutoff) {
    Controls t;
    // Every cell is moved off its default so that a load which reset the unnamed parameters would
    // be caught.
    detune(t);
    std::vector<float> expected = cells(t);
    ChunkBuilder chunk(1);
    chunk.entry("cutoff", 30.0f).countEntries();
    ASSERT_TRUE(load(t, chunk.bytes));
    // A version 1 entry carries only the plain value: 30 on the 0..100 cutoff gives 0.3.
    expected[Controls::kCutoff] = 0.3f;
    EXPECT_EQ(cells(t), expected);
}

// Refused outright: nothing changes, nothing is notified, no reset.
TEST(StateChunk, HeaderFailuresChangeNothing) {
    Controls source;
    detune(source);
    const std::vector<std::uint8_t> good = source.getStateChunk();
    std::vector<std::uint8_t> badMagic = good;
    // Byte 3 lies inside the header's magic; the eleven-byte copy is one byte short of the 12-byte
    // header.
    badMagic[3] = 'Q';
    std::vector<std::uint8_t> elevenBytes(good.begin(), good.begin() + 11);

    RecordingPlugin noted;
    noted.addLinear("volume", -24, 6, 0);
    for (const auto* bytes : {&badMagic, &elevenBytes}) {
        Controls t;
        const std::vector<float> before = cells(t);
        EXPECT_FALSE(load(t, *bytes));
        EXPECT_EQ(cells(t), before);
        EXPECT_FALSE(t.resetRequested.load());
        EXPECT_FALSE(load(noted, *bytes));
    }
    Controls t;
    // A null pointer and a zero size are refused like a broken header, again without requesting a
    // reset.
    EXPECT_FALSE(t.setStateChunk(nullptr, good.size()));
    EXPECT_FALSE(t.setStateChunk(good.data(), 0));
    EXPECT_FALSE(t.resetRequested.load());
    EXPECT_TRUE(noted.notifications.empty());
}

// Cut anywhere inside the sixth entry (accent): the first five stay applied, the answer
// is false and no reset is requested.
TEST(StateChunk, TruncatedInTheSixthEntry) {
    Controls source;
    detune(source);
    const std::vector<std::uint8_t> chunk = source.getStateChunk();
    // Each entry is one length byte, the id bytes, then 8 bytes for the plain and normalized
    // floats. Example: "volume" is 6 bytes, so the first entry spans 12..26 and the second begins
    // at 27.
    std::size_t start = 12; // where entry k begins
    for (int k = 0; k < 5; ++k)
        start += 1 + chunk[start] + 8;
    const std::size_t sixthLength = 1 + chunk[start] + 8;
    // Every cut from the sixth entry's first byte to its last is tried, including a cut exactly at
    // its start, where the entry is missing entirely.
    for (std::size_t cut = start; cut < start + sixthLength; ++cut) {
        SCOPED_TRACE(testing::Message() << "cut at " << cut);
        Controls t;
        const std::vector<float> fresh = cells(t);
        EXPECT_FALSE(t.setStateChunk(chunk.data(), cut));
        for (int k = 0; k < Controls::kCount; ++k) {
            // Entries are written in index order, so the five before accent carry the source
            // values and the rest keep their defaults.
            const float expected = k < 5 ? source.getParameterNormalized(k) : fresh[k];
            EXPECT_EQ(t.getParameterNormalized(k), expected) << t.parameters.descriptor(k).id;
        }
        EXPECT_FALSE(t.resetRequested.load());
    }
}

TEST(StateChunk, CountZeroIsAcceptedWithAReset) {
    Controls t;
    const std::vector<float> before = cells(t);
    // With no entries, the count written is zero.
    ChunkBuilder chunk; // header only: 12 bytes, no extra block
    ASSERT_EQ(chunk.bytes.size(), 12u);
    EXPECT_TRUE(load(t, chunk.bytes));
    EXPECT_EQ(cells(t), before);
    // Only a clean load requests a reset; every failing case in this file expects none.
    EXPECT_TRUE(t.resetRequested.load());
}

// A count far beyond the data fails at the end of the data, after the entries present.
TEST(StateChunk, CountBeyondTheDataFails) {
    Controls t;
    ChunkBuilder chunk(2, 0xFFFFFFFFu);
    chunk.entry("cutoff", 30.0f, 0.3f);
    EXPECT_FALSE(load(t, chunk.bytes));
    // The count is not checked against the data up front: the one entry present is applied before
    // the load fails.
    EXPECT_EQ(t.getParameterNormalized(Controls::kCutoff), 0.3f);
    EXPECT_FALSE(t.resetRequested.load());
}

TEST(StateChunk, LongIdIsCutTo255Bytes) {
    RecordingPlugin p;
    const std::string longId(300, 'x');
    p.addLinear(longId.c_str(), 0, 1, 0.5f);
    const std::vector<std::uint8_t> chunk = p.getStateChunk();
    // The length byte saturates at 255, and only that many id bytes are written.
    EXPECT_EQ(chunk[12], 255);
    EXPECT_EQ(std::string(chunk.begin() + 13, chunk.begin() + 13 + 255), longId.substr(0, 255));
    // The plain value follows the cut id directly; 0.5 is the default of the 0..1 range.
    EXPECT_EQ(readF32(chunk, 13 + 255), 0.5f);
    // 12 header + 1 length + 255 id + 8 values + 4 for an extra-block size word written even when
    // there are no extra bytes.
    EXPECT_EQ(chunk.size(), 12u + 1 + 255 + 8 + 4);

    // The cut id names a different parameter: one whose id is those 255 bytes.
    RecordingPlugin q;
    q.addLinear(longId.substr(0, 255).c_str(), 0, 1, 0.0f);
    ASSERT_TRUE(load(q, chunk));
    EXPECT_EQ(q.getParameterNormalized(0), 0.5f);
}

// The size field is four little-endian bytes, then that many bytes of plug-in data.
struct ExtraCase {
    const char* what;
    std::vector<std::uint8_t> tail; // bytes after the entries
    bool read;
};

TEST(StateChunk, ExtraBlock) {
    const ExtraCase cases[] = {
        {"complete block", {3, 0, 0, 0, 7, 8, 9}, true},
        {"block with trailing bytes", {2, 0, 0, 0, 7, 8, 9}, true},
        {"absent", {}, false},
        {"size field cut", {3, 0, 0}, false},
        {"empty", {0, 0, 0, 0}, false},
        {"longer than the data", {4, 0, 0, 0, 7, 8, 9}, false},
        {"size near 2^32", {0xFF, 0xFF, 0xFF, 0xFF, 7}, false},
    };
    for (const ExtraCase& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingPlugin p;
        p.addLinear("a", 0, 1, 0);
        ChunkBuilder chunk;
        chunk.entry("a", 1.0f, 1.0f).countEntries();
        chunk.bytes.insert(chunk.bytes.end(), c.tail.begin(), c.tail.end());
        // The load succeeds in every case: a missing or malformed extra block never decides the
        // result, it only decides whether readExtraState runs.
        EXPECT_TRUE(load(p, chunk.bytes));
        EXPECT_EQ(p.extraReads, c.read ? 1 : 0);
        if (c.read) {
            // Taking the size from the low byte alone is enough because every case that is read
            // has a size below 256.
            const std::uint32_t size = c.tail[0];
            EXPECT_EQ(p.extraIn,
                      std::vector<std::uint8_t>(c.tail.begin() + 4, c.tail.begin() + 4 + size));
        }
        EXPECT_EQ(p.getParameterNormalized(0), 1.0f);
    }
}

TEST(StateChunk, ExtraStateRoundTrip) {
    RecordingPlugin a;
    a.addLinear("a", 0, 1, 0.25f);
    a.extraOut = {1, 2, 3, 4, 5};
    const std::vector<std::uint8_t> chunk = a.getStateChunk();
    // The chunk ends with the size word and the five extra bytes, so the word starts 4 + 5 = 9
    // bytes from the end.
    EXPECT_EQ(readU32(chunk, chunk.size() - 9), 5u);
    RecordingPlugin b;
    b.addLinear("a", 0, 1, 0.0f);
    ASSERT_TRUE(load(b, chunk));
    EXPECT_EQ(b.extraIn, a.extraOut);
    EXPECT_EQ(b.getParameterNormalized(0), 0.25f);
}
