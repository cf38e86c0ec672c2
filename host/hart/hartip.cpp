/*
 * Packs and unpacks HART-IP messages and reads the addresses of their endpoints. Take cuts one
 * message at a time off the front of a growing stream, while ParseDatagram wants exactly one
 * message in its bytes. Both make sure a header is there before they call CheckHeader and then
 * FromBytes, because neither helper tests for that itself. For addresses, ParseUrl strips the
 * query and the scheme and leaves host and port to ParseHostPort.
 */
#include "host/hart/hartip.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace host::hart::ip {

// ---- messages ----

Bytes Serialize(const Message& m) {
    // The byte count includes the header, so a message with an empty body announces kHeaderSize,
    // not 0.
    std::size_t total = kHeaderSize + m.body.size();
    if (total > kMaxMessage) throw ValueError("HART-IP message of " + std::to_string(total) + " bytes is too long");
    Bytes out;
    out.reserve(total);
    out.push_back(m.version);
    out.push_back(static_cast<std::uint8_t>(m.type));
    out.push_back(static_cast<std::uint8_t>(m.id));
    out.push_back(m.status);
    // Two-byte fields go out high byte first: sequence 258 is 01 02.
    out.push_back(static_cast<std::uint8_t>(m.sequence >> 8));
    out.push_back(static_cast<std::uint8_t>(m.sequence));
    out.push_back(static_cast<std::uint8_t>(total >> 8));
    out.push_back(static_cast<std::uint8_t>(total));
    out.insert(out.end(), m.body.begin(), m.body.end());
    return out;
}

namespace {

std::size_t CheckHeader(std::span<const std::uint8_t> b, bool anyVersion) {
    // Version 0 is refused even when anyVersion is set.
    if (b[0] == 0 || (!anyVersion && b[0] != kVersion)) throw FrameError("HART-IP version " + std::to_string(b[0]) + " is not supported");
    std::size_t len = static_cast<std::size_t>(b[6]) << 8 | b[7];
    // A count below the header size would place the start of the body behind its end in FromBytes.
    if (len < kHeaderSize || len > kMaxMessage)
        throw FrameError("HART-IP byte count " + std::to_string(len) + " is out of range");
    return len;
}

Message FromBytes(std::span<const std::uint8_t> b) {
    Message m;
    m.version = b[0];
    // Type and id are taken as they came, without a test for known values.
    m.type = static_cast<MessageType>(b[1]);
    m.id = static_cast<MessageId>(b[2]);
    m.status = b[3];
    m.sequence = static_cast<std::uint16_t>(b[4] << 8 | b[5]);
    m.body.assign(b.begin() + kHeaderSize, b.end());
    return m;
}

}  // namespace

bool SessionGranted(std::uint8_t status) {
    return status == kStatusOk || status == kStatusInactivityChanged || status == kStatusSessionExists;
}

// An empty result means that more bytes are needed, and the stream is left alone. One read can
// bring several messages, so a caller repeats the call until nothing comes. A bad header throws
// without removing anything, so the same stream would throw again.
std::optional<Message> Take(Bytes& stream, bool anyVersion) {
    if (stream.size() < kHeaderSize) return std::nullopt;
    std::size_t len = CheckHeader(stream, anyVersion);
    if (stream.size() < len) return std::nullopt;
    // The message has its own copy of the body, which it needs because the erase below moves the
    // bytes the span points to.
    Message m = FromBytes(std::span<const std::uint8_t>(stream.data(), len));
    stream.erase(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(len));
    return m;
}

Message ParseDatagram(std::span<const std::uint8_t> b, bool anyVersion) {
    if (b.size() < kHeaderSize) throw FrameError("HART-IP datagram of " + std::to_string(b.size()) + " bytes is shorter than a header");
    std::size_t len = CheckHeader(b, anyVersion);
    if (len != b.size())
        throw FrameError("HART-IP byte count " + std::to_string(len) + " disagrees with the datagram's " + std::to_string(b.size()) + " bytes");
    return FromBytes(b);
}

// ---- endpoints ----

std::string Endpoint::ToString() const {
    return std::string(udp ? "hart-ip+udp://" : "hart-ip://") + host + ":" + std::to_string(port) +
           (polling ? "?address=" + std::to_string(*polling) : "");
}

Endpoint ParseHostPort(std::string_view text) {
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) throw std::invalid_argument("'" + std::string(text) + "' is not HOST:PORT");
    Endpoint e;
    e.host = std::string(text.substr(0, colon));
    if (!ParseIPv4(e.host))
        throw std::invalid_argument("'" + e.host + "' is not an IPv4 address");
    std::string_view p = text.substr(colon + 1);
    unsigned port = 0;
    auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), port);
    // The whole rest has to be digits. Port 0 passes here; ParseUrl is the one that refuses it.
    if (ec != std::errc() || end != p.data() + p.size() || p.empty() || port > 65535)
        throw std::invalid_argument("'" + std::string(p) + "' is not a port number");
    e.port = static_cast<std::uint16_t>(port);
    return e;
}

// The first part ends up in the top byte: the parts 1, 2, 3 and 4 give 0x01020304.
std::optional<std::uint32_t> ParseIPv4(std::string_view text) {
    std::uint32_t ip = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (text.empty() || text.front() != '.') return std::nullopt;
            text.remove_prefix(1);
        }
        std::size_t digits = 0;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
        // At most three digits, so the value cannot overflow before the test against 255. A
        // leading zero is refused, as some readers take it for octal; a lone 0 is fine.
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

Endpoint ParseUrl(std::string_view url) {
    constexpr std::string_view tcp = "hart-ip://", udp = "hart-ip+udp://", query = "?address=";
    std::optional<std::uint8_t> polling;
    // The query is cut off first, so that ParseHostPort finds nothing but digits after the colon.
    if (auto q = url.find('?'); q != std::string_view::npos) {
        const bool named = url.substr(q, query.size()) == query;
        // A query of another name leaves k empty, and the test below refuses it together with a
        // missing, partial or too large number.
        std::string_view k = named ? url.substr(q + query.size()) : std::string_view();
        unsigned n = 0;
        auto [end, ec] = std::from_chars(k.data(), k.data() + k.size(), n);
        if (!named || k.empty() || ec != std::errc() || end != k.data() + k.size() || n > 63)
            throw std::invalid_argument("'" + std::string(url.substr(q)) + "' is not ?address=K with a polling address from 0 to 63");
        polling = static_cast<std::uint8_t>(n);
        url = url.substr(0, q);
    }
    Endpoint e;
    if (url.substr(0, tcp.size()) == tcp) {
        e = ParseHostPort(url.substr(tcp.size()));
    } else if (url.substr(0, udp.size()) == udp) {
        e = ParseHostPort(url.substr(udp.size()));
        // Set after the assignment, which replaces the whole Endpoint; polling is kept in a local
        // until the end for the same reason.
        e.udp = true;
    } else {
        throw std::invalid_argument("'" + std::string(url) + "' is not a hart-ip:// or hart-ip+udp:// address");
    }
    if (e.port == 0) throw std::invalid_argument("'" + std::string(url) + "' names no port");
    e.polling = polling;
    return e;
}

namespace detail {

// The value lies in body[1] to body[4], high byte first, so 00 00 27 10 is 10000. The body must
// hold at least five bytes, since the indexing does not check.
std::uint32_t InactivityOf(const Bytes& body) {
    return static_cast<std::uint32_t>(body[1]) << 24 | static_cast<std::uint32_t>(body[2]) << 16 |
           static_cast<std::uint32_t>(body[3]) << 8 | body[4];
}

void SetInactivity(Bytes& body, std::uint32_t ms) {
    // i = 0 writes the low byte to body[4] and i = 3 the high byte to body[1]; body[0] is not
    // touched.
    for (int i = 0; i < 4; ++i) body[static_cast<std::size_t>(4 - i)] = static_cast<std::uint8_t>(ms >> (8 * i));
}

}  // namespace detail

}  // namespace host::hart::ip
