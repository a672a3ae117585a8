// The QR code of the panel's address: the layout a reader looks for, the right version
// for the length, and codewords that carry the text with error correction that checks.
#include "tools/panel/QrCode.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Splits the placed codewords back into blocks and checks each block's syndromes: all
// zero when the correction bytes are right for the data. Returns the data bytes.
std::vector<std::uint8_t> checkedData(const panel::QrCode& code) {
    const panel::QrBlocks layout = panel::qrBlocks(code.version());
    const std::vector<std::uint8_t> placed = code.readCodewords();
    const int shortBlocks = layout.blocks - layout.totalCodewords % layout.blocks;
    const int shortData = layout.totalCodewords / layout.blocks - layout.eccPerBlock;
    std::vector<std::vector<std::uint8_t>> blocks(std::size_t(layout.blocks));
    std::size_t at = 0;
    for (int i = 0; i <= shortData; ++i)
        for (int b = 0; b < layout.blocks; ++b)
            if (i < shortData || b >= shortBlocks) blocks[std::size_t(b)].push_back(placed[at++]);
    std::vector<std::uint8_t> data;
    for (const auto& block : blocks)
        data.insert(data.end(), block.begin(), block.end());
    for (int i = 0; i < layout.eccPerBlock; ++i)
        for (auto& block : blocks)
            block.push_back(placed[at++]);
    EXPECT_EQ(at, placed.size());
    for (const auto& block : blocks) {
        std::uint8_t root = 1; // a^i
        for (int i = 0; i < layout.eccPerBlock; ++i) {
            std::uint8_t syndrome = 0;
            for (std::uint8_t c : block) // Horner's rule at a^i
                syndrome = panel::qrMultiply(syndrome, root) ^ c;
            EXPECT_EQ(syndrome, 0) << "syndrome " << i;
            root = panel::qrMultiply(root, 2);
        }
    }
    return data;
}

TEST(QrCode, CarriesTheTextWithCorrectionThatChecks) {
    const std::string key = "00112233445566778899aabbccddeeff";
    struct Case {
        std::string text;
        int version;
    } cases[] = {
        {"http://a", 1},
        {std::string(14, 'x'), 1},
        {std::string(15, 'x'), 2},
        {"http://192.168.1.20:8080/?key=" + key, 4},
        {"http://[fe80::1234:5678:9abc:def0]:8080/?key=" + key, 5},
        {std::string(130, 'w'), 8}, // blocks of two sizes
        {std::string(153, 'w'), 9},
        {std::string(213, 'y'), 10},
    };
    for (const Case& c : cases) {
        const panel::QrCode code = panel::QrCode::encode(c.text);
        ASSERT_EQ(code.version(), c.version) << c.text.size() << " bytes";
        EXPECT_EQ(code.size(), 17 + 4 * c.version);
        const std::vector<std::uint8_t> data = checkedData(code);
        // Byte mode (0100), the length (8 bits, 16 from version 10), then the text.
        std::size_t bitAt = 0;
        const auto take = [&](int count) {
            unsigned value = 0;
            for (int i = 0; i < count; ++i, ++bitAt)
                value = (value << 1) | ((data[bitAt / 8] >> (7 - bitAt % 8)) & 1u);
            return value;
        };
        EXPECT_EQ(take(4), 0x4u);
        ASSERT_EQ(take(c.version < 10 ? 8 : 16), c.text.size());
        std::string text;
        for (std::size_t i = 0; i < c.text.size(); ++i)
            text += char(take(8));
        EXPECT_EQ(text, c.text);
    }
    EXPECT_EQ(panel::QrCode::encode(std::string(214, 'z')).size(), 0) << "too long for version 10";
}

TEST(QrCode, HasTheFindersTimingAndFormatOfLevelMMask0) {
    const panel::QrCode code = panel::QrCode::encode("http://10.0.0.2:8080/?key=x");
    const int n = code.size();
    // The three finders: dark ring, light ring, dark 3x3 centre, light separator.
    for (const auto& [cx, cy] : {std::pair{3, 3}, {n - 4, 3}, {3, n - 4}}) {
        EXPECT_TRUE(code.dark(cx, cy));
        EXPECT_TRUE(code.dark(cx + 1, cy - 1));
        EXPECT_FALSE(code.dark(cx + 2, cy));
        EXPECT_TRUE(code.dark(cx - 3, cy + 3));
    }
    EXPECT_FALSE(code.dark(7, 7));
    for (int i = 8; i < n - 8; ++i) {
        EXPECT_EQ(code.dark(i, 6), i % 2 == 0) << i;
        EXPECT_EQ(code.dark(6, i), i % 2 == 0) << i;
    }
    // Level M with mask 0 is the format word 101010000010010, bit 14 first, read down
    // column 8 from the top, skipping the timing row, then along row 8 to the left.
    const char* expected = "101010000010010";
    std::string beside, below;
    for (int y : {0, 1, 2, 3, 4, 5, 7, 8})
        beside += code.dark(8, y) ? '1' : '0';
    for (int x : {7, 5, 4, 3, 2, 1, 0})
        beside += code.dark(x, 8) ? '1' : '0';
    EXPECT_EQ(std::string(beside.rbegin(), beside.rend()), expected);
    for (int x = n - 1; x >= n - 8; --x)
        below += code.dark(x, 8) ? '1' : '0';
    for (int y = n - 7; y < n; ++y)
        below += code.dark(8, y) ? '1' : '0';
    EXPECT_EQ(std::string(below.rbegin(), below.rend()), expected);
    EXPECT_TRUE(code.dark(8, n - 8)) << "the dark module";
}

} // namespace
