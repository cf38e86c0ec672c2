// A simulated device behind a HART-IP server in this process, whose replies to a write (command 18:
// tag, descriptor, date) a test can withhold, and which tells the test when such a write arrives.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "host/device/sim_device.h"
#include "host/hart/frame.h"
#include "host/hart/hartip_server.h"

namespace hart_test {

class IpDevice {
public:
    enum class Withhold {
        Nothing,
        Reply,  // the device takes the write, its reply is lost
        Write,  // the write never reaches the device
        Held,   // the device takes the write and holds its reply until told otherwise: the host waits
    };
    explicit IpDevice(host::device::Options o = {})
        : device_(o),
          server_(io_, host::hart::ip::ParseHostPort("127.0.0.1:0"), [this](std::span<const std::uint8_t> f) { return Handle(f); }) {
        thread_ = std::thread([this] { io_.run(); });
    }
    ~IpDevice() {
        Set(Withhold::Nothing);  // a held reply lets the loop go
        boost::asio::post(io_, [this] { server_.Stop(); });
        io_.stop();
        thread_.join();
    }
    IpDevice(const IpDevice&) = delete;
    IpDevice& operator=(const IpDevice&) = delete;

    std::string Url() const { return "hart-ip://127.0.0.1:" + std::to_string(server_.port()); }
    void Set(Withhold w) {
        std::lock_guard l(m_);
        withhold_ = w;
        cv_.notify_all();
    }
    bool fixedCurrent() {
        std::lock_guard l(m_);
        return device_.fixedCurrent();
    }
    // A condition of the device's additional status (command 48), as the device raises it.
    void SetTransmitterStatus(int byte, std::uint8_t bits) {
        std::lock_guard l(m_);
        device_.SetTransmitterStatus(byte, bits);
    }
    // True once a write has arrived (within `limit`).
    bool WaitForWrite(std::chrono::seconds limit) {
        std::unique_lock l(m_);
        return cv_.wait_for(l, limit, [&] { return writes_ > 0; });
    }

private:
    host::hart::Bytes Handle(std::span<const std::uint8_t> frame) {
        std::unique_lock l(m_);
        std::size_t skip = 0;
        while (skip < frame.size() && frame[skip] == 0xFF) ++skip;
        const bool write = host::hart::ParseFrame(frame.subspan(skip)).command == 18;
        if (write) {
            ++writes_;
            cv_.notify_all();
        }
        if (write && withhold_ == Withhold::Held) {
            device_.Handle(frame);
            cv_.wait_for(l, std::chrono::seconds(60), [&] { return withhold_ != Withhold::Held; });
            return {};
        }
        if (write && withhold_ == Withhold::Reply) device_.Handle(frame);
        if (write && withhold_ != Withhold::Nothing) return {};
        return device_.Handle(frame);
    }

    std::mutex m_;
    std::condition_variable cv_;
    host::device::SimDevice device_;
    Withhold withhold_ = Withhold::Nothing;
    int writes_ = 0;
    boost::asio::io_context io_;
    host::hart::ip::Server server_;
    std::thread thread_;
};

}  // namespace hart_test
