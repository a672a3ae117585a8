// The state chunk: every parameter keyed by its id with its plain and normalized value,
// then a plug-in specific block. Little-endian, unaligned, read byte by byte.
//
//   "MPCP" | version u32 | count u32 | count x entry | extraSize u32 | extra bytes
//   entry: idLength u8 | id bytes | plain f32 | normalized f32 (version >= 2)
//
// Ids make a chunk survive changes to the parameter list; the plain value resolves a
// changed range or mapping, the normalized one restores an unchanged parameter exactly.
#include "params/ParamMapping.h"
#include "params/ParameterSet.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace mpc {
namespace {

constexpr std::uint8_t kMagic[4] = {'M', 'P', 'C', 'P'};
constexpr std::uint32_t kVersion = 2;
constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kMaxIdLength = 255;

void appendU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void appendF32(std::vector<std::uint8_t>& out, float v) {
    appendU32(out, std::bit_cast<std::uint32_t>(v));
}

std::uint32_t readU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

float readF32(const std::uint8_t* p) {
    return std::bit_cast<float>(readU32(p));
}

} // namespace

// Host thread (effGetChunk). Rewrites chunkBuffer from the start, reusing its storage;
// the host may read the bytes until the next call. Each value is what its cell held
// when read (the audio thread may be writing the indicators meanwhile).
const std::vector<std::uint8_t>& ParameterSet::getStateChunk() {
    chunkBuffer.clear();
    for (std::uint8_t b : kMagic)
        chunkBuffer.push_back(b);
    appendU32(chunkBuffer, kVersion);
    appendU32(chunkBuffer, static_cast<std::uint32_t>(params.size()));
    for (std::size_t k = 0; k < params.size(); ++k) {
        const std::string& id = params[k].id;
        const std::size_t length = std::min(id.size(), kMaxIdLength);
        chunkBuffer.push_back(static_cast<std::uint8_t>(length));
        chunkBuffer.insert(chunkBuffer.end(), id.begin(), id.begin() + static_cast<long>(length));
        const float normalized = paramValues[k]->load(std::memory_order_relaxed);
        appendF32(chunkBuffer, toPlain(params[k], normalized));
        appendF32(chunkBuffer, normalized);
    }
    std::vector<std::uint8_t> extra;
    owner_.writeExtraState(extra);
    appendU32(chunkBuffer, static_cast<std::uint32_t>(extra.size()));
    chunkBuffer.insert(chunkBuffer.end(), extra.begin(), extra.end());
    return chunkBuffer;
}

// Host thread (effSetChunk). Entries are applied one at a time, in chunk order, each
// with its notification. A chunk that breaks off answers false with the complete
// entries before the break applied (the owner requests no reset then). Every bounds check compares
// against the bytes left (size - pos), which cannot overflow.
bool ParameterSet::setStateChunk(const void* data, std::size_t size) {
    if (data == nullptr || size < kHeaderSize) return false;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (std::memcmp(bytes, kMagic, 4) != 0) return false;
    const std::uint32_t version = readU32(bytes + 4);
    const std::uint32_t count = readU32(bytes + 8);
    const std::size_t valueBytes = version >= 2 ? 8 : 4;

    std::size_t pos = kHeaderSize;
    for (std::uint32_t entry = 0; entry < count; ++entry) {
        if (pos >= size) return false;
        const std::size_t idLength = bytes[pos];
        const std::uint8_t* id = bytes + pos + 1;
        if (size - pos - 1 < idLength + valueBytes) return false; // id and values must fit
        const float plain = readF32(id + idLength);
        // -1 stands for "no normalized value" (version 0 and 1 chunks).
        const float normalized = version >= 2 ? readF32(id + idLength + 4) : -1.0f;
        pos += 1 + idLength + valueBytes;

        std::int32_t j = -1;
        for (std::size_t k = 0; k < params.size(); ++k) {
            const std::string& candidate = params[k].id;
            if (candidate.size() == idLength && std::memcmp(candidate.data(), id, idLength) == 0) {
                j = static_cast<std::int32_t>(k);
                break;
            }
        }
        if (j < 0) continue; // a parameter this plug-in no longer has
        const ParamDescriptor& d = params[static_cast<std::size_t>(j)];

        // The saved normalized value wins while it still means the saved plain value
        // under the current descriptor. An infinite plain value agrees with nothing.
        const bool plainFinite = std::isfinite(plain);
        const bool normalizedAgrees =
            normalized >= 0.0f && normalized <= 1.0f && plainFinite &&
            std::fabs(toPlain(d, normalized) - plain) <= (std::fabs(plain) + 1.0f) * 0.0001f;
        if (normalizedAgrees) {
            storeNormalized(j, normalized);
        } else if (!std::isnan(plain)) {
            storeNormalized(j, toNormalized(d, plain)); // infinities clamp to an end
        }
        // A NaN plain value without an agreeing normalized one restores nothing: the
        // parameter keeps its value and is not notified.
    }

    if (size - pos >= 4) {
        const std::uint32_t extraSize = readU32(bytes + pos);
        pos += 4;
        if (extraSize != 0 && extraSize <= size - pos)
            owner_.readExtraState(bytes + pos, extraSize);
    }
    return true;
}

} // namespace mpc
