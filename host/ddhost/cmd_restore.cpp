// ddhost restore: a stored configuration into a device of the same type (device replacement). The
// plan first (--dry-run stops there), then the writes in a safe order, each read back and each in
// the audit trail, then the device compared with the snapshot. An interrupted restore is rerun:
// the plan then holds only what the device still lacks.
#include <iostream>

#include "host/ddhost/cli.h"
#include "host/ddhost/device_cli.h"
#include "host/ddhost/store_cli.h"
#include "host/store/capture.h"
#include "host/store/compare.h"
#include "host/store/restore.h"

namespace ddhost {
namespace {

namespace store = host::store;

struct Options {
    std::string snapshot;
    bool dryRun = false;
};

Runner Setup(CLI::App& sub, Globals& g) {
    auto o = std::make_shared<Options>();
    sub.add_option("SNAPSHOT", o->snapshot, "The snapshot: its number (ddhost history) or a snapshot file")->required();
    sub.add_flag("--dry-run", o->dryRun, "Show the plan (what is written, in which order, what differs now) and stop");
    return [&g, o] {
        auto db = OpenStore(g);
        store::Snapshot target = FindSnapshot(*db, o->snapshot);
        const std::string name = target.id ? "snapshot " + std::to_string(target.id) : o->snapshot;
        auto session = OpenSession(g);
        host::Kernel& k = session->kernel();
        auto device = ConnectDevice(g, k);
        std::cout << "Device: " << device->Describe() << std::endl;
        if (auto why = store::Foreign(target, device->identity())) {
            std::cerr << "ddhost: not restored: " << *why << '\n';
            return 1;
        }
        Recorder recorder(g);
        recorder.SetDevice(device->identity());
        host::app::UploadResult before = UploadWithProgress(k, *device);
        recorder.Upload(k, before, "restore");
        store::RestorePlan plan = store::PlanRestore(k, device->commands(), target);
        std::cout << "Plan for " << name << " (" << target.device.Text() << ", taken " << target.taken << "):\n"
                  << store::PlanText(plan);
        if (o->dryRun || plan.writes.empty()) return 0;

        store::DeviceKey key = store::KeyOf(device->identity());
        store::AuditEntry start;
        start.device = key;
        start.action = "restore-start";
        start.variable = name;
        start.outcome = std::to_string(plan.Count()) + " variables planned";
        std::int64_t run = db->Append(start);
        const std::string origin = "restore " + std::to_string(run);
        std::size_t failed = 0, written = 0;
        auto each = [&](const store::ItemOutcome& r) {
            const store::RestoreItem& i = *r.item;
            std::string title = i.label.empty() ? i.name : i.label + " [" + i.name + "]";
            if (r.ok()) {
                ++written;
                std::cout << "  written: " << title << " = " << r.readValue << '\n';
            }
            else {
                ++failed;
                if (!r.result.accepted) std::cout << "  NOT written: " << title << ": " << r.result.message << '\n';
                else std::cout << "  written but reads back " << (r.readValue.empty() ? "nothing" : r.readValue) << ": " << title << '\n';
            }
            store::AuditEntry e;
            e.device = key;
            e.action = "write";
            e.variable = i.name;
            e.oldValue = i.now;
            e.newValue = i.wanted;
            e.command = r.write->route.command;
            if (!r.result.unknown) e.response = r.result.reply.responseCode;
            e.outcome = r.ok() ? "accepted, read back" : r.result.accepted ? "accepted, reads back " + r.readValue
                                                      : r.result.unknown  ? "unknown"
                                                                          : "refused";
            e.origin = origin;
            db->Append(e);
        };
        // One rank at a time: units and modes change what the device holds in the values that
        // depend on them (it converts them), so the rest is planned anew from a fresh read.
        for (store::RestorePlan rest = plan;;) {
            const int rank = rest.writes.front().rank;
            store::RestorePlan phase;
            for (const auto& w : rest.writes)
                if (w.rank == rank) phase.writes.push_back(w);
            store::ExecuteRestore(k, *device, phase, each);
            if (phase.writes.size() == rest.writes.size()) break;
            UploadWithProgress(k, *device);
            rest = store::PlanRestore(k, device->commands(), target);
            std::erase_if(rest.writes, [rank](const store::RestoreWrite& w) { return w.rank <= rank; });
            if (rest.writes.empty()) break;
        }

        // The device as it is now, against the snapshot.
        host::app::UploadResult after = UploadWithProgress(k, *device);
        store::Snapshot now = store::Capture(k, key, after, "restore");
        if (auto id = recorder.Upload(k, after, "restore")) now.id = *id;
        std::vector<std::string> config;
        for (const auto& w : plan.writes)
            for (const auto& i : w.items) config.push_back(i.name);
        auto d = store::Compare(k, target, now, config);
        std::cout << store::DiffText(d, name, "the device");
        store::AuditEntry end = start;
        end.action = "restore-end";
        end.outcome = std::to_string(written) + " written, " + std::to_string(failed) + " not; " +
                      (d.empty() ? "the device agrees" : std::to_string(d.size()) + " differ");
        end.origin = origin;
        db->Append(end);
        return failed == 0 && d.empty() ? 0 : 1;
    };
}

Registrar reg("restore", "Write a stored configuration into a device of the same type, each write read back", &Setup);

}  // namespace
}  // namespace ddhost
