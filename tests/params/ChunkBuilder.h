// Writes state chunks byte by byte for load tests, independently of the plug-in's own
// writer, so that a fault shared by writer and reader cannot hide.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace paramtest {

class ChunkBuilder {
  public:
    explicit ChunkBuilder(std::uint32_t version = 2, std::uint32_t count = 0) : version_(version) {
        bytes = {'M', 'P', 'C', 'P'};
        u32(version);
        u32(count);
    }

    // One entry; the normalized value is written only for version 2 and above.
    ChunkBuilder& entry(const std::string& id, float plain, float normalized = -1.0f) {
        bytes.push_back(static_cast<std::uint8_t>(id.size()));
        bytes.insert(bytes.end(), id.begin(), id.end());
        f32(plain);
        if (version_ >= 2) f32(normalized);
        ++entries_;
        return *this;
    }
    ChunkBuilder& u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    ChunkBuilder& f32(float v) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return u32(bits);
    }
    // Sets the count field to the number of entries written.
    ChunkBuilder& countEntries() {
        for (int i = 0; i < 4; ++i)
            bytes[8 + i] = static_cast<std::uint8_t>(entries_ >> (8 * i));
        return *this;
    }

    std::vector<std::uint8_t> bytes;

  private:
    std::uint32_t version_;
    std::uint32_t entries_ = 0;
};

inline std::uint32_t readU32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

inline float readF32(const std::vector<std::uint8_t>& b, std::size_t at) {
    const std::uint32_t bits = readU32(b, at);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

} // namespace paramtest
