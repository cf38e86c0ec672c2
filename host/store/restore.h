// Putting a stored configuration into a device (device replacement): a plan of the writes, in an
// order that is safe for the device, then the writes, each read back.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/app/edit.h"
#include "host/store/store.h"

namespace host::store {

struct RestoreItem {
    std::string name, label;
    com::Variant target;
    std::string now, wanted;  // as the menus show them, units included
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
    std::size_t Count() const;         // variables to write
};

// Why a snapshot cannot go into the device `id` names: a device of another manufacturer or type.
std::optional<std::string> Foreign(const Snapshot& s, const hart::Identity& id);

// The configuration variables of `target` (those a write command or command 145 carries) whose
// values differ from the device's, which the kernel holds (just uploaded). Units first, then
// enumerations (modes), then the rest, so that each value is checked against the right unit.
RestorePlan PlanRestore(Kernel& k, hart::KernelCommands& commands, const Snapshot& target);
std::string PlanText(const RestorePlan& p);

struct ItemOutcome {
    const RestoreWrite* write = nullptr;
    const RestoreItem* item = nullptr;
    app::WriteResult result;
    bool readBack = false;   // read back and equal to the target
    std::string readValue;   // what the read back showed
    // A write whose reply was lost counts when the read-back shows the device took it.
    bool ok() const { return (result.accepted || result.unknown) && readBack; }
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

// Sends the plan's writes in order: each write's variables set to the target, the command sent,
// and on acceptance, or when the reply was lost, read back with the command that reads them. A refused write leaves the host's
// values as the device has them and the restore goes on. `each` hears of every variable as it
// is done (for the audit trail).
// `before` hears of each write before it goes out (the audit trail's intent entries).
std::vector<ItemOutcome> ExecuteRestore(Kernel& k, app::Online& device, const RestorePlan& plan,
                                        const std::function<void(const ItemOutcome&)>& each = {},
                                        const std::function<void(const RestoreWrite&)>& before = {});

}  // namespace host::store
