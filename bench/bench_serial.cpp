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
#include "support/pty_cable.h"

namespace {

using namespace host::hart;

using testing_support::PtyCable;

void BM_SerialTransactions(benchmark::State& state) {
    const std::uint8_t command = static_cast<std::uint8_t>(state.range(0));
    PtyCable cable;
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
