// The HART-IP server: serves HART devices over TCP and UDP.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "host/hart/hartip.h"
#include "host/hart/hartip_sessions.h"

namespace host::hart::ip {

// Serves the HART devices behind it (the handler takes a request frame and returns the reply frame,
// empty when no device answers) on a TCP and a UDP socket of the same address and port. The session
// policy (limits, deadlines, who makes room) is the SessionTable's; this class carries the bytes, on
// one Boost.Asio event loop.
//
// Burst frames come from the publisher, asked every `publishEvery` on the same loop (so it needs no
// lock against the handler); each is sent as a publish message to every session that subscribed to
// process data (command 533).
class Server {
public:
    using Handler = std::function<Bytes(std::span<const std::uint8_t>)>;
    // The burst frames due at the time given (none, mostly).
    using Publisher = std::function<std::vector<Bytes>(std::chrono::steady_clock::time_point)>;
    Server(const Endpoint& listen, Handler handler, SessionLimits limits = {}, Publisher publisher = {},
           std::chrono::milliseconds publishEvery = std::chrono::milliseconds(50));  // TransportError when it cannot bind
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
