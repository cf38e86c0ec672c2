// A simulated Veltrix 40: a HART slave of universal revision 5 with one device state that every
// command reads or writes (device_state.h), its commands as a table (command_table.h), a process
// that moves with the clock (process.h), burst mode, and faults for tests of hosts.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "host/device/device_state.h"
#include "host/hart/frame_link.h"
#include "host/hart/frame.h"
#include "host/hart/values.h"
#include "host/hart/wire_model.h"

namespace host::device {

// Misbehaviour for tests of hosts: each queued fault spoils one reply, in order (None lets one pass).
// The transient answers a master must re-send for: a communication error in the request (the error
// bits in the first status byte), busy (32), delayed response initiated (33) and running (34).
enum class Fault { Checksum, ByteCount, Truncate, ErrorOnly, Silent, None, CommError, Busy, DelayedInitiated, DelayedRunning };
// checksum, bytecount, truncate, error-only, silent, none, comm-error, busy, delayed, delayed-running
std::optional<Fault> ParseFault(std::string_view name);

class SimDevice {
public:
    explicit SimDevice(Options options = {});

    // One request frame in (preambles allowed); the reply frame out, without preambles, or nothing
    // when the request is corrupt or not addressed to this device. With Options::wire, a request for
    // this device takes as long as on a real loop.
    hart::Bytes Handle(std::span<const std::uint8_t> request) { return Transact(request).reply; }
    // The same with the transaction's time on the loop (0 without Options::wire, or when the request
    // is not this device's), for a server that paces the answer without waiting in here: give it a
    // clock that does not sleep.
    hart::TimedReply Transact(std::span<const std::uint8_t> request);
    // Whether the device answers `request` (command 11 at the broadcast address: when it names the
    // device's tag), without answering it.
    bool Hears(std::span<const std::uint8_t> request) const;

    // The burst frames due at `now` (a slave burst frame, long address, delimiter 0x81, the reply of
    // the burst command), empty when burst mode is off or nothing is due. Called often.
    std::vector<hart::Bytes> BurstDue(std::chrono::steady_clock::time_point now);

    hart::MapValues& values() { return state_.store; }
    const hart::MapValues& values() const { return state_.store; }
    hart::Address LongAddress() const;
    std::uint8_t DeviceStatus() const { return state_.DeviceStatus(); }
    bool fixedCurrent() const { return state_.fixed; }
    void SetWriteProtected(bool on);
    void SetTransmitterStatus(int byte, std::uint8_t bits);  // byte 0 to 8 of command 48
    // Faults spoil the next replies in order; with `command`, only replies to that command.
    void QueueFaults(const std::vector<Fault>& faults, std::optional<std::uint8_t> command = std::nullopt);

private:
    std::chrono::steady_clock::time_point Now() const;
    // The reply, and whether the request was for this device.
    hart::Bytes Answer(std::span<const std::uint8_t> request, bool& addressed);
    bool Addressed(const hart::Frame& request) const;
    hart::Bytes Spoil(hart::Bytes frame, Fault f) const;
    // The reply to a request for this device that came with a wrong check byte: the communication
    // error in the first status byte. Empty when the request is not recognisably for this device.
    hart::Bytes CommErrorReply(std::span<const std::uint8_t> request) const;

    Options options_;
    DeviceState state_;
    std::deque<Fault> faults_;
    std::optional<std::uint8_t> faultCommand_;
    std::optional<std::chrono::steady_clock::time_point> nextBurst_;
    bool burstPrimary_ = false;  // the master bit of the next burst frame
};

// The embedded device as a command channel: the default transport of the host.
class InProcessChannel final : public hart::FrameLink {
public:
    explicit InProcessChannel(SimDevice& device) : device_(device) {}
    hart::Bytes Transact(std::span<const std::uint8_t> request) override;
    std::string Describe() const override { return "embedded simulated device"; }

private:
    SimDevice& device_;
};

}  // namespace host::device
