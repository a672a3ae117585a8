// QR code construction as ISO/IEC 18004 lays it out, for the few versions the panel's
// address needs.
#include "tools/panel/QrCode.h"

#include <algorithm>
#include <cstdlib>

namespace panel {
namespace {

// The largest version tried: at level M, version 10 holds up to 213 bytes in byte mode, and longer
// text gets an empty code.
constexpr int kMaxVersion = 10;
// The only data mask drawn; readCodewords undoes the same (x + y) even pattern.
constexpr int kMask = 0;

bool bit(std::uint32_t value, int index) {
    return ((value >> index) & 1u) != 0;
}

// Modules left for data and error correction once the function patterns are drawn.
int rawDataModules(int version) {
    // The whole grid less the finders, separators, timing lines and format areas; version 1 gives
    // (16 + 128) * 1 + 64 = 208 modules, which qrBlocks turns into 26 codewords.
    int result = (16 * version + 128) * version + 64;
    if (version >= 2) {
        const int alignments = version / 7 + 2;
        // Takes off the alignment patterns and their overlap with the timing lines; version 2 (two
        // positions, one pattern) loses (50 - 10) * 2 - 55 = 25 modules, leaving 359.
        result -= (25 * alignments - 10) * alignments - 55;
        // From version 7 on, the two 6x3 version blocks take 36 modules.
        if (version >= 7) result -= 36;
    }
    return result;
}

std::vector<int> alignmentPositions(int version) {
    if (version == 1) return {};
    const int count = version / 7 + 2;
    const int size = version * 4 + 17;
    // The spacing between inner positions is rounded to an even number; version 7 has count 3,
    // size 45 and step (28 + 6 + 1) / 4 * 2 = 16, giving {6, 22, 38}.
    const int step = (version * 4 + count * 2 + 1) / (count * 2 - 2) * 2;
    std::vector<int> positions(static_cast<std::size_t>(count), 0);
    positions[0] = 6;
    // Positions are filled from the last one, 7 in from the far edge, stepping back towards the
    // second; the first is always 6.
    for (int i = count - 1, position = size - 7; i >= 1; --i, position -= step)
        positions[std::size_t(i)] = position;
    return positions;
}

} // namespace

QrBlocks qrBlocks(int version) {
    // Level M's correction bytes per block and its block counts, indexed by version 1-10 with slot
    // 0 unused.
    static const int ecc[kMaxVersion + 1] = {0, 10, 16, 26, 18, 24, 16, 18, 22, 22, 26};
    static const int blocks[kMaxVersion + 1] = {0, 1, 1, 1, 2, 2, 4, 4, 4, 5, 5};
    return {rawDataModules(version) / 8, ecc[version], blocks[version]};
}

std::uint8_t qrMultiply(std::uint8_t x, std::uint8_t y) {
    unsigned z = 0;
    // Multiplies bit by bit from y's top bit down, reducing by the polynomial whenever a shift
    // carries past 8 bits; qrMultiply(0x80, 2) shifts 0x80 to 0x100, which reduces to 0x1D.
    for (int i = 7; i >= 0; --i) {
        z = (z << 1) ^ ((z >> 7) * 0x11Du);
        z ^= ((y >> i) & 1u) * x;
    }
    return std::uint8_t(z);
}

std::vector<std::uint8_t> qrErrorCorrection(const std::vector<std::uint8_t>& data, int eccLength) {
    // The generator (x - a^0)(x - a^1)...(x - a^(n-1)), highest coefficient left out.
    std::vector<std::uint8_t> divisor(std::size_t(eccLength), 0);
    divisor.back() = 1;
    std::uint8_t root = 1;
    // Multiplies the generator by (x - root) once per correction byte, with root running through
    // successive powers of 2; with eccLength 1 it stays {1}, the polynomial x + 1.
    for (int i = 0; i < eccLength; ++i) {
        for (std::size_t j = 0; j < divisor.size(); ++j) {
            divisor[j] = qrMultiply(divisor[j], root);
            if (j + 1 < divisor.size()) divisor[j] ^= divisor[j + 1];
        }
        root = qrMultiply(root, 0x02);
    }
    std::vector<std::uint8_t> remainder(std::size_t(eccLength), 0);
    // Long division one data byte at a time: the leading term drops out and the divisor, scaled by
    // it, is added in. With eccLength 1 the remainder is the XOR of all the data bytes.
    for (std::uint8_t b : data) {
        const std::uint8_t factor = b ^ remainder.front();
        remainder.erase(remainder.begin());
        remainder.push_back(0);
        for (std::size_t i = 0; i < remainder.size(); ++i)
            remainder[i] ^= qrMultiply(divisor[i], factor);
    }
    return remainder;
}

void QrCode::set(int x, int y, bool dark, bool function) {
    modules_[std::size_t(y * size_ + x)] = dark ? 1 : 0;
    if (function) function_[std::size_t(y * size_ + x)] = 1;
}

void QrCode::drawFunctionPatterns(int version) {
    // The timing lines come first so that the finders, drawn after them, overwrite the modules
    // where the two cross.
    for (int i = 0; i < size_; ++i) { // timing
        set(6, i, i % 2 == 0, true);
        set(i, 6, i % 2 == 0, true);
    }
    // The finder centres sit 3 modules in from the top-left, top-right and bottom-left corners.
    const int corners[3][2] = {{3, 3}, {size_ - 4, 3}, {3, size_ - 4}};
    for (const auto& c : corners) // finders with their separators
        for (int dy = -4; dy <= 4; ++dy)
            for (int dx = -4; dx <= 4; ++dx) {
                const int x = c[0] + dx, y = c[1] + dy;
                if (x < 0 || x >= size_ || y < 0 || y >= size_) continue;
                // Rings by distance from the centre: 0 and 1 are dark, 2 is light, 3 is dark and 4
                // is the light separator. Modules that fall off the grid are skipped.
                const int distance = std::max(std::abs(dx), std::abs(dy));
                set(x, y, distance != 2 && distance != 4, true);
            }
    const std::vector<int> positions = alignmentPositions(version);
    const std::size_t n = positions.size();
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            // The three positions that would sit on the finders are skipped; version 1 has no
            // positions, so it has no alignment patterns.
            if ((i == 0 && j == 0) || (i == 0 && j == n - 1) || (i == n - 1 && j == 0)) continue;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    set(positions[i] + dx, positions[j] + dy,
                        std::max(std::abs(dx), std::abs(dy)) != 1, true);
        }
    drawFormat(kMask); // reserves the format areas; drawn again once masked
    drawVersion(version);
}

void QrCode::drawFormat(int mask) {
    const std::uint32_t data = (0u << 3) | std::uint32_t(mask); // level M's bits are 00
    std::uint32_t remainder = data;
    // Ten steps of division by the 11-bit polynomial leave a 10-bit remainder, which is appended
    // to the five data bits; the 15 bits are then XORed with a fixed pattern.
    for (int i = 0; i < 10; ++i)
        remainder = (remainder << 1) ^ ((remainder >> 9) * 0x537u);
    const std::uint32_t bits = ((data << 10) | remainder) ^ 0x5412u;
    // The first copy goes around the top-left finder, up column 8 and along row 8, stepping over
    // the timing modules in row and column 6.
    for (int i = 0; i <= 5; ++i)
        set(8, i, bit(bits, i), true);
    set(8, 7, bit(bits, 6), true);
    set(8, 8, bit(bits, 7), true);
    set(7, 8, bit(bits, 8), true);
    for (int i = 9; i < 15; ++i)
        set(14 - i, 8, bit(bits, i), true);
    // The second copy is split: bits 0-7 run along row 8 under the top-right finder, and bits 8-14
    // run down column 8 beside the bottom-left one.
    for (int i = 0; i < 8; ++i)
        set(size_ - 1 - i, 8, bit(bits, i), true);
    for (int i = 8; i < 15; ++i)
        set(8, size_ - 15 + i, bit(bits, i), true);
    set(8, size_ - 8, true, true); // always dark
}

void QrCode::drawVersion(int version) {
    if (version < 7) return;
    // Six version bits, followed by a 12-bit remainder, make 18 bits in all.
    std::uint32_t remainder = std::uint32_t(version);
    for (int i = 0; i < 12; ++i)
        remainder = (remainder << 1) ^ ((remainder >> 11) * 0x1F25u);
    const std::uint32_t bits = (std::uint32_t(version) << 12) | remainder;
    for (int i = 0; i < 18; ++i) {
        // Each bit goes into a block 3 wide and 6 tall by the top-right finder and, with x and y
        // swapped, into the mirrored block by the bottom-left finder.
        const int a = size_ - 11 + i % 3, b = i / 3;
        set(a, b, bit(bits, i), true);
        set(b, a, bit(bits, i), true);
    }
}

namespace {

// Calls visit(x, y) for the data modules of a symbol `size` wide in the order their bits are
// placed: the zig-zag of two-module columns, right to left, skipping the vertical timing line.
template <typename IsFunction, typename Visit>
void forEachDataModule(int size, IsFunction isFunction, Visit visit) {
    for (int right = size - 1; right >= 1; right -= 2) {
        // Column 6 is the vertical timing line. Moving the pair to columns 5 and 4 keeps every
        // later pair on an odd right column (3, then 1).
        if (right == 6) right = 5;
        for (int vertical = 0; vertical < size; ++vertical)
            for (int j = 0; j < 2; ++j) {
                const int x = right - j;
                // The direction alternates from pair to pair: at size 21, right 20 goes up and 18
                // goes down, and after the jump 5 goes down, 3 up and 1 down.
                const bool upward = ((right + 1) & 2) == 0;
                const int y = upward ? size - 1 - vertical : vertical;
                if (!isFunction(x, y)) visit(x, y);
            }
    }
}

} // namespace

void QrCode::drawCodewords(const std::vector<std::uint8_t>& codewords) {
    std::size_t i = 0;
    forEachDataModule(
        size_, [this](int x, int y) { return isFunction(x, y); },
        [&](int x, int y) {
            // Data modules beyond the codewords' bits keep their cleared, light value; version 2
            // has 359 data modules for 352 bits, so 7 modules stay light.
            if (i >= codewords.size() * 8) return;
            set(x, y, bit(codewords[i >> 3], 7 - int(i & 7)), false);
            ++i;
        });
}

std::vector<std::uint8_t> QrCode::readCodewords() const {
    std::vector<std::uint8_t> codewords(std::size_t(qrBlocks(version()).totalCodewords), 0);
    std::size_t i = 0;
    forEachDataModule(
        size_, [this](int x, int y) { return isFunction(x, y); },
        [&](int x, int y) {
            if (i >= codewords.size() * 8) return;
            // Undoes mask 0: a module reads as a 1 bit when its darkness differs from the mask's
            // flip at that place.
            const bool masked = (x + y) % 2 == 0;
            if (dark(x, y) != masked) codewords[i >> 3] |= std::uint8_t(0x80 >> (i & 7));
            ++i;
        });
    return codewords;
}

void QrCode::applyMask(int mask) {
    (void)mask; // mask 0: (x + y) even
    for (int y = 0; y < size_; ++y)
        for (int x = 0; x < size_; ++x)
            if (!isFunction(x, y) && (x + y) % 2 == 0) modules_[std::size_t(y * size_ + x)] ^= 1;
}

QrCode QrCode::encode(std::string_view text) {
    QrCode code;
    int version = 1;
    // Mode (4 bits), count (8 bits, 16 from version 10), the bytes.
    const auto bitsNeeded = [&](int v) { return 4 + (v < 10 ? 8 : 16) + 8 * int(text.size()); };
    // Chooses the smallest version whose data codewords hold the header and the bytes; 20 bytes
    // need 4 + 8 + 160 = 172 bits, more than version 1's 128 but within version 2's 224.
    while (version <= kMaxVersion && bitsNeeded(version) > qrBlocks(version).dataCodewords() * 8)
        ++version;
    // Text too long for version 10 leaves the code at size 0, with no modules.
    if (version > kMaxVersion) return code;
    const QrBlocks layout = qrBlocks(version);

    std::vector<bool> bits;
    const auto append = [&](std::uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i)
            bits.push_back(bit(value, i));
    };
    // The byte-mode indicator comes first, then the byte count.
    append(0x4, 4);
    append(std::uint32_t(text.size()), version < 10 ? 8 : 16);
    for (char c : text)
        append(static_cast<unsigned char>(c), 8);
    const std::size_t capacity = std::size_t(layout.dataCodewords()) * 8;
    // A terminator of up to four zero bits, cut short when the data nearly fills the capacity,
    // followed by zeros up to a byte boundary.
    append(0, int(std::min<std::size_t>(4, capacity - bits.size())));
    while (bits.size() % 8 != 0)
        bits.push_back(false);
    // Pad bytes alternate between 0xEC and 0x11 until the capacity is filled; the XOR swaps one
    // for the other on each pass.
    for (std::uint32_t pad = 0xEC; bits.size() < capacity; pad ^= 0xEC ^ 0x11)
        append(pad, 8);
    std::vector<std::uint8_t> data(bits.size() / 8, 0);
    for (std::size_t i = 0; i < bits.size(); ++i)
        if (bits[i]) data[i >> 3] |= std::uint8_t(0x80 >> (i & 7));

    // Split into blocks (the short ones first), each with its error correction, then
    // interleaved: data bytes column by column, then the correction bytes.
    const int shortBlocks = layout.blocks - layout.totalCodewords % layout.blocks;
    // Short blocks hold shortData bytes and long ones one more; version 9 has 292 codewords in 5
    // blocks of 22 correction bytes, so 292 % 5 = 2 blocks are long, 3 are short, and shortData is
    // 58 - 22 = 36.
    const int shortData = layout.totalCodewords / layout.blocks - layout.eccPerBlock;
    std::vector<std::vector<std::uint8_t>> blockData, blockEcc;
    std::size_t at = 0;
    for (int b = 0; b < layout.blocks; ++b) {
        const std::size_t length = std::size_t(shortData + (b < shortBlocks ? 0 : 1));
        blockData.emplace_back(data.begin() + long(at), data.begin() + long(at + length));
        blockEcc.push_back(qrErrorCorrection(blockData.back(), layout.eccPerBlock));
        at += length;
    }
    std::vector<std::uint8_t> codewords;
    // The loop runs to shortData inclusive so that each long block's extra last byte goes in after
    // the columns that every block shares.
    for (int i = 0; i <= shortData; ++i)
        for (const auto& block : blockData)
            if (std::size_t(i) < block.size()) codewords.push_back(block[std::size_t(i)]);
    for (int i = 0; i < layout.eccPerBlock; ++i)
        for (const auto& block : blockEcc)
            codewords.push_back(block[std::size_t(i)]);

    // The order matters: the function patterns mark their modules first so that the codewords and
    // the mask skip them, and the format is written last over its reserved area.
    code.size_ = version * 4 + 17;
    code.modules_.assign(std::size_t(code.size_ * code.size_), 0);
    code.function_.assign(code.modules_.size(), 0);
    code.drawFunctionPatterns(version);
    code.drawCodewords(codewords);
    code.applyMask(kMask);
    code.drawFormat(kMask);
    return code;
}

std::string QrCode::toText(bool colours) const {
    const auto at = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < size_ && y < size_ && dark(x, y);
    };
    std::string out;
    // Each text line covers module rows y and y + 1, from two rows above the code to two below;
    // modules outside the grid read as light and form the quiet zone.
    for (int y = -2; y < size_ + 2; y += 2) {
        for (int x = -2; x < size_ + 2; ++x) {
            const bool top = at(x, y), bottom = at(x, y + 1);
            if (colours) {
                // The foreground paints the top module (black or bright white) and the background
                // paints the bottom one.
                out += top ? "\x1b[30m" : "\x1b[97m";
                out += bottom ? "\x1b[40m" : "\x1b[107m";
                out += "\u2580"; // upper half: the top module's colour over the bottom's
            } else {
                // Light modules are drawn: two light modules make a full block, a light top alone
                // the upper half, a light bottom alone the lower half, and two dark modules a
                // space.
                out += !top && !bottom ? "\u2588" : !top ? "\u2580" : !bottom ? "\u2584" : " ";
            }
        }
        out += colours ? "\x1b[0m\n" : "\n";
    }
    return out;
}

} // namespace panel
