// Text from outside (a file's bytes, a file name, a typed value) made safe to show in a
// message on a terminal: control bytes cannot move the cursor, set the title or end the
// message, and a huge token does not fill the screen.
#pragma once

#include <cstddef>
#include <string>

namespace tools {

// `text` with every control byte (below 0x20, 0x7F, and the C1 controls U+0080 to U+009F
// in UTF-8) written as \xHH. Text already escaped comes back unchanged.
std::string escapeControls(const std::string& text);

// escapeControls(text), for text quoted from an input file: also each run of more than
// kLongToken bytes without a space or quote cut to its first kShownOfLong bytes and
// "... (N bytes)". Text already made printable comes back unchanged.
std::string printable(const std::string& text);

inline constexpr std::size_t kLongToken = 64;
inline constexpr std::size_t kShownOfLong = 40;

} // namespace tools
