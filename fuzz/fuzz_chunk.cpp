// Fuzz target: arbitrary bytes handed to effSetChunk, as an old or damaged project file
// would hand them. Afterwards every cell is finite and within [0, 1]; a refused chunk
// left alone what it must (everything, when the header is wrong; every parameter it
// names no complete entry for, and the reset flag, when it breaks off); and the chunk
// the plug-in then saves loads into a fresh instance with every cell the same.
#include "fuzz/FuzzHost.h"

#include <cstring>
#include <string>
#include <vector>

using fuzz::fault;

namespace {

// What the chunk's layout alone says about it, read independently of the plug-in.
struct ChunkOutline {
    bool headerOk = false;          // at least 12 bytes, starting with the magic
    bool complete = false;          // every counted entry fits
    std::vector<std::string> named; // ids of the complete entries
};

std::uint32_t readU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

ChunkOutline outline(const std::uint8_t* data, std::size_t size) {
    ChunkOutline o;
    if (size < 12 || std::memcmp(data, "MPCP", 4) != 0) return o;
    o.headerOk = true;
    const std::uint32_t version = readU32(data + 4);
    const std::uint32_t count = readU32(data + 8);
    const std::size_t valueBytes = version >= 2 ? 8 : 4;
    std::size_t pos = 12;
    for (std::uint32_t entry = 0; entry < count; ++entry) {
        if (pos >= size) return o;
        const std::size_t idLength = data[pos];
        if (pos + 1 + idLength + valueBytes > size) return o;
        o.named.emplace_back(reinterpret_cast<const char*>(data + pos + 1), idLength);
        pos += 1 + idLength + valueBytes;
    }
    o.complete = true;
    return o;
}

bool named(const ChunkOutline& o, const std::string& id) {
    for (const std::string& n : o.named)
        if (n == id) return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Instance instance;
    mpc::Plugin& plugin = instance.plugin();
    // Start away from the defaults, with the program's reset already carried out.
    instance.dispatch(effSetProgram, 0, static_cast<std::intptr_t>(size % 7));
    instance.processBlock(1, 0);
    if (plugin.resetRequested.load()) fault("a block left a reset pending");

    const std::vector<float> before = instance.cells();
    // The fuzzer's buffer has exactly `size` bytes: any read beyond it is caught.
    const bool accepted = instance.dispatch(effSetChunk, 0, static_cast<std::intptr_t>(size),
                                            const_cast<std::uint8_t*>(data)) != 0;
    fuzz::checkCells(instance);

    const ChunkOutline o = outline(data, size);
    if (accepted != o.complete) fault("chunk accepted or refused against its layout", accepted);
    if (plugin.resetRequested.load() != accepted) fault("reset request does not match the answer");
    const std::vector<float> after = instance.cells();
    if (!o.headerOk && after != before) fault("a chunk with a bad header changed parameters");
    // A parameter that no complete entry names keeps its value. The preset entry also
    // sets the drive tone.
    for (std::size_t k = 0; k < static_cast<std::size_t>(plugin.getParameterCount()); ++k) {
        const std::string& id = plugin.parameters.descriptor(k).id;
        const bool touched = named(o, id) || (id == "drivetone" && named(o, "preset"));
        if (!touched && std::memcmp(&after[k], &before[k], sizeof(float)) != 0)
            fault("a parameter the chunk does not name changed", static_cast<double>(k));
    }

    // Whatever was loaded saves into a chunk that restores it exactly.
    const std::vector<std::uint8_t> saved = instance.saveChunk();
    fuzz::Instance fresh;
    if (fresh.dispatch(effSetChunk, 0, static_cast<std::intptr_t>(saved.size()),
                       const_cast<std::uint8_t*>(saved.data())) != 1)
        fault("the plug-in refused its own chunk");
    const std::vector<float> restored = fresh.cells();
    if (std::memcmp(restored.data(), after.data(), after.size() * sizeof(float)) != 0)
        fault("a saved chunk did not restore the same cells");
    if (fresh.saveChunk() != saved) fault("a restored state saves a different chunk");
    return 0;
}
