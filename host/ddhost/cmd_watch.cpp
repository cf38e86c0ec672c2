// ddhost watch: subscribes to a HART-IP device's published burst replies, or listens to a device
// bursting on a serial line, and prints each, one line with the time it came, until interrupted,
// --count bursts or --seconds.
#include <csignal>
#include <functional>
#include <ctime>
#include <iostream>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "host/ddhost/cli.h"
#include "host/hart/hartip_client.h"
#include "host/hart/hartip_publish.h"
#include "host/hart/master.h"
#include "host/hart/serial_link.h"

namespace ddhost {
namespace {

std::atomic<bool> stopRequested{false};

extern "C" void OnWatchSignal(int) { stopRequested.store(true); }

struct WatchOptions {
    unsigned count = 0;   // 0: no limit
    double seconds = 0;   // 0: no limit
    bool all = false;     // every device behind the server
};

// The local time of day with milliseconds.
std::string Now() {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    const std::tm tm = *std::localtime(&t);  // one thread asks: the shared result is safe here
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    return fmt::format("{:02}:{:02}:{:02}.{:03}", tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
}

// Why a publish is not a burst of the device watched; nullopt when it is one. `device` is the
// broadcast address with --all: any device's burst frame is taken.
std::optional<std::string> RefusedBecause(const host::hart::Frame& f, const host::hart::Address& device) {
    if (f.type == host::hart::FrameType::Request) return "a request frame";
    if (f.type != host::hart::FrameType::Burst) return "a reply, not a burst frame";
    if (!f.address.isLong) return "a burst frame with a short address";
    const bool any = device.deviceId == 0 && device.expandedDeviceType == 0;
    if (!any && !f.address.SameStation(device)) return "a burst frame of " + f.address.ToString();
    return std::nullopt;
}

using Clock = std::chrono::steady_clock;

// Prints each burst frame `next` hands over that is one of `device`'s until interrupted, --count
// frames or --seconds; then how many were refused and why, `noun` naming what they came as.
int PrintBursts(const WatchOptions& opt, const host::hart::Address& device, const std::function<std::optional<host::hart::Bytes>(Clock::time_point)>& next,
                const std::string& noun, const std::string& nouns) {
    std::signal(SIGINT, OnWatchSignal);
    std::signal(SIGTERM, OnWatchSignal);
    const auto end = opt.seconds > 0
                         ? Clock::now() + std::chrono::ceil<std::chrono::milliseconds>(std::chrono::duration<double>(opt.seconds))
                         : Clock::time_point::max();
    unsigned seen = 0;
    std::map<std::string, unsigned> refused;
    while (!stopRequested.load() && (opt.count == 0 || seen < opt.count)) {
        const auto now = Clock::now();
        if (now >= end) break;
        // Short waits, so that an interrupt is noticed soon.
        auto frame = next(std::min(end, now + std::chrono::milliseconds(200)));
        if (!frame) continue;
        std::string line;
        try {
            const host::hart::Frame f = host::hart::ParseFrame(*frame);
            if (auto why = RefusedBecause(f, device)) {
                ++refused[*why];
                continue;
            }
            line = host::hart::ip::DescribeBurst(f);
        } catch (const host::hart::Error& e) {
            ++refused[std::string("unreadable: ") + e.what()];
            continue;
        }
        std::cout << Now() << ' ' << line << std::endl;
        ++seen;
    }
    for (const auto& [why, n] : refused) std::cerr << "refused " << n << ' ' << (n == 1 ? noun : nouns) << ": " << why << '\n';
    return 0;
}

// A device bursting on a serial line: its burst frames as the link hears them, no subscription.
int WatchSerial(const WatchOptions& opt, Globals& g) {
    host::hart::serial::Where port;
    try {
        port = host::hart::serial::ParseUrl(g.device);
    } catch (const std::invalid_argument& e) {
        throw UsageError(std::string("--device: ") + e.what());
    }
    host::hart::serial::Link link(port.path, SerialOf(g));
    host::hart::Address device = host::hart::Address::Broadcast();
    if (!opt.all) device = host::hart::Identify(link, port.polling.value_or(0)).LongAddress();
    std::cerr << "watching " << (opt.all ? "every device on " : "") << link.Describe() << '\n';
    const int status = PrintBursts(opt, device, [&link](Clock::time_point until) { return link.NextBurst(until); }, "burst frame", "burst frames");
    if (auto n = link.damagedBursts()) std::cerr << "refused " << n << " burst frame" << (n == 1 ? "" : "s") << ": a parity or framing error\n";
    if (auto n = link.lostBursts()) std::cerr << "lost " << n << " burst frame" << (n == 1 ? "" : "s") << ": they came faster than they were printed\n";
    return status;
}

Runner Setup(CLI::App& sub, Globals& g) {
    auto opt = std::make_shared<WatchOptions>();
    sub.add_option("--count", opt->count, "Stop after this many publishes")->check(CLI::Range(1u, 1000000u));
    sub.add_option("--seconds", opt->seconds, "Stop after this many seconds")->check(CLI::Range(0.001, 30 * 24 * 3600.0));
    sub.add_flag("--all", opt->all, "Watch every device behind the server (or on the serial line), not only the one --device names");
    return [opt, &g] {
        if (host::hart::serial::IsSerialUrl(g.device)) return WatchSerial(*opt, g);
        host::hart::ip::Endpoint server;
        try {
            server = host::hart::ip::ParseUrl(g.device);
        } catch (const std::invalid_argument& e) {
            throw UsageError(std::string("--device: watch needs a HART-IP device: ") + e.what());
        }
        host::hart::ip::Client client(server);
        host::hart::Address device = host::hart::Address::Broadcast();
        if (!opt->all) device = host::hart::Identify(client, server.polling.value_or(0)).LongAddress();
        client.Subscribe(device);
        std::cerr << "watching " << (opt->all ? "every device at " : "") << client.Describe() << '\n';
        return PrintBursts(*opt, device, [&client](Clock::time_point until) { return client.NextPublished(until); }, "publish", "publishes");
    };
}

Registrar reg("watch", "Print the burst replies a HART-IP device publishes, or a device bursts on a serial line", &Setup);

}  // namespace
}  // namespace ddhost
