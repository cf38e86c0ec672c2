/*
 * Converts IPv4 addresses between dotted text and a 32-bit number whose highest byte is the first
 * part.
 */
#include "host/platform/socket.h"

#include <charconv>

namespace host::platform::net {

std::string Address::ToString() const {
    return std::to_string(ip >> 24) + "." + std::to_string(ip >> 16 & 0xFF) + "." + std::to_string(ip >> 8 & 0xFF) + "." +
           std::to_string(ip & 0xFF) + ":" + std::to_string(port);
}

std::optional<std::uint32_t> ParseIPv4(std::string_view text) {
    std::uint32_t ip = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (text.empty() || text.front() != '.') return std::nullopt;
            text.remove_prefix(1);
        }
        std::size_t digits = 0;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
        // "0" passes and "01" does not; the limit of three digits keeps the value far from
        // overflow.
        if (digits == 0 || digits > 3 || (digits > 1 && text.front() == '0')) return std::nullopt;
        unsigned value = 0;
        std::from_chars(text.data(), text.data() + digits, value);
        if (value > 255) return std::nullopt;
        ip = ip << 8 | value;
        text.remove_prefix(digits);
    }
    if (!text.empty()) return std::nullopt;
    return ip;
}

}  // namespace host::platform::net
