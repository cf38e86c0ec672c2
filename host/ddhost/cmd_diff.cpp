// ddhost diff: two configurations compared as the menus show them: two snapshots, or a snapshot
// and the device as it is now (uploaded, and kept as a snapshot).
#include <iostream>

#include <nlohmann/json.hpp>

#include "host/ddhost/cli.h"
#include "host/ddhost/device_cli.h"
#include "host/ddhost/store_cli.h"
#include "host/store/capture.h"
#include "host/store/compare.h"

namespace ddhost {
namespace {

// Adds the diff subcommand: Setup binds the options and returns a lambda that does the work once
// the command line is parsed. Side A is resolved first; side B is either looked up the same way or
// captured from the connected device and saved. Both snapshots then go through Compare with the
// component's kernel, and the result is printed as text or JSON. The store is opened lazily
// through one local function, so two snapshot files never touch it.
struct Options {
    std::string a, b, note;
    bool json = false, all = false;
};

// A nonzero id gives "snapshot 12" for id 12; id 0 means the snapshot has no store number, so the
// user's own argument is shown.
std::string Name(const host::store::Snapshot& s, const std::string& given) {
    return s.id ? "snapshot " + std::to_string(s.id) : given;
}

Runner Setup(CLI::App& sub, Globals& g) {
    // Shared ownership is needed because Setup returns before parsing fills the fields; the option
    // bindings point into this object and the lambda's copy keeps it alive.
    auto o = std::make_shared<Options>();
    sub.add_option("A", o->a, "A snapshot: its number (ddhost history) or a snapshot file")->required();
    sub.add_option("B", o->b, "Another snapshot; when left out, the device --device names as it is now");
    sub.add_flag("--json", o->json, "The differences as JSON");
    sub.add_flag("--all", o->all,
                 "Compare every stored variable, not only the configuration (measured values, identity, codes in no menu)");
    sub.add_option("--note", o->note, "A note kept with the snapshot of the device");
    return [&g, o] {
        // Comparing with the device stores what was read; two snapshots are only read.
        if (o->b.empty()) RequireDevice(g, "diff with the device");
        std::unique_ptr<host::store::Store> store;
        auto stored = [&]() -> host::store::Store& {
            // The access mode is fixed at the first opening, so it is chosen from B at once: a
            // later Save needs Write even when the lookup of A opened the store.
            if (!store) store = OpenStore(g, o->b.empty() ? host::store::Store::Access::Write : host::store::Store::Access::Read);
            return *store;
        };
        // Two snapshot files need no store.
        auto find = [&](const std::string& what) { return IsSnapshotFile(what) ? FindSnapshot(what) : FindSnapshot(stored(), what); };
        host::store::Snapshot a = find(o->a);
        auto component = LoadComponent(g);
        host::Kernel& k = component->kernel();
        host::store::Snapshot b;
        std::string bName;
        if (!o->b.empty()) {
            b = find(o->b);
            bName = Name(b, o->b);
        } else {
            auto device = ConnectDevice(g, k);
            host::app::UploadResult upload = UploadWithProgress(k, *device);
            b = host::store::Capture(k, StoreKey(g, device->identity()), upload, "diff");
            b.note = o->note;
            // The note must be set before this call, and the returned number is needed for the
            // name on the next line.
            b.id = stored().Save(b);
            bName = "the device (now snapshot " + std::to_string(b.id) + ")";
        }
        // The last argument restricts the comparison to the configuration, hence the negation:
        // --all passes false.
        auto d = host::store::Compare(k, a, b, {}, !o->all);
        std::string aName = Name(a, o->a);
        if (o->json) std::cout << host::store::DiffJson(d, aName, bName).dump(2) << '\n';
        else {
            // This line is printed in text mode only, so that the JSON output stays one parsable
            // document.
            if (!(a.device == b.device)) std::cout << "Devices: " << a.device.Text() << " and " << b.device.Text() << '\n';
            std::cout << host::store::DiffText(d, aName, bName);
        }
        return d.empty() ? 0 : 1;
    };
}

Registrar reg("diff", "Compare two snapshots, or a snapshot with the device (exit status 1 when they differ)", &Setup);

}  // namespace
}  // namespace ddhost
