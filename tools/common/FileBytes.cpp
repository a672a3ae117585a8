#include "tools/common/FileBytes.h"

#include "tools/common/InputError.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace tools {

std::vector<std::uint8_t> readFileBytes(const std::string& path) {
    // A folder opens as a stream, and reading it then fails with the C++ library's own
    // words, which name no file.
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        throw InputError(path + ": is a folder, not a file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw InputError(path + ": cannot open it for reading: " + std::strerror(errno));
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (in.bad()) throw InputError(path + ": reading failed");
    return bytes;
}

} // namespace tools
