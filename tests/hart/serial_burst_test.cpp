// Burst mode on a serial line: the simulated device bursting as a slave, a master taking its turn
// after a burst frame with its bit, the bursts handed out by the link, and ddhost watch over serial.
// The slave is paced as on a 1200 bit/s loop, where a request sent at the wrong moment collides.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "host/device/sim_device.h"
#include "host/hart/frame.h"
#include "host/hart/master.h"
#include "host/hart/serial_link.h"
#include "support/pty_cable.h"
#include "tests/e2e/process.h"

namespace {

using namespace host::hart;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing_support::PtyCable;

Bytes Preambled(const Bytes& frame) {
    Bytes out;
    out.reserve(kMinPreambles + frame.size());
    out.resize(kMinPreambles, 0xFF);
    out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

Frame Command(const Address& to, std::uint8_t command, Bytes data = {}) {
    Frame f;
    f.address = to;
    f.command = command;
    f.data = std::move(data);
    return f;
}

// A simulated device bursting command 1 as a paced slave on one end of a cable, its io_context on
// a thread of its own.
class BurstingSlave {
public:
    explicit BurstingSlave(const std::string& port) {
        device_.values().Set("burst_command_number", com::Variant::I4(1));
        device_.values().Set("burst_mode_select", com::Variant::I4(1));
        slave_ = std::make_unique<serial::Slave>(
            io_, port, [this](std::span<const std::uint8_t> f) { return Reply(f); }, WireModel{},
            [this](Clock::time_point now) {
                std::vector<Bytes> due = device_.BurstDue(now);
                for (auto& f : due) f = Preambled(f);
                return due;
            });
        thread_ = std::thread([this] { io_.run(); });
    }
    ~BurstingSlave() { Stop(); }
    // Stops the slave; the requests that collided with a burst frame.
    std::size_t Stop() {
        if (thread_.joinable()) {
            boost::asio::post(io_, [this] { slave_->Stop(); });
            thread_.join();
        }
        return slave_->collisions();
    }
    Address address() const { return device_.LongAddress(); }  // fixed before the thread starts

private:
    Bytes Reply(std::span<const std::uint8_t> request) {
        Bytes r = device_.Handle(request);
        return r.empty() ? r : Preambled(r);
    }
    host::device::SimDevice device_;
    boost::asio::io_context io_;
    std::unique_ptr<serial::Slave> slave_;
    std::thread thread_;
};

serial::Options Patient(bool secondary) {
    serial::Options o;
    o.slaveTimeout = 1500ms;
    o.gapTimeout = 1000ms;
    o.secondary = secondary;
    o.burstTurnWait = 5s;  // a loaded machine may be late with a burst
    return o;
}

// Either master reads command 1 beside a bursting device: each request goes out after a burst frame
// with its bit, none collides, the replies are right, and the burst frames heard meanwhile are kept.
TEST(SerialBurst, EitherMasterReadsBesideABurstingDevice) {
    for (bool secondary : {false, true}) {
        SCOPED_TRACE(secondary ? "secondary" : "primary");
        PtyCable cable;
        BurstingSlave slave(cable.end(1));
        serial::Link link(cable.end(0), Patient(secondary));

        auto first = link.NextBurst(Clock::now() + 10s);
        ASSERT_TRUE(first) << "no burst frame";
        const Frame burst = ParseFrame(*first);
        EXPECT_EQ(burst.type, FrameType::Burst);
        EXPECT_TRUE(burst.address.SameStation(slave.address()));
        EXPECT_EQ(burst.command, 1);

        const Identity id = Identify(link, 0);
        EXPECT_EQ(id.LongAddress().deviceId, slave.address().deviceId);
        for (int i = 0; i < 2; ++i) {
            const Frame r = Exchange(link, Command(id.LongAddress(), 1));
            EXPECT_EQ(r.type, FrameType::Response);
            EXPECT_EQ(r.command, 1);
            ASSERT_EQ(r.data.size(), burst.data.size());
            // The steady process: the reply carries the unit and value the burst did.
            EXPECT_EQ(Bytes(r.data.begin() + 2, r.data.end()), Bytes(burst.data.begin() + 2, burst.data.end()));
        }
        // The transactions waited for their turns: burst frames for both masters came meanwhile.
        std::set<bool> masters;
        while (auto f = link.NextBurst(Clock::now())) masters.insert(ParseFrame(*f).address.primaryMaster);
        EXPECT_EQ(masters.size(), 2u);
        EXPECT_EQ(link.damagedBursts(), 0u);
        EXPECT_EQ(slave.Stop(), 0u) << "a request went out while a burst frame did";
    }
}

// A master that speaks while a paced burst frame goes out collides with it: the slave counts it (and
// on a pty still answers after the burst), so the count of none above shows something.
TEST(SerialBurst, TheSlaveCountsARequestThatCameDuringABurst) {
    PtyCable cable;
    BurstingSlave slave(cable.end(1));
    serial::Link listener(cable.end(0), Patient(false));  // sets the line up; then only listens
    ASSERT_TRUE(listener.NextBurst(Clock::now() + 10s));
    const int fd = open(cable.end(0).c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    serial::Receiver rx(false);
    auto readUntil = [&](auto done) {
        const auto until = Clock::now() + 10s;
        while (!done() && Clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            std::uint8_t buf[64];
            if (poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) rx.Feed(std::span<const std::uint8_t>(buf, static_cast<std::size_t>(n)));
        }
        return done();
    };
    // The next burst frame's first preambles, then the request at once.
    ASSERT_TRUE(readUntil([&] { return rx.started(); }));
    const Bytes request = Preambled(BuildFrame(Command(Address::Short(0), 0)));
    ASSERT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    bool answered = false;
    EXPECT_TRUE(readUntil([&] {
        while (auto f = rx.Take()) answered = answered || ((*f)[0] & 0x07) == static_cast<int>(FrameType::Response);
        return answered;
    }));
    close(fd);
    EXPECT_EQ(slave.Stop(), 1u);
}

bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// ddhost watch prints a bursting device's frames over serial as over HART-IP, as either master, and
// the simulator answers requests between its bursts (the burst mode set by command 109 over the line).
TEST(SerialBurst, WatchPrintsTheBurstsOfADeviceOnASerialLine) {
    PtyCable cable;
    std::vector<std::string> args = {DDHOST_PATH, "sim", "--serial", cable.end(1), "--lifetime", "600", "--line-speed", "1200"};
    e2e::Interactive sim(args);
    ASSERT_TRUE(sim.WaitFor("serving on serial port", 30s)) << sim.Said();
    {
        serial::Link link(cable.end(0), Patient(false));
        const Identity id = Identify(link, 0);
        EXPECT_EQ(Exchange(link, Command(id.LongAddress(), 108, {1})).command, 108);
        EXPECT_EQ(Exchange(link, Command(id.LongAddress(), 109, {1})).command, 109);
    }
    const std::string line = R"(\d\d:\d\d:\d\d\.\d{3} device 00A41C command 1: PV -?[0-9.]+ \(unit \d+\)(, device status 0x40)?\n)";
    for (const char* master : {"primary", "secondary"}) {
        e2e::Outcome o = e2e::Ddhost({"watch", "--device", "serial:" + cable.end(0), "--master", master, "--count", "3", "--slave-timeout", "2000"});
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_TRUE(std::regex_match(o.out, std::regex("(" + line + "){3}"))) << o.out;
        EXPECT_TRUE(Has(o.err, "watching serial port " + cable.end(0))) << o.err;
    }
    e2e::Outcome quiet = e2e::Ddhost({"watch", "--device", "serial:" + cable.end(0), "--all", "--seconds", "0.2"});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_TRUE(Has(quiet.err, "watching every device on serial port")) << quiet.err;
    sim.Signal(SIGTERM);
}

}  // namespace
