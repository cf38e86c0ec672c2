// The refresh engine beside a device bursting on a serial line: what the burst frames carry counts
// as read when heard, and a cycle of a screen of it costs no poll.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "host/app/refresh.h"
#include "host/device/sim_device.h"
#include "host/hart/serial_link.h"
#include "support/pty_cable.h"
#include "tests/support/fixture.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using host::app::Refresher;
namespace hart = host::hart;

hart::Bytes Preambled(const hart::Bytes& frame) {
    hart::Bytes out;
    out.reserve(hart::kMinPreambles + frame.size());  // GCC 12 warns of a bounds fault on the plain form
    out.resize(hart::kMinPreambles, 0xFF);
    out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

// A simulated device bursting `command` as a paced slave on one end of a cable, on a thread of its
// own; it counts the requests it answers.
class BurstingDevice {
public:
    BurstingDevice(const std::string& port, std::int32_t command) : device_(Options()) {
        device_.values().Set("burst_command_number", com::Variant::I4(command));
        device_.values().Set("burst_mode_select", com::Variant::I4(1));
        slave_ = std::make_unique<hart::serial::Slave>(
            io_, port,
            [this](std::span<const std::uint8_t> f) {
                hart::Bytes r = device_.Handle(f);
                if (r.empty()) return r;
                ++answered_;
                return Preambled(r);
            },
            hart::WireModel{},
            [this](Clock::time_point now) {
                std::vector<hart::Bytes> due = device_.BurstDue(now);
                for (auto& f : due) f = Preambled(f);
                return due;
            });
        thread_ = std::thread([this] { io_.run(); });
    }
    ~BurstingDevice() {
        boost::asio::post(io_, [this] { slave_->Stop(); });
        thread_.join();
    }
    std::size_t answered() const { return answered_; }

private:
    static host::device::Options Options() {
        host::device::Options o;
        o.burstPeriod = 500ms;  // the test's time, not the engine's: any period below the cycle's
        return o;
    }
    host::device::SimDevice device_;
    std::atomic<std::size_t> answered_{0};
    boost::asio::io_context io_;
    std::unique_ptr<hart::serial::Slave> slave_;
    std::thread thread_;
};

// Waits for `done`, looking every few milliseconds, until the deadline.
template <typename Done>
bool Eventually(Done done, Clock::duration limit = 15s) {
    const auto until = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class BurstRefresh : public testing_support::LeakCheck {
protected:
    void SetUp() override {
        LeakCheck::SetUp();
        k = testing_support::MakeKernel();
    }
    void TearDown() override {
        k.reset();
        LeakCheck::TearDown();
    }
    std::unique_ptr<host::Kernel> k;
};

// Either master: as the secondary, the link turns the frames' master bit over as it does replies'.
TEST_F(BurstRefresh, CyclesOfWhatADeviceBurstsCostNoPolls) {
    for (bool secondary : {false, true}) {
        SCOPED_TRACE(secondary ? "secondary" : "primary");
        testing_support::PtyCable cable;
        BurstingDevice device(cable.end(1), 2);  // current and percent of range
        hart::serial::Options patient;
        patient.slaveTimeout = 1500ms;
        patient.gapTimeout = 1000ms;
        patient.burstTurnWait = 5s;  // a loaded machine may be late with a burst
        patient.secondary = secondary;
        host::device::Connection road;
        road.channel = std::make_unique<hart::serial::Link>(cable.end(0), patient);
        host::app::Online online(*k, std::move(road));
        Refresher r(*k, online);

        host::app::Names screen;
        for (const auto& s : r.steps())
            if (s.step.command == 2) screen.insert(s.carries.begin(), s.carries.end());
        ASSERT_TRUE(screen.count("flow_percent_range"));
        const std::size_t asked = device.answered();  // identifying the device
        for (int cycle = 0; cycle < 3; ++cycle) {
            ASSERT_TRUE(Eventually([&] { return r.TakeHeard() > 0; })) << "no burst frame taken before cycle " << cycle;
            r.Cycle(screen);
            EXPECT_EQ(r.Queued(), 0u) << "cycle " << cycle;
            r.Drain();
            for (const auto& n : screen) {
                ASSERT_TRUE(r.Age(n)) << n;
                EXPECT_LT(*r.Age(n), r.CyclePeriod()) << n;
            }
        }
        EXPECT_EQ(r.result().sent, 0u);
        EXPECT_EQ(device.answered(), asked) << "a request went out for what the bursts carry";
        EXPECT_NE(r.result().deliveredBy.at("flow_percent_range").find("burst"), std::string::npos);
    }
}

}  // namespace
