// A simulated Veltrix 40: a HART slave with its own parameter store that answers the 22 commands of
// the description, with response codes, write protection, fixed-current mode, the
// configuration-changed flag and the additional status of command 48.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "host/hart/channel.h"
#include "host/hart/frame.h"
#include "host/hart/values.h"

namespace host::device {

inline constexpr std::uint8_t kManufacturer = 17;  // HART manufacturer identification code of the maker
inline constexpr std::uint8_t kDeviceType = 78;

// Device-status bits the simulation drives.
inline constexpr std::uint8_t kStatusFixedCurrent = 0x08;
inline constexpr std::uint8_t kStatusMoreStatus = 0x10;
inline constexpr std::uint8_t kStatusColdStart = 0x20;
inline constexpr std::uint8_t kStatusConfigChanged = 0x40;

struct Options {
    std::uint8_t hardwareRevision = 1;  // the output-module code: 1, 3 or 8
    std::uint32_t deviceId = 0x00A41C;
    std::uint8_t pollingAddress = 0;
    bool writeProtected = false;
};

// Misbehaviour for tests of hosts: each queued fault spoils one reply, in order (None lets one pass).
enum class Fault { Checksum, ByteCount, Truncate, ErrorOnly, Silent, None };
std::optional<Fault> ParseFault(std::string_view name);  // checksum, bytecount, truncate, error-only, silent, none

class SimDevice {
public:
    explicit SimDevice(Options options = {});

    // One request frame in (preambles allowed); the reply frame out, without preambles, or nothing
    // when the request is corrupt or not addressed to this device.
    hart::Bytes Handle(std::span<const std::uint8_t> request);

    hart::MapValues& values() { return store_; }
    const hart::MapValues& values() const { return store_; }
    hart::Address LongAddress() const;
    std::uint8_t DeviceStatus() const;
    bool fixedCurrent() const { return fixed_; }
    void SetWriteProtected(bool on);
    void SetTransmitterStatus(int byte, std::uint8_t bits);  // byte 0 to 8 of command 48
    void QueueFaults(const std::vector<Fault>& faults);

private:
    hart::Bytes Command(std::uint8_t command, std::span<const std::uint8_t> data, bool& silent);
    void UpdateProcess();
    hart::Bytes Spoil(hart::Bytes frame, Fault f) const;

    Options options_;
    hart::MapValues store_;
    bool fixed_ = false;
    bool configChanged_ = false;
    bool coldStart_ = true;
    bool resetPending_ = false;
    double zeroTrim_ = 0, gainTrim_ = 0;
    std::deque<Fault> faults_;
};

// The embedded device as a command channel: the default transport of the host.
class InProcessChannel final : public hart::CommandChannel {
public:
    explicit InProcessChannel(SimDevice& device) : device_(device) {}
    hart::Bytes Transact(std::span<const std::uint8_t> request) override;
    std::string Describe() const override { return "embedded simulated device"; }

private:
    SimDevice& device_;
};

}  // namespace host::device
