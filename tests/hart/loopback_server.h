// The simulated device served over HART-IP on a free loopback port by a thread of the test process,
// for the protocol checks that need no second process; and a raw socket to talk to it byte by byte.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <thread>

#include <gtest/gtest.h>

#include "host/device/sim_device.h"
#include "host/hart/hartip_server.h"

namespace hart_test {

// The simulated device, or whatever `handler` serves, with `publisher`'s burst frames published.
class LoopbackServer {
public:
    explicit LoopbackServer(host::hart::ip::SessionLimits limits = {}, host::hart::ip::Server::Handler handler = {},
                            host::hart::ip::Server::Publisher publisher = {})
        : server_(host::hart::ip::ParseHostPort("127.0.0.1:0"),
                  handler ? std::move(handler)
                          : host::hart::ip::Server::Handler([this](std::span<const std::uint8_t> f) { return dev_.Handle(f); }),
                  limits,
                  std::move(publisher), std::chrono::milliseconds(20)) {
        thread_ = std::thread([this] { server_.Run(stop_, std::chrono::steady_clock::now() + std::chrono::seconds(30)); });
    }
    // Devices on loops of their own.
    LoopbackServer(host::hart::ip::SessionLimits limits, host::hart::ip::Loops loops)
        : server_(host::hart::ip::ParseHostPort("127.0.0.1:0"), std::move(loops), limits) {
        thread_ = std::thread([this] { server_.Run(stop_, std::chrono::steady_clock::now() + std::chrono::seconds(30)); });
    }
    ~LoopbackServer() {
        stop_ = true;
        thread_.join();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const { return server_.port(); }
    std::size_t sessions() const { return server_.sessions(); }
    host::hart::ip::Endpoint Endpoint(bool udp = false) const {
        host::hart::ip::Endpoint e;
        e.port = port();
        e.udp = udp;
        return e;
    }

private:
    host::device::SimDevice dev_;
    host::hart::ip::Server server_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

namespace ip = host::hart::ip;
using host::hart::Bytes;

inline sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sa;
}

// A socket closed when it goes; reads wait at most a second.
struct Raw {
    explicit Raw(std::uint16_t port, bool udp = false) : fd(socket(AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM, 0)) {
        sockaddr_in sa = Loopback(port);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        timeval tv{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~Raw() { close(fd); }
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;
    void Send(const ip::Message& m) const {
        Bytes wire = ip::Serialize(m);
        ASSERT_EQ(send(fd, wire.data(), wire.size(), MSG_NOSIGNAL), static_cast<ssize_t>(wire.size()));
    }
    // The next message, nullopt when the server closed the connection (or a second passed).
    std::optional<ip::Message> Receive() const {
        std::uint8_t buf[ip::kMaxMessage];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return std::nullopt;
        return ip::ParseDatagram(std::span<const std::uint8_t>(buf, static_cast<std::size_t>(n)));
    }
    // An end of stream, or a reset when bytes were still on their way.
    bool ClosedByServer() const {
        std::uint8_t b;
        ssize_t n = recv(fd, &b, 1, 0);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
    int fd;
};

}  // namespace hart_test
