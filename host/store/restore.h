// Putting a stored configuration into a device (device replacement): a plan of the writes, in an
// order that is safe for the device, then the writes, each read back. The plan runs the whole
// restore on the host's picture of the device first, the device's unit changes included, so that
// what it lists is exactly what the run sends: each value in the unit the device is in when it
// goes out.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/app/edit.h"
#include "host/app/refresh.h"
#include "host/store/store.h"

namespace host::store {

struct RestoreItem {
    std::string name, label;
    com::Variant target;      // in the unit the device holds the variable in when it is written
    std::string now, wanted;  // as the menus show them, units included
    std::string unitVariable;  // the unit the value travels with, and its code then
    std::optional<int> unit;
};

// One write command and the variables it sets.
struct RestoreWrite {
    app::WriteRoute route;
    std::string command;  // "command 44 (write_pv_units)", "command 145 at index 12"
    int rank = 2;         // 0 units, 1 modes (enumerations), 2 values that depend on them
    std::vector<RestoreItem> items;
};

struct RestorePlan {
    std::vector<RestoreWrite> writes;  // in the order they go to the device
    std::size_t agreeing = 0;          // configuration variables the device holds already
    // Configuration variables the device re-expresses on the plan's unit writes: not written, but
    // read again afterwards and compared.
    std::vector<std::string> following;
    std::size_t Count() const;         // variables to write
};

// Reads what planning a restore of `target` needs, not the whole device: the snapshot's variables
// that a write command sets, their units, and what the component reads to decide about them
// (handling, validity), in the fewest reads that carry them; again while new conditions come up.
// Returns what it needed.
app::Names ReadForRestore(Kernel& k, app::Refresher& reader, hart::KernelCommands& commands, const Snapshot& target);

// The unit code `target`'s value of `name` is in: the one stored with it, else the snapshot's
// value of its unit variable; nullopt for a value without a unit.
std::optional<int> StoredUnit(const Snapshot& target, const StoredValue& v, const std::string* unitVariable);

// Why a snapshot cannot go into the device `id` names: a device of another manufacturer or type.
std::optional<std::string> Foreign(const Snapshot& s, const hart::Identity& id);

// The configuration variables of `target` (those a write command or command 145 carries) whose
// values differ from the device's, which the kernel holds (just read). Units first, then
// enumerations (modes), then the rest. Each is decided on the device as the writes before it leave
// it (a unit write re-expresses the values held in it) and planned in the unit the device then
// holds it in, converted from the snapshot's. The kernel is left as it was.
RestorePlan PlanRestore(Kernel& k, hart::KernelCommands& commands, const Snapshot& target);
std::string PlanText(const RestorePlan& p);

struct ItemOutcome {
    const RestoreWrite* write = nullptr;
    const RestoreItem* item = nullptr;
    app::WriteResult result;
    bool readBack = false;   // read back and equal to the target
    std::string readValue;   // what the read back showed
    std::string skipped;     // why the planned write was not sent
    // A write whose reply was lost counts when the read-back shows the device took it.
    bool ok() const { return skipped.empty() && (result.accepted || result.unknown) && readBack; }
    // Not sent at all: the request could not be built.
    bool notSent() const { return NotSent(result); }
    static bool NotSent(const app::WriteResult& r) { return !r.accepted && !r.unknown && !r.reply.statusOnly && !r.reply.commError && r.reply.responseCode == 0; }
    // The outcome as the audit trail keeps it.
    std::string Outcome() const;
};

// Why a snapshot taken from a device of another device revision (the description's content
// depends on it) cannot go in without --force; nullopt when the revisions agree or are not stored.
std::optional<std::string> OtherRevision(const Snapshot& s, const hart::Identity& id);
// Differences that do not stop a restore (hardware and software revision), one line each.
std::vector<std::string> RevisionNotes(const Snapshot& s, const hart::Identity& id);

// Sends the plan's writes in order, nothing else: each write's variables set to the target, the
// command sent, and on acceptance, or when the reply was lost, read back with the command that
// reads them. A unit the device takes re-expresses the host's values as it does the device's. A
// refused write leaves the host's values as the device has them and the restore goes on; a
// planned write whose unit the device no longer holds as planned (a unit write before it failed)
// is not sent, and says why. `each` hears of every variable as it is done (for the audit trail).
// `before` hears of each write before it goes out (the audit trail's intent entries).
std::vector<ItemOutcome> ExecuteRestore(Kernel& k, app::Online& device, const RestorePlan& plan,
                                        const std::function<void(const ItemOutcome&)>& each = {},
                                        const std::function<void(const RestoreWrite&)>& before = {});

// The audit trail of one restore run, kept alike by every front end: each planned write in the
// trail before its frame goes out (a kill leaves it "outcome unknown", never missing), settled by
// its outcome after; a planned write not sent at all is an entry of its own.
class RestoreTrail {
public:
    RestoreTrail(Store& db, DeviceKey key, std::string origin) : db_(db), key_(std::move(key)), origin_(std::move(origin)) {}
    void Intend(const RestoreWrite& w);     // ExecuteRestore's `before`
    void Record(const ItemOutcome& r);      // from ExecuteRestore's `each`

private:
    Store& db_;
    DeviceKey key_;
    std::string origin_;
    std::map<const RestoreItem*, std::int64_t> intents_;
};

// After the writes: the variables the device re-expressed and no read-back has shown since, read
// again (through `reader`).
void ReadFollowing(Kernel& k, app::Refresher& reader, const RestorePlan& plan, const std::vector<ItemOutcome>& done);

// The snapshot as the device should now hold it: `target` with the values of `names` expressed in
// the units the device holds them in (the kernel's), for a comparison with what was read.
Snapshot InDeviceUnits(Kernel& k, const Snapshot& target, const std::vector<std::string>& names);

}  // namespace host::store
