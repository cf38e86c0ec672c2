// The HART-IP server: serves one HART device over TCP and UDP.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "host/hart/hartip.h"

namespace host::hart::ip {

// Serves one HART device (the handler takes a request frame and returns the reply frame, empty when
// the device stays silent) on a TCP and a UDP socket of the same address and port.
class Server {
public:
    using Handler = std::function<Bytes(std::span<const std::uint8_t>)>;
    Server(const Endpoint& listen, Handler handler, std::size_t maxSessions = 8);  // TransportError when it cannot bind
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::uint16_t port() const { return port_; }
    // Serves until `stop` is set or `deadline` passes; waits in steps of at most 100 ms.
    void Run(const std::atomic<bool>& stop, std::chrono::steady_clock::time_point deadline);
    std::size_t sessions() const;

private:
    struct Session;
    void Accept();
    void ReadTcp(net::Handle fd);
    void ReadUdp();
    // The answer to one message of a session; nullopt to drop it.
    std::optional<Message> Answer(Session& s, const Message& m, bool& close);
    void Expire();

    Handler handler_;
    std::size_t maxSessions_;
    net::Handle tcp_ = net::kNoSocket, udp_ = net::kNoSocket;
    std::uint16_t port_ = 0;
    std::map<net::Handle, std::unique_ptr<Session>> tcpSessions_;
    std::map<std::string, std::unique_ptr<Session>> udpSessions_;
};

}  // namespace host::hart::ip
