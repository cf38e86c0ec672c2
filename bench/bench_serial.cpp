// Transactions per second over a pty pair, the simulated device on the far end paced as a
// 1200 bit/s loop, against the wire model's figure for the same frames: what the serial link costs
// beyond the line itself (its RT2 quiet time is the model's gap).
#include <benchmark/benchmark.h>

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "host/device/sim_device.h"
#include "host/hart/frame.h"
#include "host/hart/master.h"
#include "host/hart/serial_link.h"

namespace {

using namespace host::hart;

// Two ptys joined by a thread that copies between their far ends: a null-modem cable.
class Cable {
public:
    Cable() {
        for (int i = 0; i < 2; ++i) {
            char name[128];
            if (openpty(&master_[i], &slave_[i], name, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
            path_[i] = name;
        }
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p[2] = {{master_[0], POLLIN, 0}, {master_[1], POLLIN, 0}};
                if (poll(p, 2, 20) <= 0) continue;
                for (int i = 0; i < 2; ++i) {
                    if (!(p[i].revents & POLLIN)) continue;
                    std::uint8_t buf[512];
                    ssize_t n = read(master_[i], buf, sizeof buf);
                    if (n > 0) (void)!write(master_[1 - i], buf, static_cast<std::size_t>(n));
                }
            }
        });
    }
    ~Cable() {
        stop_ = true;
        thread_.join();
        for (int i = 0; i < 2; ++i) {
            close(master_[i]);
            close(slave_[i]);
        }
    }
    const std::string& end(int i) const { return path_[i]; }

private:
    int master_[2] = {-1, -1}, slave_[2] = {-1, -1};
    std::string path_[2];
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void BM_SerialTransactions(benchmark::State& state) {
    const std::uint8_t command = static_cast<std::uint8_t>(state.range(0));
    Cable cable;
    host::device::SimDevice device;  // on the io thread alone
    WireModel model;
    boost::asio::io_context io;
    serial::Slave slave(
        io, cable.end(1),
        [&device](std::span<const std::uint8_t> frame) {
            Bytes reply = device.Handle(frame);
            if (reply.empty()) return reply;
            Bytes out(kMinPreambles + reply.size(), 0xFF);
            std::copy(reply.begin(), reply.end(), out.begin() + kMinPreambles);
            return out;
        },
        model);
    std::thread loop([&io] { io.run(); });
    {
        serial::Link link(cable.end(0));
        const Identity id = Identify(link, 0);
        Frame f;
        f.address = id.LongAddress();
        f.command = command;
        const Bytes request = BuildFrame(f);
        const Bytes reply = link.Transact(request);
        for (auto _ : state) benchmark::DoNotOptimize(link.Transact(request));
        const double modelled = std::chrono::duration<double>(model.Transaction(request.size(), kMinPreambles, reply.size(), kMinPreambles)).count();
        state.counters["tx_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
        state.counters["model_tx_per_s"] = 1.0 / modelled;
    }
    boost::asio::post(io, [&slave] { slave.Stop(); });
    loop.join();
}
// Command 1 (a short reply) and command 3 (the longest of the universal reads).
BENCHMARK(BM_SerialTransactions)->Arg(1)->Arg(3)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
