// The simulated device served over HART-IP on a free loopback port by a thread of the test process,
// for the protocol checks that need no second process.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <thread>

#include "host/device/sim_device.h"
#include "host/hart/hartip_server.h"

namespace hart_test {

class LoopbackServer {
public:
    explicit LoopbackServer(host::hart::ip::SessionLimits limits = {})
        : server_(host::hart::ip::ParseHostPort("127.0.0.1:0"),
                  [this](std::span<const std::uint8_t> f) { return dev_.Handle(f); }, limits) {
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
    host::hart::ip::Endpoint Endpoint() const {
        host::hart::ip::Endpoint e;
        e.port = port();
        return e;
    }

private:
    host::device::SimDevice dev_;
    host::hart::ip::Server server_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace hart_test
