// ddhost import: a snapshot file (ddhost export) into the store, as a new snapshot.
#include <iostream>

#include "host/ddhost/cli.h"
#include "host/ddhost/store_cli.h"
#include "host/store/snapshot_file.h"

namespace ddhost {
namespace {

struct Options {
    std::string file, note;
};

Runner Setup(CLI::App& sub, Globals& g) {
    auto o = std::make_shared<Options>();
    sub.add_option("FILE", o->file, "The snapshot file (- for stdin)")->required();
    sub.add_option("--note", o->note, "A note kept with the snapshot (default: the file's)");
    return [&g, o] {
        host::store::Snapshot s;
        try {
            s = host::store::ReadSnapshotFile(o->file);
        } catch (const host::store::StoreError& e) {
            throw UsageError(e.what());
        }
        s.source = "import";
        if (!o->note.empty()) s.note = o->note;
        auto store = OpenStore(g);
        std::int64_t id = store->Save(s);
        std::cout << "Imported as snapshot " << id << " (" << s.device.Text() << ", taken " << s.taken << ", " << s.values.size()
                  << " values).\n";
        return 0;
    };
}

Registrar reg("import", "Store a snapshot file as a new snapshot", &Setup);

}  // namespace
}  // namespace ddhost
