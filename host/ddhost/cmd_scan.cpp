// ddhost scan: what answers at each polling address behind a HART-IP server (or the embedded
// device), as a host lists a loop when commissioning it: command 0 in a short frame at each
// address, then command 13 at the long address of each device that answered.
#include <algorithm>
#include <iostream>
#include <map>
#include <vector>

#include <fmt/format.h>

#include "host/ddhost/cli.h"
#include "host/device/connect.h"
#include "host/hart/codec.h"
#include "host/hart/master.h"
#include "host/hart/wire_model.h"

namespace ddhost {
namespace {

struct ScanOptions {
    unsigned timeoutMs = 300;  // at least; more on a slow line
    int lastAddress = -1;  // -1: 15, or 63 once a device of universal revision 6 or later answered
};

// The tag of command 13, "?" when the device does not give it.
std::string TagOf(host::hart::FrameLink& channel, const host::hart::Identity& id) {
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

// How long command 0 may take: on the loop --line-speed names, or behind a HART-IP server on the
// slowest loop there is (1200 bit/s), with room for the network.
std::chrono::milliseconds ScanTimeout(const Globals& g) {
    const bool remote = g.device.rfind("hart-ip", 0) == 0;
    if (g.lineSpeed <= 0 && !remote) return std::chrono::milliseconds(0);
    host::hart::WireModel line;
    if (g.lineSpeed > 0) line.bitsPerSecond = g.lineSpeed;
    // A short frame of command 0 (5 bytes) and its identity reply (5 bytes around 14 of data).
    const auto wire = line.ReplyDeadline(5, 19) + std::chrono::milliseconds(100);
    return std::chrono::duration_cast<std::chrono::milliseconds>(wire) + std::chrono::milliseconds(1);
}

Runner Setup(CLI::App& sub, Globals& g) {
    auto opt = std::make_shared<ScanOptions>();
    CLI::Option* timeout = sub.add_option("--timeout", opt->timeoutMs,
                                          "Milliseconds to wait at each address (default: what a command 0 takes on the line, at least 300)")
                               ->check(CLI::Range(20u, 10000u));
    sub.add_option("--last-address", opt->lastAddress, "Scan polling addresses 0 to this (default 15, 63 for HART 6 devices)")
        ->check(CLI::Range(0, 63));
    return [opt, timeout, &g] {
        if (g.device == "none") throw UsageError("--device none: scan needs a device");
        host::device::LinkOptions link;
        link.hartIp.timeout = std::chrono::milliseconds(opt->timeoutMs);
        if (!timeout->count()) link.hartIp.timeout = std::max(link.hartIp.timeout, ScanTimeout(g));
        link.hartIp.udpAttempts = 2;
        link.serial = SerialOf(g);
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
        // Where each unique id answered: one device at two addresses is a fault of the loop or of
        // the gateway, not two devices.
        std::map<std::uint64_t, std::vector<int>> seenAt;
        std::vector<int> garbled;
        for (int a = 0; a <= last; ++a) {
            host::hart::Identity id;
            try {
                id = host::hart::Identify(*c.channel, static_cast<std::uint8_t>(a));
            } catch (const host::hart::FrameError& e) {
                // Something answered that no frame reads: on a loop, two devices at one address.
                garbled.push_back(a);
                std::cout << fmt::format("{:<8}a garbled answer: {}\n", a, e.what()) << std::flush;
                continue;
            } catch (const host::hart::Error&) {
                continue;  // silent
            }
            auto& at = seenAt[std::uint64_t{id.LongAddress().expandedDeviceType} << 24 | id.deviceId];
            at.push_back(a);
            if (at.size() == 1) ++found;
            std::cout << fmt::format("{:<8}{:<14}{:<13}{:<11}{:<10}{:<12}{}\n", a, id.manufacturer, id.deviceType,
                                     fmt::format("{:06X}", id.deviceId), id.universalRevision, id.deviceRevision, TagOf(*c.channel, id))
                      << std::flush;
            if (opt->lastAddress < 0 && id.universalRevision >= 6) last = 63;  // HART 6 widened the polling addresses
        }
        std::cout << found << (found == 1 ? " device" : " devices") << " at polling addresses 0 to " << last << '\n';
        for (const auto& [key, addresses] : seenAt) {
            if (addresses.size() < 2) continue;
            std::string list;
            for (int a : addresses) list += (list.empty() ? "" : ", ") + std::to_string(a);
            std::cout << fmt::format("warning: device id {:06X} answers at {} addresses ({}): one device, counted once\n",
                                     key & 0xFFFFFF, addresses.size(), list);
        }
        for (int a : garbled)
            std::cout << fmt::format("warning: polling address {} answered garbled: more than one device may be set to it\n", a);
        return found > 0 ? 0 : 1;
    };
}

Registrar reg("scan", "List the devices that answer at each polling address (command 0, short frame)", &Setup);

}  // namespace
}  // namespace ddhost
