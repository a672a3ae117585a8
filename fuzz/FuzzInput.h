// Reads a fuzzer's bytes front to back as the values a host could send. An exhausted
// input reads as zeros, so every byte string is a complete, valid script.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace fuzz {

class FuzzInput {
  public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return pos_ >= size_; }
    std::size_t remaining() const { return size_ - pos_; }

    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | byte() << 8); }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int shift = 0; shift < 32; shift += 8)
            v |= static_cast<std::uint32_t>(byte()) << shift;
        return v;
    }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    float f32() {
        const std::uint32_t bits = u32();
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }

    // A whole number in [lo, hi] (hi - lo below 65536).
    int range(int lo, int hi) { return lo + static_cast<int>(u16() % (hi - lo + 1)); }

    // Up to n bytes, fewer when the input runs out; `got` says how many.
    const std::uint8_t* take(std::size_t n, std::size_t& got) {
        got = n < remaining() ? n : remaining();
        const std::uint8_t* p = data_ + pos_;
        pos_ += got;
        return p;
    }

    // An integer a careless host might send: small, negative, the extremes, or any.
    std::int32_t interestingInt() {
        switch (byte() % 8) {
        case 0:
            return range(0, 32);
        case 1:
            return -range(1, 8);
        case 2:
            return std::numeric_limits<std::int32_t>::min();
        case 3:
            return std::numeric_limits<std::int32_t>::max();
        case 4:
            return range(0, 1100);
        default:
            return i32();
        }
    }

    // A float a careless host might send: in range, at its ends, out of range, not a
    // number, infinite, tiny, huge, or any bit pattern.
    float interestingFloat() {
        switch (byte() % 12) {
        case 0:
            return 0.0f;
        case 1:
            return 1.0f;
        case 2:
            return -0.0f;
        case 3:
            return std::numeric_limits<float>::quiet_NaN();
        case 4:
            return std::numeric_limits<float>::infinity();
        case 5:
            return -std::numeric_limits<float>::infinity();
        case 6:
            return std::numeric_limits<float>::denorm_min();
        case 7:
            return std::numeric_limits<float>::max();
        case 8:
            return -static_cast<float>(u16()) / 100.0f;
        case 9:
            return f32();
        default:
            return static_cast<float>(u16()) / 65535.0f;
        }
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

} // namespace fuzz
