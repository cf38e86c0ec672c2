// The HART-IP server: serves one HART device over TCP and UDP.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "host/hart/hartip.h"
#include "host/hart/hartip_sessions.h"

namespace host::hart::ip {

// Serves one HART device (the handler takes a request frame and returns the reply frame, empty when
// the device stays silent) on a TCP and a UDP socket of the same address and port. The session
// policy (limits, deadlines, who makes room) is the SessionTable's; this class carries the bytes, on
// one Boost.Asio event loop.
class Server {
public:
    using Handler = std::function<Bytes(std::span<const std::uint8_t>)>;
    Server(const Endpoint& listen, Handler handler, SessionLimits limits = {});  // TransportError when it cannot bind
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::uint16_t port() const { return port_; }
    // Serves until `stop` is set (looked at every 100 ms) or `deadline` passes.
    void Run(const std::atomic<bool>& stop, std::chrono::steady_clock::time_point deadline);
    // Initiated sessions; safe to ask from another thread while Run serves.
    std::size_t sessions() const { return sessions_.load(); }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::uint16_t port_ = 0;
    std::atomic<std::size_t> sessions_{0};
};

}  // namespace host::hart::ip
