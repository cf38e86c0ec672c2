/*
 * Printable walks the text byte by byte: ASCII is copied or escaped, and a byte from 0x80 up goes
 * to Utf8Length, which decides whether a whole sequence is copied or one byte is shown in hex.
 */
#include "host/store/printable.h"

#include <cstdio>

namespace host::store {

namespace {

void Hex(std::string& out, unsigned c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02X", c & 0xFF);
    out += buf;
}

// The length of the UTF-8 sequence starting at `i`, 0 when it is not one.
std::size_t Utf8Length(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    // A sequence cut off by the end of the text counts as none, so the loop below never reads past
    // it.
    if (n == 0 || i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    return n;
}

}  // namespace

std::string Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case 0x1B: out += "\\e"; break;
            // Doubled so that a backslash followed by n in the text stays distinct from an escaped
            // newline.
            case '\\': out += "\\\\"; break;
            default:
                if (c < 0x20 || c == 0x7F) Hex(out, c);
                else out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        std::size_t n = Utf8Length(text, i);
        if (n == 0) {
            Hex(out, c);
            // Moves on by one byte only, so what follows is judged afresh: C3 41 gives \xC3 and
            // then A.
            ++i;
        } else if (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            // U+0080..U+009F: C1 controls (CSI among them)
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned char>(text[i + 1]));
            out += buf;
            i += 2;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace host::store
