/*
 * Builds and parses HART frames, the byte strings that carry a command and its data between a
 * master and a device. BuildFrame and ParseFrame follow the same field order and the same check
 * byte, the XOR of everything from the delimiter on, so preambles do not count. ParseFrame also
 * steps over expansion bytes, which BuildFrame does not write. It checks the remaining length
 * before each group of reads, and that order keeps its indexing within the span.
 */
#include "host/hart/frame.h"

#include <cstdio>

namespace host::hart {

// Only the fields of the form in use are compared. The burst bit is left out too, so a station
// matches whether or not it is set.
bool Address::SameStation(const Address& o) const {
    if (isLong != o.isLong) return false;
    if (!isLong) return pollingAddress == o.pollingAddress;
    return expandedDeviceType == o.expandedDeviceType && deviceId == o.deviceId;
}

std::string Address::ToString() const {
    char buf[48];
    if (isLong)
        std::snprintf(buf, sizeof buf, "long %04X:%06X", expandedDeviceType, static_cast<unsigned>(deviceId));
    else
        std::snprintf(buf, sizeof buf, "short %u", pollingAddress);
    return buf;
}

std::string Hex(std::span<const std::uint8_t> bytes) {
    std::string s;
    char buf[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
        s += buf;
    }
    return s;
}

Bytes BuildFrame(const Frame& f, int preambles) {
    if (f.data.size() > 255) throw ValueError("frame data of " + std::to_string(f.data.size()) + " bytes exceeds 255");
    Bytes out(static_cast<std::size_t>(preambles > 0 ? preambles : 0), 0xFF);
    std::size_t start = out.size();
    const Address& a = f.address;
    out.push_back(static_cast<std::uint8_t>((a.isLong ? 0x80 : 0x00) | static_cast<std::uint8_t>(f.type)));
    // Two flags share the first address byte with the address, which leaves six bits for the
    // latter. From a primary master, the expanded type 0x1234 goes out as 92 34.
    std::uint8_t top = static_cast<std::uint8_t>((a.primaryMaster ? 0x80 : 0) | (a.burst ? 0x40 : 0));
    if (a.isLong) {
        out.push_back(static_cast<std::uint8_t>(top | ((a.expandedDeviceType >> 8) & 0x3F)));
        out.push_back(static_cast<std::uint8_t>(a.expandedDeviceType & 0xFF));
        out.push_back(static_cast<std::uint8_t>(a.deviceId >> 16));
        out.push_back(static_cast<std::uint8_t>(a.deviceId >> 8));
        out.push_back(static_cast<std::uint8_t>(a.deviceId));
    } else {
        out.push_back(static_cast<std::uint8_t>(top | (a.pollingAddress & 0x3F)));
    }
    out.push_back(f.command);
    out.push_back(static_cast<std::uint8_t>(f.data.size()));
    out.insert(out.end(), f.data.begin(), f.data.end());
    std::uint8_t sum = 0;
    // Command 0 without data to polling address 0 from a primary master is 02 80 00 00, so its
    // check byte is 82.
    for (std::size_t i = start; i < out.size(); ++i) sum ^= out[i];
    out.push_back(sum);
    return out;
}

Frame ParseFrame(std::span<const std::uint8_t> b) {
    std::size_t i = 0;
    while (i < b.size() && b[i] == 0xFF) ++i;
    if (i == b.size()) throw FrameError(b.empty() ? "empty frame" : "frame holds preambles only");
    // The skip loop cannot swallow a valid delimiter: the low three bits of 0xFF are 7, which is
    // no known type.
    const std::size_t start = i;
    const std::uint8_t delim = b[i++];
    Frame f;
    switch (delim & 0x07) {
        case 1: f.type = FrameType::Burst; break;
        case 2: f.type = FrameType::Request; break;
        case 6: f.type = FrameType::Response; break;
        default: {
            char buf[8];
            std::snprintf(buf, sizeof buf, "0x%02X", delim);
            throw FrameError(std::string("delimiter ") + buf + " names no known frame type");
        }
    }
    f.address.isLong = (delim & 0x80) != 0;
    // Bits 5 and 6 of the delimiter count the expansion bytes, 0 to 3.
    std::size_t expansion = (delim >> 5) & 0x03;
    std::size_t header = (f.address.isLong ? 5 : 1) + expansion + 2;  // address, expansion, command, byte count
    // Covers the reads up to and including the byte count: a long address without expansion needs
    // 5 + 0 + 2 = 7 bytes.
    if (b.size() - i < header)
        throw FrameError("frame ends in its header after " + std::to_string(b.size() - start) + " bytes");
    const std::uint8_t a0 = b[i];
    f.address.primaryMaster = (a0 & 0x80) != 0;
    f.address.burst = (a0 & 0x40) != 0;
    if (f.address.isLong) {
        f.address.expandedDeviceType = static_cast<std::uint16_t>((a0 & 0x3F) << 8 | b[i + 1]);
        f.address.deviceId = static_cast<std::uint32_t>(b[i + 2]) << 16 | static_cast<std::uint32_t>(b[i + 3]) << 8 | b[i + 4];
        i += 5;
    } else {
        f.address.pollingAddress = a0 & 0x3F;
        i += 1;
    }
    i += expansion;
    f.command = b[i++];
    const std::size_t count = b[i++];
    const std::size_t rest = b.size() - i;
    // Exactly count + 1 bytes have to be left, so a count of 2 needs 3. Past both tests, b[i +
    // count] is the last byte of the span.
    if (rest < count + 1)
        throw FrameError("frame ends early: the byte count announces " + std::to_string(count) + " data bytes and a checksum, " +
                         std::to_string(rest) + " bytes follow");
    if (rest > count + 1)
        throw FrameError("byte count announces " + std::to_string(count) + " data bytes but " + std::to_string(rest - 1) +
                         " follow before the checksum");
    f.data.assign(b.begin() + static_cast<std::ptrdiff_t>(i), b.begin() + static_cast<std::ptrdiff_t>(i + count));
    std::uint8_t sum = 0;
    // Starts at the delimiter, so expansion bytes are summed although their content is not kept.
    for (std::size_t k = start; k < i + count; ++k) sum ^= b[k];
    if (sum != b[i + count]) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "checksum 0x%02X does not match the computed 0x%02X", b[i + count], sum);
        throw FrameError(buf);
    }
    return f;
}

}  // namespace host::hart
