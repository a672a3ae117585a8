// A whole input file read into memory, with errors that name the file. Inputs are small
// (patterns, MIDI files, state chunks): their size is bounded, so that an endless one
// (/dev/zero, a pipe that never ends) or a huge one fails at once instead of filling
// the memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// The most an input may hold: far more than any pattern, MIDI file or state.
inline constexpr std::size_t kMaxInputBytes = std::size_t{16} << 20;

// Throws InputError naming `path` (or `name`, for a descriptor) when it cannot be opened
// or read, is a folder, or holds more than kMaxInputBytes.
std::vector<std::uint8_t> readFileBytes(const std::string& path);
std::vector<std::uint8_t> readDescriptorBytes(int fd, const std::string& name);

} // namespace tools
