// A QR code for the panel's address, so that a phone's camera opens it: byte mode, error
// correction level M, the smallest version from 1 to 10 that holds the text (up to 213
// bytes), data mask 0. Drawn in the terminal with half-block characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace panel {

class QrCode {
  public:
    // An empty code (size 0) when the text is too long.
    static QrCode encode(std::string_view text);

    int size() const { return size_; }
    int version() const { return (size_ - 17) / 4; }
    bool dark(int x, int y) const { return modules_[std::size_t(y * size_ + x)] != 0; }

    // Two rows of modules per line of text (half blocks), with a quiet zone around. With
    // `colours`, both kinds of module are painted (ANSI), so the code reads right on any
    // terminal; without (a journal), the light modules are drawn, for the usual light text
    // on a dark screen.
    std::string toText(bool colours) const;

    // For the tests: the codewords as placed (data and error correction, interleaved).
    std::vector<std::uint8_t> readCodewords() const;
    bool isFunction(int x, int y) const { return function_[std::size_t(y * size_ + x)] != 0; }

  private:
    void set(int x, int y, bool dark, bool function);
    void drawFunctionPatterns(int version);
    void drawFormat(int mask);
    void drawVersion(int version);
    void drawCodewords(const std::vector<std::uint8_t>& codewords);
    void applyMask(int mask);

    int size_ = 0;
    std::vector<std::uint8_t> modules_;
    std::vector<std::uint8_t> function_;
};

// Level M's error-correction layout for a version (1-10).
struct QrBlocks {
    int totalCodewords;
    int eccPerBlock;
    int blocks;
    int dataCodewords() const { return totalCodewords - eccPerBlock * blocks; }
};
QrBlocks qrBlocks(int version);

// Reed-Solomon over GF(256) with the QR code's polynomial 0x11D.
std::vector<std::uint8_t> qrErrorCorrection(const std::vector<std::uint8_t>& data, int eccLength);
std::uint8_t qrMultiply(std::uint8_t x, std::uint8_t y);

} // namespace panel
