// ddhost audit: the audit trail: every write the host sent and every method run, oldest first; a
// write entered before it went out shows the outcome that settled it, or "outcome unknown".
#include <iostream>
#include <set>

#include "host/ddhost/cli.h"
#include "host/ddhost/store_cli.h"
#include "host/store/printable.h"

namespace ddhost {
namespace {

namespace store = host::store;

struct Options {
    std::string device, since;
    bool all = false, verify = false;
};

// Method runs the host starts itself after every read, and what they sent: routine, shown with --all.
bool PostRead(const store::AuditEntry& e) { return e.origin.ends_with(kPostReadOrigin); }

Runner Setup(CLI::App& sub, Globals& g) {
    auto o = std::make_shared<Options>();
    sub.add_option("DEVICE", o->device, "The device: MANUFACTURER-TYPE-ID or the device id; all when left out");
    sub.add_option("--since", o->since, "Only entries from this UTC time on: 2026-01-31 or 2026-01-31T12:00");
    sub.add_flag("--all", o->all, "Also the method runs the host starts after every read, and the writes they sent");
    sub.add_flag("--verify", o->verify,
                 "Check the whole trail (hash chain, ids, times, the append-only triggers); exit status 1 when it was tampered with");
    return [&g, o] {
        auto db = OpenStore(g, store::Store::Access::Read);
        if (o->verify) {
            auto faults = db->Verify();
            for (const auto& f : faults) std::cout << "TAMPERED: " << store::Printable(f) << '\n';
            std::size_t n = db->Trail().size();
            if (faults.empty()) std::cout << "The audit trail is intact: " << n << (n == 1 ? " entry" : " entries") << " checked.\n";
            return faults.empty() ? 0 : 1;
        }
        std::optional<store::DeviceKey> key;
        if (!o->device.empty()) key = FindDevice(*db, o->device);
        auto trail = store::Fold(db->Trail(key, o->since));
        // A restore whose end is missing was interrupted: rerunning it writes what is still missing.
        std::set<std::string> ended;
        for (const auto& l : trail)
            if (l.entry.action == "restore-end") ended.insert(l.entry.origin);
        std::size_t shown = 0, hidden = 0;
        for (const auto& l : trail) {
            const store::AuditEntry& e = l.entry;
            // Method runs after reads, and the writes they sent, are the host's routine.
            if (!o->all && PostRead(e)) {
                ++hidden;
                continue;
            }
            ++shown;
            std::cout << e.at << "  " << store::Printable(e.user) << "  " << e.device.Text() << "  " << e.action;
            if (!e.variable.empty()) std::cout << "  " << store::Printable(e.variable);
            if (!e.oldValue.empty() || !e.newValue.empty())
                std::cout << ": " << (e.oldValue.empty() ? "?" : store::Printable(e.oldValue)) << " -> " << store::Printable(e.newValue);
            if (e.command) std::cout << "  command " << *e.command;
            if (e.response) std::cout << " response " << *e.response;
            if (!l.outcome.empty()) std::cout << "  " << store::Printable(l.outcome);
            if (!e.origin.empty()) std::cout << "  (" << store::Printable(e.origin) << ")";
            if (e.action == "restore-start") {
                std::cout << "  [restore " << e.id << "]";
                if (!ended.count("restore " + std::to_string(e.id))) std::cout << "  INTERRUPTED: no end recorded";
            }
            std::cout << '\n';
        }
        if (shown == 0) std::cout << "No entries.\n";
        if (hidden) std::cout << "(" << hidden << " entries of method runs after reads not shown: --all shows them)\n";
        return 0;
    };
}

Registrar reg("audit", "The audit trail: writes and method runs, who made them and when", &Setup);

}  // namespace
}  // namespace ddhost
