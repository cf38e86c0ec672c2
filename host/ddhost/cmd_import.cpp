// ddhost import: a snapshot file (ddhost export) into the store, as a new snapshot.
#include <iostream>

#include "host/ddhost/cli.h"
#include "host/ddhost/store_cli.h"
#include "host/store/printable.h"
#include "host/store/snapshot_file.h"
#include "host/view/menu_view.h"

namespace ddhost {
namespace {

// Adds the import subcommand, which reads a snapshot from a file or stdin, checks its texts
// against the component's variable declarations and saves it under a new number with an audit
// entry. The check runs before the store is opened, so a rejected file leaves no trace there.
// Problems in the file are reported as usage errors.
struct Options {
    std::string file, note;
};

// Texts the device keeps as packed ASCII carry upper case, digits and punctuation only: a
// lower-case tag taken in here would fail every restore of the snapshot.
void CheckTexts(const Globals& g, const host::store::Snapshot& s, const std::string& file) {
    // The component is loaded only for its declarations: type and size come from it, while the
    // text comes from the file.
    auto component = LoadComponent(g);
    host::Kernel& k = component->kernel();
    host::view::MenuView view(k);
    const std::string where = (file == "-" ? std::string("stdin") : host::store::Printable(file)) + ": value ";
    for (const auto& v : s.values) {
        // Values that are not text, and names this component does not know as variables, pass
        // unchecked.
        if (!v.value.isText() || !k.IsVariable(v.name)) continue;
        host::view::VariableInfo info = view.Variable(v.name);
        const std::string& text = v.value.str();
        if (info.typeCode == 8) {
            for (char c : text) {
                // Plain char may be signed; the cast makes a byte such as 0xC3 compare as 195
                // instead of a negative number.
                const auto u = static_cast<unsigned char>(c);
                // The accepted range is 0x20 to 0x5F inclusive: 'Z' (0x5A) passes, 'a' (0x61) is
                // refused.
                if (u < 0x20 || u > 0x5F)
                    throw UsageError(where + v.name + ": \"" + host::store::Printable(text) + "\" holds '" + host::store::Printable(std::string(1, c)) +
                                     "', which packed text cannot carry (upper case, digits, space and punctuation only)");
            }
        }
        // A text that just fills the variable passes: with size 8, eight bytes are accepted and
        // nine refused. Type code 11 and sizes of zero or less are exempt from this check.
        if (info.isText() && info.typeCode != 11 && info.size > 0 && text.size() > static_cast<std::size_t>(info.size))
            throw UsageError(where + v.name + ": \"" + host::store::Printable(text) + "\" is longer than its " + std::to_string(info.size) +
                             " characters");
    }
}

Runner Setup(CLI::App& sub, Globals& g) {
    auto o = std::make_shared<Options>();
    sub.add_option("FILE", o->file, "The snapshot file (- for stdin)")->required();
    sub.add_option("--note", o->note, "A note kept with the snapshot (default: the file's)");
    return [&g, o] {
        host::store::Snapshot s;
        try {
            s = host::store::ReadSnapshotFile(o->file);
        } catch (const host::store::StoreError& e) {
            // Rethrown as a usage error, since the fault lies in the file the user named and not
            // in the store.
            throw UsageError(e.what());
        }
        CheckTexts(g, s, o->file);
        // Replaces whatever source the file carried, so the history shows how the snapshot came
        // into this store.
        s.source = "import";
        if (!o->note.empty()) s.note = o->note;
        auto store = OpenStore(g);
        // The audit entry names the new snapshot number, which exists only once Save has assigned
        // it, so the entry is built in a callback that receives it.
        std::int64_t id = store->Save(s, [&](std::int64_t saved) {
            host::store::AuditEntry e;
            e.device = s.device;
            e.action = "import";
            e.variable = "snapshot " + std::to_string(saved);
            e.outcome = o->file == "-" ? "from stdin" : "from " + o->file;
            return std::vector<host::store::AuditEntry>{e};
        });
        std::cout << "Imported as snapshot " << id << " (" << s.device.Text() << ", taken " << host::store::Printable(s.taken) << ", "
                  << s.values.size() << " values" << (s.partial ? ", partial" : "") << ").\n";
        return 0;
    };
}

Registrar reg("import", "Store a snapshot file as a new snapshot", &Setup);

}  // namespace
}  // namespace ddhost
