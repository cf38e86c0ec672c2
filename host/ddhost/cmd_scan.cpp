// ddhost scan: what answers at each polling address behind a HART-IP server (or the embedded
// device), as a host lists a loop when commissioning it: command 0 in a short frame at each
// address, then command 13 at the long address of each device that answered.
#include <iostream>

#include <fmt/format.h>

#include "host/ddhost/cli.h"
#include "host/device/connect.h"
#include "host/hart/codec.h"
#include "host/hart/master.h"

namespace ddhost {
namespace {

struct ScanOptions {
    unsigned timeoutMs = 300;
    int lastAddress = -1;  // -1: 15, or 63 once a device of universal revision 6 or later answered
};

// The tag of command 13, "?" when the device does not give it.
std::string TagOf(host::hart::CommandChannel& channel, const host::hart::Identity& id) {
    host::hart::Frame f;
    f.address = id.LongAddress();
    f.command = 13;
    try {
        host::hart::Frame r = host::hart::Exchange(channel, f);
        if (r.data.size() < 8 || r.data[0] != 0) return "?";
        return host::hart::UnpackAscii(std::span<const std::uint8_t>(r.data).subspan(2, 6));
    } catch (const host::hart::Error&) {
        return "?";
    }
}

Runner Setup(CLI::App& sub, Globals& g) {
    auto opt = std::make_shared<ScanOptions>();
    sub.add_option("--timeout", opt->timeoutMs, "Milliseconds to wait at each address")->capture_default_str()->check(CLI::Range(20u, 10000u));
    sub.add_option("--last-address", opt->lastAddress, "Scan polling addresses 0 to this (default 15, 63 for HART 6 devices)")
        ->check(CLI::Range(0, 63));
    return [opt, &g] {
        if (g.device == "none") throw UsageError("--device none: scan needs a device");
        host::hart::ip::ClientOptions link;
        link.timeout = std::chrono::milliseconds(opt->timeoutMs);
        link.udpAttempts = 2;
        host::device::Connection c;
        try {
            c = host::device::Connect(g.device, {}, link);
        } catch (const std::invalid_argument& e) {
            throw UsageError(std::string("--device: ") + e.what());
        }
        std::cout << "Scanning " << c.channel->Describe() << '\n'
                  << fmt::format("{:<8}{:<14}{:<13}{:<11}{:<10}{:<12}{}\n", "address", "manufacturer", "device type", "device id",
                                 "universal", "device rev", "tag");
        int last = opt->lastAddress < 0 ? 15 : opt->lastAddress;
        int found = 0;
        for (int a = 0; a <= last; ++a) {
            host::hart::Identity id;
            try {
                id = host::hart::Identify(*c.channel, static_cast<std::uint8_t>(a));
            } catch (const host::hart::Error&) {
                continue;  // silent, or not a device that answers as one should
            }
            ++found;
            std::cout << fmt::format("{:<8}{:<14}{:<13}{:<11}{:<10}{:<12}{}\n", a, id.manufacturer, id.deviceType,
                                     fmt::format("{:06X}", id.deviceId), id.universalRevision, id.deviceRevision, TagOf(*c.channel, id))
                      << std::flush;
            if (opt->lastAddress < 0 && id.universalRevision >= 6) last = 63;  // HART 6 widened the polling addresses
        }
        std::cout << found << (found == 1 ? " device" : " devices") << " at polling addresses 0 to " << last << '\n';
        return found > 0 ? 0 : 1;
    };
}

Registrar reg("scan", "List the devices that answer at each polling address (command 0, short frame)", &Setup);

}  // namespace
}  // namespace ddhost
