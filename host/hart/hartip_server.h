// The HART-IP server: serves HART devices over TCP and UDP.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "host/hart/hartip.h"
#include "host/hart/hartip_sessions.h"
#include "host/hart/wire_model.h"

namespace boost::asio {
class io_context;
}

namespace host::hart::ip {

// The devices behind a server, each group on a HART loop of its own. A request goes to the loop
// `route` names (nullopt: no device hears it, a NAK at once). A loop runs one transaction at a time,
// taking the sessions' requests in turn, and its answer goes out when the time `run` gives for it has
// passed: a timer, so the server serves every other session and loop meanwhile. Loops run side by side.
struct Loops {
    std::size_t count = 1;
    std::function<std::optional<std::size_t>(std::span<const std::uint8_t>)> route;
    std::function<TimedReply(std::size_t loop, std::span<const std::uint8_t>)> run;
};

// Serves the HART devices behind it (a handler takes a request frame and returns the reply frame,
// empty when no device answers, at once: one loop that takes no time) on a TCP and a UDP socket of
// the same address and port. The session policy (limits, deadlines, who makes room) is the
// SessionTable's; this class carries the bytes, on one Boost.Asio event loop: its own (served by Run)
// or one the caller runs with other work on it. Session messages are answered at once, whatever the
// devices' loops have queued; answers to requests of one session for one loop keep their order.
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
    // The same on the caller's loop: it serves while `io` runs (Run is not for it). Handler and
    // publisher are called on that loop's thread. Stop it on that thread (or with the loop stopped)
    // before it goes.
    Server(boost::asio::io_context& io, const Endpoint& listen, Handler handler, SessionLimits limits = {}, Publisher publisher = {},
           std::chrono::milliseconds publishEvery = std::chrono::milliseconds(50));
    // Devices on loops of modelled speed.
    Server(const Endpoint& listen, Loops loops, SessionLimits limits = {}, Publisher publisher = {},
           std::chrono::milliseconds publishEvery = std::chrono::milliseconds(50));
    Server(boost::asio::io_context& io, const Endpoint& listen, Loops loops, SessionLimits limits = {}, Publisher publisher = {},
           std::chrono::milliseconds publishEvery = std::chrono::milliseconds(50));
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::uint16_t port() const { return port_; }
    // Serves on its own loop until `stop` is set (looked at every 100 ms) or `deadline` passes.
    void Run(const std::atomic<bool>& stop, std::chrono::steady_clock::time_point deadline);
    // Initiated sessions; safe to ask from another thread while Run serves.
    std::size_t sessions() const { return sessions_.load(); }
    // Closes the sockets, every connection and the timers: nothing of it is left on the loop.
    void Stop();

private:
    void Listen(const Endpoint& listen);

    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::uint16_t port_ = 0;
    std::atomic<std::size_t> sessions_{0};
};

}  // namespace host::hart::ip
