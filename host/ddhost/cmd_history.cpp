// ddhost history: the snapshots the store holds, of one device or of all.
#include <cstdio>
#include <iostream>

#include "host/ddhost/cli.h"
#include "host/ddhost/store_cli.h"
#include "host/store/printable.h"

namespace ddhost {
namespace {

// Adds the history subcommand, which opens the store for reading, turns the optional DEVICE
// argument into a key and prints one table row for each snapshot that History returns. An empty
// result gives a plain sentence instead of a table and still exits with 0.
Runner Setup(CLI::App& sub, Globals& g) {
    auto device = std::make_shared<std::string>();
    sub.add_option("DEVICE", *device,
                   "The device: MANUFACTURER-TYPE-ID (17-78-00A41C), the device id (00A41C) or its tag (FT-201A); all when left out");
    return [&g, device] {
        auto store = OpenStore(g, host::store::Store::Access::Read);
        // Left empty when no device was named, which asks History for the snapshots of all
        // devices.
        std::optional<host::store::DeviceKey> key;
        if (!device->empty()) key = FindDevice(*store, *device);
        auto all = store->History(key);
        if (all.empty()) {
            std::cout << "No snapshots" << (key ? " of " + key->Text() : std::string()) << ".\n";
            return 0;
        }
        std::cout << "  id  taken                 device            source    values  note\n";
        for (const auto& s : all) {
            // The widths are minimums, so a long field shifts the row, and snprintf cuts it at 159
            // characters. The note is streamed separately below and is not bound by this buffer.
            char line[160];
            std::snprintf(line, sizeof line, "%4lld  %-20s  %-16s  %-8s  %6lld", static_cast<long long>(s.id),
                          host::store::Printable(s.taken).c_str(), s.device.Text().c_str(), host::store::Printable(s.source).c_str(),
                          static_cast<long long>(s.values));
            // A restore's snapshots hold only what it read: said after the count, whole ones unchanged.
            std::cout << line << (s.partial ? "  partial" : "") << (s.note.empty() ? "" : "  " + host::store::Printable(s.note)) << '\n';
        }
        return 0;
    };
}

Registrar reg("history", "The stored snapshots (uploads) of a device, or of every device", &Setup);

}  // namespace
}  // namespace ddhost
