// ddhost restore: a stored configuration into a device of the same type (device replacement). The
// plan first (--dry-run stops there), then the writes in a safe order, each read back and each in
// the audit trail, then the device compared with the snapshot. An interrupted restore is rerun:
// the plan then holds only what the device still lacks.
#include <chrono>
#include <iostream>
#include <map>
#include <set>

#include "host/ddhost/cli.h"
#include "host/ddhost/device_cli.h"
#include "host/ddhost/store_cli.h"
#include "host/store/capture.h"
#include "host/store/compare.h"
#include "host/store/printable.h"
#include "host/store/restore.h"
#include "host/view/menu_view.h"

namespace ddhost {
namespace {

namespace store = host::store;

struct Options {
    std::string snapshot, note;
    bool dryRun = false, force = false;
};

// Restores of this device from this snapshot that were started and never ended: a rerun resumes
// them. Their start entries, oldest first.
std::vector<store::AuditEntry> Interrupted(store::Store& db, const store::DeviceKey& key, const std::string& name) {
    std::vector<store::AuditEntry> out;
    auto trail = db.Trail(key);
    for (const auto& e : trail) {
        if (e.action != "restore-start" || e.variable != name) continue;
        const std::string origin = "restore " + std::to_string(e.id);
        bool ended = false;
        for (const auto& x : trail) ended = ended || (x.action == "restore-end" && x.origin == origin);
        if (!ended) out.push_back(e);
    }
    return out;
}

Runner Setup(CLI::App& sub, Globals& g) {
    auto o = std::make_shared<Options>();
    sub.add_option("SNAPSHOT", o->snapshot, "The snapshot: its number (ddhost history) or a snapshot file")->required();
    sub.add_flag("--dry-run", o->dryRun, "Show the plan (what is written, in which order, what differs now) and stop");
    sub.add_flag("--force", o->force, "Restore into a device of another device revision than the snapshot's");
    sub.add_option("--note", o->note, "A note kept with the snapshots of the device taken before and after the restore");
    return [&g, o] {
        RequireDevice(g, "restore");
        auto db = OpenStore(g);
        store::Snapshot target = FindSnapshot(*db, o->snapshot);
        const std::string name = target.id ? "snapshot " + std::to_string(target.id) : o->snapshot;
        auto component = LoadComponent(g);
        host::Kernel& k = component->kernel();
        auto device = ConnectDevice(g, k);
        std::cout << "Device: " << device->Describe() << std::endl;
        if (auto why = store::Foreign(target, device->identity())) {
            std::cerr << "ddhost: not restored: " << *why << '\n';
            return 1;
        }
        for (const auto& n : store::RevisionNotes(target, device->identity())) std::cerr << "ddhost: note: " << n << '\n';
        if (auto why = store::OtherRevision(target, device->identity())) {
            if (!o->force) {
                std::cerr << "ddhost: not restored: " << *why << " (--force restores anyway)\n";
                return 1;
            }
            std::cerr << "ddhost: restoring anyway (--force): " << *why << '\n';
        }
        Recorder recorder(g);
        recorder.SetDevice(device->identity());
        recorder.SetNote(o->note);
        // What the plan needs, not the whole device.
        host::app::Refresher reader(k, *device);
        // A line now and then, so that a slow line shows how far the reading got.
        reader.OnProgress([last = std::chrono::steady_clock::now()](std::size_t sent, std::size_t queued) mutable {
            const auto now = std::chrono::steady_clock::now();
            if (queued == 0 || now - last < std::chrono::seconds(2)) return;
            last = now;
            std::cerr << "read: " << sent << " commands so far\n";
        });
        store::ReadForRestore(k, reader, device->commands(), target);
        reader.OnProgress({});
        std::cerr << "read: " << reader.result().sent << " commands\n";
        for (const auto& line : reader.result().refused) std::cerr << "ddhost: refused: " << line << '\n';
        // The device as found: its snapshot's number goes with the restore into the trail.
        const std::optional<std::int64_t> found = recorder.Upload(k, reader.result(), store::kRestoreSource);
        const std::string asFound = found ? "; snapshot " + std::to_string(*found) + " as found" : std::string();
        store::RestorePlan plan = store::PlanRestore(k, device->commands(), target);
        std::cout << "Plan for " << store::Printable(name) << " (" << target.device.Text() << ", taken " << store::Printable(target.taken) << "):\n"
                  << store::PlanText(plan);
        if (o->dryRun) return 0;

        store::DeviceKey key = StoreKey(g, device->identity());
        // An earlier run of this restore that never ended: its writes whose outcome is not known
        // are settled by what the device holds now (just read), and the run is closed.
        auto resumed = Interrupted(*db, key, name);
        if (!resumed.empty()) {
            host::view::MenuView view(k);
            auto trail = store::Fold(db->Trail(key));
            for (const auto& old : resumed) {
                const std::string oldOrigin = "restore " + std::to_string(old.id);
                std::cout << "Resuming restore " << old.id << " of " << store::Printable(name) << " (started " << old.at << ", interrupted).\n";
                for (const auto& l : trail) {
                    if (l.entry.origin != oldOrigin || l.entry.action != "write" || l.outcome != "outcome unknown") continue;
                    std::string now;
                    if (k.IsVariable(l.entry.variable) && !k.IsUnknown(l.entry.variable)) {
                        host::view::VariableInfo v = view.Variable(l.entry.variable);
                        now = v.unit.empty() ? v.value : v.value + " " + v.unit;
                    }
                    store::AuditEntry settle;
                    settle.device = key;
                    settle.action = "outcome";
                    settle.settles = l.entry.id;
                    settle.variable = l.entry.variable;
                    settle.origin = oldOrigin;
                    settle.outcome = now.empty()        ? "outcome unknown: not read back"
                                     : now == l.entry.newValue ? "written (confirmed by read-back)"
                                                               : "not written (reads back " + now + ")";
                    db->Append(settle);
                    std::cout << "  " << store::Printable(l.entry.variable) << ": " << store::Printable(settle.outcome) << '\n';
                }
                store::AuditEntry end;
                end.device = key;
                end.action = "restore-end";
                end.variable = name;
                end.origin = oldOrigin;
                end.outcome = plan.writes.empty() ? "interrupted; resumed, nothing left to write" : "interrupted; resumed";
                db->Append(end);
            }
        }
        if (plan.writes.empty()) {
            if (resumed.empty()) {
                store::AuditEntry none;
                none.device = key;
                none.action = "restore";
                none.variable = name;
                none.outcome = "nothing to write: the device agrees" + asFound;
                db->Append(none);
            }
            return 0;
        }
        store::AuditEntry start;
        start.device = key;
        start.action = "restore-start";
        start.variable = name;
        start.outcome = std::to_string(plan.Count()) + " variables planned" + asFound;
        std::int64_t run = db->Append(start);
        const std::string origin = "restore " + std::to_string(run);
        std::size_t failed = 0, written = 0;
        // Intent before the frame: each write is in the trail before it goes out, so that a kill
        // or a full disk leaves it "outcome unknown", never missing.
        store::RestoreTrail trail(*db, key, origin);
        auto intend = [&](const store::RestoreWrite& w) { trail.Intend(w); };
        auto each = [&](const store::ItemOutcome& r) {
            const store::RestoreItem& i = *r.item;
            std::string title = store::Printable(i.label.empty() ? i.name : i.label + " [" + i.name + "]");
            if (r.ok()) {
                ++written;
                std::cout << "  written" << (r.result.unknown ? " (confirmed by read-back)" : "") << ": " << title << " = "
                          << store::Printable(r.readValue) << '\n';
            } else {
                ++failed;
                if (r.notSent()) std::cout << "  NOT sent: " << title << ": " << store::Printable(r.result.message) << '\n';
                else if (!r.result.accepted) std::cout << "  NOT written: " << title << ": " << store::Printable(r.result.message) << '\n';
                else std::cout << "  written but reads back " << (r.readValue.empty() ? "nothing" : store::Printable(r.readValue)) << ": " << title << '\n';
            }
            trail.Record(r);
        };
        auto title = [](const store::RestoreItem& i) { return store::Printable(i.label.empty() ? i.name : i.label + " [" + i.name + "]"); };
        // The plan's writes, in its order and with its values; nothing else is written.
        std::vector<store::ItemOutcome> outcomes = store::ExecuteRestore(k, *device, plan, [&](const store::ItemOutcome& r) {
            if (!r.skipped.empty()) {
                ++failed;
                std::cout << "  skipped: " << title(*r.item) << ": " << store::Printable(r.skipped) << '\n';
                trail.Record(r);
                return;
            }
            each(r);
        }, intend);
        // What the unit writes re-expressed, read again; then the device as read against the snapshot.
        store::ReadFollowing(k, reader, plan, outcomes);
        store::Snapshot now = store::Capture(k, key, reader.result(), store::kRestoreSource);
        now.note = o->note;
        now.id = db->Save(now);
        std::vector<std::string> config;
        for (const auto& w : plan.writes)
            for (const auto& i : w.items) config.push_back(i.name);
        config.insert(config.end(), plan.following.begin(), plan.following.end());
        store::Snapshot expected = store::InDeviceUnits(k, target, config);
        auto d = store::Compare(k, expected, now, config);
        std::cout << store::DiffText(d, name, "the device");
        store::AuditEntry end = start;
        end.action = "restore-end";
        end.outcome = std::to_string(written) + " written, " + std::to_string(failed) + " not; " +
                      (d.empty() ? "the device agrees" : std::to_string(d.size()) + " differ") + "; snapshot " + std::to_string(now.id) +
                      " after";
        end.origin = origin;
        db->Append(end);
        return failed == 0 && d.empty() ? 0 : 1;
    };
}

Registrar reg("restore", "Write a stored configuration into a device of the same type, each write read back", &Setup);

}  // namespace
}  // namespace ddhost
