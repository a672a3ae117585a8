/*
 * Escapes control bytes as \xHH and, for quoted file text, shortens overlong tokens so that
 * messages stay on screen; printable runs escapeControls on each part it keeps.
 */
#include "tools/common/Printable.h"

#include <cstdio>

namespace tools {

std::string escapeControls(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // U+0080 to U+009F are encoded as 0xC2 followed by 0x80 to 0x9F; only the second byte is
        // shown, so "\xC2\x85" becomes "\x85".
        const bool c1 = c == 0xC2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c < 0x20 || c == 0x7F || c1) {
            const unsigned value = c1 ? static_cast<unsigned char>(text[++i]) : c;
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", value);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string printable(const std::string& text) {
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        // Tokens end at spaces and at the quotes messages put around them.
        std::size_t end = text.find_first_of(" '", start);
        if (end == std::string::npos) end = text.size();
        const std::size_t length = end - start;
        // A 100-byte token becomes its first 40 bytes, or fewer if the 41st byte continues a
        // character, and then "... (100 bytes)"; the count is taken before escaping.
        if (length > kLongToken) {
            // Cut on a character boundary: not inside a UTF-8 sequence.
            std::size_t shown = kShownOfLong;
            while (shown > 0 && (static_cast<unsigned char>(text[start + shown]) & 0xC0) == 0x80)
                --shown;
            out += escapeControls(text.substr(start, shown)) + "... (" + std::to_string(length) +
                   " bytes)";
        } else {
            out += escapeControls(text.substr(start, length));
        }
        // The space or quote that ended the token is copied unchanged.
        if (end < text.size()) out += text[end];
        start = end + 1;
    }
    return out;
}

} // namespace tools
