// A whole file read into memory, with errors that name the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// Throws InputError naming `path` when it cannot be opened or read.
std::vector<std::uint8_t> readFileBytes(const std::string& path);

} // namespace tools
