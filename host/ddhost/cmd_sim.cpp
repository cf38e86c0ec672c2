// ddhost sim: serves the simulated Veltrix 40 over HART-IP (TCP and UDP on one port), one device or
// several behind one server, or as slaves on a serial line.
#include <algorithm>
#include <csignal>
#include <functional>
#include <iostream>
#include <sstream>

#include "host/ddhost/cli.h"
#include "host/device/multiplexer.h"
#include "host/hart/hartip_server.h"
#include "host/hart/serial_link.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

namespace ddhost {
namespace {

// Set by the signal handler and polled by both serving modes; nothing here clears it, so one
// signal ends the run for good.
std::atomic<bool> stopRequested{false};

// Does no more than store to the atomic, since little else is allowed inside a signal handler; the
// shutdown itself happens later on the serving loop.
extern "C" void OnSignal(int) { stopRequested.store(true); }

// Thirty days: long enough for any soak run, short enough to be no typing slip.
constexpr double kMaxLifetime = 30 * 24 * 3600.0;

// Defaults here are what the command runs with when an option is absent. An empty serial selects
// HART-IP, a lifetime of 0 means no deadline, and an unset faultCommand leaves the faults open to
// replies of every command.
struct SimOptions {
    std::string listen = "127.0.0.1:5094";
    std::string serial;  // a serial port to serve on instead
    unsigned hardwareRevision = 1;
    unsigned deviceId = 0x00A41C;
    unsigned pollingAddress = 0;
    unsigned devices = 1;
    bool writeProtect = false;
    std::vector<std::string> faults;
    unsigned faultAfter = 0;
    std::optional<unsigned> faultCommand;
    double lifetime = 0;
    unsigned maxInactivity = 3600000;  // ms
    std::string profile = "steady";
    std::uint32_t seed = 1;
};

// Zero maps to the largest time point, so callers compare against a deadline without a special
// case. Rounding up keeps a tiny lifetime from becoming zero: 0.0004 s gives 1 ms. The steady
// clock keeps changes of the system time from moving the deadline.
std::chrono::steady_clock::time_point DeadlineOf(double lifetime) {
    return lifetime > 0 ? std::chrono::steady_clock::now() + std::chrono::ceil<std::chrono::milliseconds>(std::chrono::duration<double>(lifetime))
                        : std::chrono::steady_clock::time_point::max();
}

// The devices as slaves on one serial line: every device hears every request (multidrop), the one
// addressed answers with the preambles it is set to send.
int ServeSerial(const SimOptions& opt, const host::device::Options& o, const std::vector<host::device::Fault>& faults,
                const std::shared_ptr<host::hart::WireClock>& line) {
    // The last address used is pollingAddress + devices - 1. Two devices from 14 sum to 16 and
    // pass, taking 14 and 15; two from 15 sum to 17 and are refused.
    if (opt.pollingAddress + opt.devices > 16)
        throw UsageError("--devices: " + std::to_string(opt.devices) + " devices from polling address " + std::to_string(opt.pollingAddress) +
                         " go past address 15");
    // Declared before io and slave, hence destroyed after them: the callbacks below hold
    // references to it.
    host::device::Multiplexer devices(o, opt.devices);
    std::optional<std::uint8_t> faultCommand;
    if (opt.faultCommand) faultCommand = static_cast<std::uint8_t>(*opt.faultCommand);
    // Only the first device gets the faults, however many are served.
    devices[0].QueueFaults(faults, faultCommand);
    boost::asio::io_context io;
    std::optional<host::hart::WireModel> pace;
    if (line) pace = line->model();
    // Each frame with the preambles its device is set to send.
    auto preambled = [&devices](std::optional<std::size_t> at, const host::hart::Bytes& frame) {
        // The minimum stands when the frame matches no device or the device's value yields no
        // integer.
        std::int64_t preambles = host::hart::kMinPreambles;
        if (at)
            if (auto n = devices[*at].values().Get("response_preambles").integer()) preambles = *n;
        // The clamp comes before the cast to size_t, so a negative or oversized setting can't turn
        // into a huge allocation.
        host::hart::Bytes out(static_cast<std::size_t>(std::clamp<std::int64_t>(preambles, host::hart::kMinPreambles, host::hart::kMaxPreambles)), 0xFF);
        out.insert(out.end(), frame.begin(), frame.end());
        return out;
    };
    host::hart::serial::Slave slave(
        io, opt.serial,
        [&devices, &preambled](std::span<const std::uint8_t> frame) {
            // Looked up before Handle runs, so a request that changes the device's own address
            // can't alter which device's preamble count is used.
            const auto at = devices.LoopOf(frame);
            host::hart::Bytes reply = devices.Handle(frame);
            // An empty reply means silence and must stay empty; preambles put in front of it would
            // send bytes on the line.
            if (reply.empty()) return reply;
            return preambled(at, reply);
        },
        pace,
        [&devices, &preambled](std::chrono::steady_clock::time_point now) {
            std::vector<host::hart::Bytes> due = devices.BurstDue(now);
            // Burst frames come without a device index, so the sender is found from the frame
            // itself, in order to use its own preamble count.
            for (auto& f : due) {
                std::optional<std::size_t> at;
                // Bytes 3 to 5 hold the device id, high byte first: 00 A4 1C gives 0x00A41C. The
                // size test guards f[5]; a shorter frame, or an id no device has, leaves at empty
                // and gets the minimum preambles. The search ends at the first match.
                for (std::size_t i = 0; i < devices.size() && !at && f.size() > 5; ++i)
                    if (devices[i].LongAddress().deviceId == (static_cast<std::uint32_t>(f[3]) << 16 | f[4] << 8 | f[5])) at = i;
                f = preambled(at, f);
            }
            return due;
        });
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::cout << "serving on serial port " << opt.serial;
    if (devices.size() > 1)
        std::cout << " (" << devices.size() << " devices at polling addresses " << opt.pollingAddress << " to "
                  << opt.pollingAddress + devices.size() - 1 << ")";
    // endl flushes, so a program reading this through a pipe sees the line before io.run() blocks.
    std::cout << std::endl;
    const auto deadline = DeadlineOf(opt.lifetime);
    boost::asio::steady_timer watch(io);
    // A std::function, because the lambda has to name itself to rearm the timer. It looks at the
    // flag and the deadline every 100 ms, so a stop can take about that long to be noticed.
    // Capturing locals by reference holds because io.run() returns before they go out of scope.
    std::function<void()> look = [&] {
        if (stopRequested.load() || std::chrono::steady_clock::now() >= deadline) {
            // Returns without rearming the timer: io.run() ends only when no work is left, and a
            // pending wait would keep it going.
            slave.Stop();
            return;
        }
        watch.expires_after(std::chrono::milliseconds(100));
        watch.async_wait([&](boost::system::error_code ec) {
            if (!ec) look();
        });
    };
    // The first call arms the timer before the loop starts; without it nothing would ever check
    // for a stop. It also catches a signal that came in since the handlers were installed.
    look();
    io.run();
    return 0;
}

Runner Setup(CLI::App& sub, Globals& g) {
    auto opt = std::make_shared<SimOptions>();
    sub.add_option("--listen", opt->listen, "IPv4 address and port to serve on (port 0 picks a free one)")->capture_default_str();
    // An empty path is refused here because the runner takes an empty string to mean that no
    // serial port was asked for.
    sub.add_option("--serial", opt->serial,
                   "Serve on this serial port as a slave on a HART loop (a HART modem, or one end of a pty pair) instead of HART-IP; "
                   "--line-speed paces the replies as on the loop")
        ->check(CLI::Validator([](std::string& s) { return s.empty() ? std::string("the path is empty") : std::string(); }, "PATH"));
    sub.add_option("--hardware-revision", opt->hardwareRevision, "Output-module code reported in hardware_revision (1, 3 or 8)")
        ->capture_default_str()
        ->check(CLI::Range(0u, 31u));
    sub.add_option("--device-id", opt->deviceId, "24-bit device identifier")->check(CLI::Range(0u, 0xFFFFFFu));
    sub.add_option("--polling-address", opt->pollingAddress, "Polling address (0 to 15)")->check(CLI::Range(0u, 15u));
    sub.add_option("--devices", opt->devices, "Serve this many devices, at consecutive polling addresses and device ids (1 to 15)")
        ->check(CLI::Range(1u, 15u));
    sub.add_flag("--write-protect", opt->writeProtect, "Start write protected");
    sub.add_option("--profile", opt->profile, "How the mass flow moves: steady (values stay as set), ramp (0 to 120 % of the range in ten minutes, repeated) or noisy")
        ->capture_default_str()
        ->check(CLI::IsMember({"steady", "ramp", "noisy"}));
    sub.add_option("--seed", opt->seed, "Seed of the noisy profile and of the drifts: the same seed, the same values")->capture_default_str();
    // The comma delimiter lets one argument carry several faults; their order is kept up to the
    // queue.
    sub.add_option("--fault", opt->faults, "Spoil the next replies, in order: checksum, bytecount, truncate, error-only, silent, comm-error, busy, delayed, delayed-running (none: let one pass)")
        ->delimiter(',');
    // Each reply let through becomes one element of the fault list, so the upper limit also bounds
    // that list.
    sub.add_option("--fault-after", opt->faultAfter, "Let this many replies pass before the faults")->check(CLI::Range(0u, 100000u));
    // The range matches one byte, so the later cast to uint8_t loses nothing.
    sub.add_option("--fault-command", opt->faultCommand, "Spoil only replies to this command (the others pass and count for nothing)")
        ->check(CLI::Range(0u, 255u));
    // A range check alone lets NaN through (every comparison with it is false), so the test is positive.
    sub.add_option("--max-inactivity", opt->maxInactivity,
                   "Grant a HART-IP session at most this many milliseconds of silence before ending it")
        ->check(CLI::Range(100u, 3600000u))
        ->capture_default_str();
    sub.add_option("--lifetime", opt->lifetime, "Stop after this many seconds, at most 30 days (0: until interrupted)")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                double s = 0;
                // Refuses text that is no number as well as values out of range: -1 and 2592001
                // both fail, 0 and 2592000 pass.
                if (!CLI::detail::lexical_cast(text, s) || !(s >= 0 && s <= kMaxLifetime))
                    return "'" + text + "' is not a number of seconds from 0 to " + std::to_string(static_cast<long>(kMaxLifetime));
                return "";
            },
            "SECONDS"));
    // Shares ownership of the options, since Setup's own pointer is gone by the time this runs; g
    // is held by reference and must outlive the runner.
    return [opt, &g] {
        host::hart::ip::Endpoint where;
        // Parsed even when --serial is given, so a malformed --listen is an error in both modes.
        try {
            where = host::hart::ip::ParseHostPort(opt->listen);
        } catch (const std::invalid_argument& e) {
            throw UsageError(std::string("--listen: ") + e.what());
        }
        // Starts with faultAfter entries of None, then appends the real faults: --fault-after 2
        // with --fault busy,silent gives None, None, busy, silent. With no faults the padding is
        // dropped too and the list stays empty.
        std::vector<host::device::Fault> faults(opt->faults.empty() ? 0 : opt->faultAfter, host::device::Fault::None);
        for (const auto& f : opt->faults) {
            auto parsed = host::device::ParseFault(f);
            if (!parsed) throw UsageError("--fault: unknown fault '" + f + "'");
            faults.push_back(*parsed);
        }
        host::device::Options o;
        o.hardwareRevision = static_cast<std::uint8_t>(opt->hardwareRevision);
        o.deviceId = opt->deviceId;
        o.pollingAddress = static_cast<std::uint8_t>(opt->pollingAddress);
        o.writeProtected = opt->writeProtect;
        // Dereferenced without a test, relying on the IsMember check of --profile. A name added to
        // that list must also be known to ParseProfile.
        o.profile = *host::device::ParseProfile(opt->profile);
        o.seed = opt->seed;
        // Branches off before o.wire is set: the serial path takes its pacing from the line's
        // model inside ServeSerial.
        if (!opt->serial.empty()) return ServeSerial(*opt, o, faults, LineOf(g));
        // Each device on a loop of its own, a channel of the multiplexer, paced by the server's timers:
        // its clock only tells the time of each transaction, it does not sleep.
        const auto line = LineOf(g);
        if (line) o.wire = std::make_shared<host::hart::WireClock>(line->model(), false);
        if (opt->pollingAddress + opt->devices > 16)
            throw UsageError("--devices: " + std::to_string(opt->devices) + " devices from polling address " +
                             std::to_string(opt->pollingAddress) + " go past address 15");
        // Has to outlive the server, whose callbacks refer to it, so it is declared first.
        host::device::Multiplexer devices(o, opt->devices);
        std::optional<std::uint8_t> faultCommand;
        if (opt->faultCommand) faultCommand = static_cast<std::uint8_t>(*opt->faultCommand);
        devices[0].QueueFaults(faults, faultCommand);

        host::hart::ip::SessionLimits limits;
        limits.maxInactivity = std::chrono::milliseconds(opt->maxInactivity);
        // Route, run and publisher are called on the server's one event loop: the devices need no lock.
        host::hart::ip::Loops loops;
        // One loop per device: the index LoopOf finds for a frame is the same kind of index
        // Transact takes.
        loops.count = devices.size();
        loops.route = [&devices](std::span<const std::uint8_t> frame) { return devices.LoopOf(frame); };
        loops.run = [&devices](std::size_t loop, std::span<const std::uint8_t> frame) { return devices.Transact(loop, frame); };
        // loops is moved from and not to be used afterwards. The port printed below comes from the
        // server and not from where, because port 0 asks for a free one.
        host::hart::ip::Server server(where, std::move(loops), limits,
                                      [&devices](std::chrono::steady_clock::time_point now) { return devices.BurstDue(now); });
        std::signal(SIGINT, OnSignal);
        std::signal(SIGTERM, OnSignal);
        // One line: whoever started the server may stop reading after it.
        std::cout << "listening on " << where.host << ":" << server.port() << " (tcp and udp";
        if (devices.size() > 1)
            std::cout << ", " << devices.size() << " devices at polling addresses " << opt->pollingAddress << " to "
                      << opt->pollingAddress + devices.size() - 1;
        std::cout << ")" << std::endl;
        // The deadline is worked out here, so the lifetime counts from the start of serving and
        // leaves out the set-up.
        server.Run(stopRequested, DeadlineOf(opt->lifetime));
        return 0;
    };
}

Registrar reg("sim", "Serve the simulated device over HART-IP or on a serial port", &Setup);

}  // namespace
}  // namespace ddhost
