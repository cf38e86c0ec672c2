// ddhost audit: the audit trail: every write the host made and every method run, oldest first.
#include <iostream>
#include <set>

#include "host/ddhost/cli.h"
#include "host/ddhost/store_cli.h"

namespace ddhost {
namespace {

struct Options {
    std::string device, since;
};

Runner Setup(CLI::App& sub, Globals& g) {
    auto o = std::make_shared<Options>();
    sub.add_option("DEVICE", o->device, "The device: MANUFACTURER-TYPE-ID or the device id; all when left out");
    sub.add_option("--since", o->since, "Only entries from this UTC time on: 2026-01-31 or 2026-01-31T12:00");
    return [&g, o] {
        auto store = OpenStore(g);
        std::optional<host::store::DeviceKey> key;
        if (!o->device.empty()) key = FindDevice(*store, o->device);
        auto trail = store->Trail(key, o->since);
        if (trail.empty()) {
            std::cout << "No entries.\n";
            return 0;
        }
        // A restore whose end is missing was interrupted: rerunning it writes what is still missing.
        std::set<std::string> ended;
        for (const auto& e : trail)
            if (e.action == "restore-end") ended.insert(e.origin);
        for (const auto& e : trail) {
            std::cout << e.at << "  " << e.user << "  " << e.device.Text() << "  " << e.action;
            if (!e.variable.empty()) std::cout << "  " << e.variable;
            if (!e.oldValue.empty() || !e.newValue.empty())
                std::cout << ": " << (e.oldValue.empty() ? "?" : e.oldValue) << " -> " << e.newValue;
            if (e.command) std::cout << "  command " << *e.command;
            if (e.response) std::cout << " response " << *e.response;
            if (!e.outcome.empty()) std::cout << "  " << e.outcome;
            if (!e.origin.empty()) std::cout << "  (" << e.origin << ")";
            if (e.action == "restore-start") {
                std::cout << "  [restore " << e.id << "]";
                if (!ended.count("restore " + std::to_string(e.id))) std::cout << "  INTERRUPTED: no end recorded";
            }
            std::cout << '\n';
        }
        return 0;
    };
}

Registrar reg("audit", "The audit trail: writes and method runs, who made them and when", &Setup);

}  // namespace
}  // namespace ddhost
