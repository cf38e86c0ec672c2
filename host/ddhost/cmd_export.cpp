// ddhost export: a stored snapshot as a JSON file (docs/snapshot-format.md).
#include <iostream>

#include "host/ddhost/cli.h"
#include "host/ddhost/store_cli.h"
#include "host/store/snapshot_file.h"

namespace ddhost {
namespace {

struct Options {
    std::string snapshot, output = "-";
};

Runner Setup(CLI::App& sub, Globals& g) {
    auto o = std::make_shared<Options>();
    sub.add_option("SNAPSHOT", o->snapshot, "The snapshot's number (ddhost history)")->required();
    sub.add_option("-o,--output", o->output, "The file to write (default: stdout)");
    return [&g, o] {
        auto store = OpenStore(g, host::store::Store::Access::Read);
        host::store::Snapshot s = FindSnapshot(*store, o->snapshot);
        host::store::WriteSnapshotFile(s, o->output);
        // Where a configuration went is part of the device's history; a store that cannot be
        // written is still read.
        if (!store->readOnly()) {
            host::store::AuditEntry e;
            e.device = s.device;
            e.action = "export";
            e.variable = s.id ? "snapshot " + std::to_string(s.id) : "the file " + o->snapshot;
            e.outcome = o->output == "-" ? "to stdout" : "to " + o->output;
            store->Append(e);
        }
        return 0;
    };
}

Registrar reg("export", "Write a stored snapshot as a JSON file", &Setup);

}  // namespace
}  // namespace ddhost
