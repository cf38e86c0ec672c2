// Several simulated devices behind one HART-IP server, the way a multiplexer connects a plant's
// instruments: each at its own polling address, with its own device id and tag. Handle puts them all
// on one loop (every device hears every request); LoopOf and Transact give each a loop of its own, a
// channel of the multiplexer, so that a server paces each device by its own clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/device/sim_device.h"

namespace host::device {

class Multiplexer {
public:
    // `count` devices like `first`, at polling addresses first.pollingAddress + 0 .. count - 1 and
    // device ids first.deviceId + 0 .. count - 1. With more than one, each gets the tag of its
    // address (TagOf); a single device keeps its own.
    Multiplexer(const Options& first, std::size_t count);

    // The reply of the device the request addresses; empty when none does. Every device hears the
    // request: when more than one answers (two at one polling address), the replies collide and
    // what comes back is garbled, as on a real loop.
    hart::Bytes Handle(std::span<const std::uint8_t> request);
    // The device that answers `request` (the first, should two), whose loop carries it; nullopt when
    // none does.
    std::optional<std::size_t> LoopOf(std::span<const std::uint8_t> request) const;
    // `request` on device `loop`'s own loop: its reply and the transaction's time. A device moved to
    // the same polling address on another channel hears it too, and the replies collide as in Handle.
    hart::TimedReply Transact(std::size_t loop, std::span<const std::uint8_t> request);
    // The burst frames the devices have due at `now`.
    std::vector<hart::Bytes> BurstDue(std::chrono::steady_clock::time_point now);

    std::size_t size() const { return devices_.size(); }
    SimDevice& operator[](std::size_t i) { return *devices_[i]; }

    static std::string TagOf(std::uint8_t pollingAddress);  // "FT-101" for 0, "FT-102" for 1, ...

private:
    std::vector<std::unique_ptr<SimDevice>> devices_;
};

}  // namespace host::device
