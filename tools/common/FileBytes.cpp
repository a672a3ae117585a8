#include "tools/common/FileBytes.h"

#include "tools/common/InputError.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace tools {

std::vector<std::uint8_t> readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw InputError(path + ": cannot open it for reading: " + std::strerror(errno));
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (in.bad()) throw InputError(path + ": reading failed");
    return bytes;
}

} // namespace tools
