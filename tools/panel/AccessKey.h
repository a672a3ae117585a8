// The panel's access key: 128 bits from the system's random source, written as 32
// lower-case hex digits, kept in a file only its owner can read.
#pragma once

#include <string>
#include <string_view>

namespace panel {

// A new key. Throws std::runtime_error when the random source fails.
std::string makeAccessKey();

// The key kept in `path`, made and saved (mode 0600, written through a temporary file
// and a rename) when the file is missing. A file that holds no valid key, or that others
// may read, is refused with std::runtime_error: the key is not replaced behind the
// user's back, nor used when it may have leaked.
std::string loadOrMakeAccessKey(const std::string& path);

bool validAccessKey(std::string_view key);

// Compares in time that depends only on the lengths, so that a guesser learns nothing
// from how long a refusal takes.
bool sameKey(std::string_view given, std::string_view expected);

} // namespace panel
