// HART frames: preambles, delimiter, short or long address, command, byte count, data and the
// longitudinal parity checksum.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/hart/codec.h"

namespace host::hart {

enum class FrameType : std::uint8_t { Burst = 1, Request = 2, Response = 6 };

struct Address {
    bool isLong = false;
    std::uint8_t pollingAddress = 0;        // short form: 0 to 63
    std::uint16_t expandedDeviceType = 0;   // long form: 14 bits (manufacturer code, device type)
    std::uint32_t deviceId = 0;             // long form: 24 bits
    bool primaryMaster = true;
    bool burst = false;  // set by a slave in burst mode

    static Address Short(std::uint8_t polling) {
        Address a;
        a.pollingAddress = polling & 0x3F;
        return a;
    }
    static Address Long(std::uint8_t manufacturer, std::uint8_t deviceType, std::uint32_t deviceId) {
        Address a;
        a.isLong = true;
        a.expandedDeviceType = static_cast<std::uint16_t>((manufacturer & 0x3F) << 8 | deviceType);
        a.deviceId = deviceId & 0xFFFFFF;
        return a;
    }
    // The long address every device accepts with command 11.
    static Address Broadcast() {
        Address a;
        a.isLong = true;
        return a;
    }
    bool SameStation(const Address& o) const;  // same form and address, master bit ignored
    std::string ToString() const;
};

struct Frame {
    FrameType type = FrameType::Request;
    Address address;
    std::uint8_t command = 0;
    Bytes data;
};

// Throws ValueError when the data does not fit the byte count (255 bytes).
Bytes BuildFrame(const Frame& f, int preambles = 0);

// Skips the preambles; throws FrameError naming the fault (no delimiter, unknown frame type, frame
// ends early, byte count disagreeing with the bytes that follow, checksum).
Frame ParseFrame(std::span<const std::uint8_t> bytes);

std::string Hex(std::span<const std::uint8_t> bytes);

}  // namespace host::hart
