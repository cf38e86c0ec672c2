// Opens the road to a device from what a user names: the embedded simulated device (the default)
// a HART-IP address or a modem on a serial port.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "host/device/sim_device.h"
#include "host/hart/frame_link.h"
#include "host/hart/hartip_client.h"
#include "host/hart/serial_link.h"

namespace host::device {

struct Connection {
    std::unique_ptr<SimDevice> device;  // the embedded device, when that is the one used
    std::unique_ptr<hart::FrameLink> channel;
    std::uint8_t polling = 0;  // where the device answers command 0 in a short frame
};

// How to reach a device over whichever link its address names: each kind's own settings, and the
// end of the time the whole job may take, which holds for all of them.
struct LinkOptions {
    hart::ip::ClientOptions hartIp;  // its deadline is replaced by the one below
    hart::serial::Options serial;    // likewise
    std::optional<std::chrono::steady_clock::time_point> deadline;
};

// "" or "embedded": a new simulated device in this process, with `options`;
// "hart-ip://HOST:PORT" or "hart-ip+udp://HOST:PORT": a HART-IP session with `link.hartIp`'s
// timeouts, to the device at polling address 0 or at the one "?address=K" names.
// "serial:PATH" (and "?address=K"): a HART modem on that serial port, with `link.serial`'s options.
// std::invalid_argument for anything else, hart::TransportError when the session is refused.
Connection Connect(std::string_view where, const Options& options = {}, const LinkOptions& link = {});

}  // namespace host::device
