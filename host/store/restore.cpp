/*
 * Brings a device back to the values of a snapshot. ReadForRestore first reads what the decision
 * needs, then PlanRestore compares and groups the differences into commands, rehearsing them on
 * the kernel and undoing that. ExecuteRestore sends the plan, reads each write back and moves the
 * kernel's units along; ReadFollowing then refreshes values that a unit write re-expressed.
 * RestoreTrail records a write's intent before it is sent and its outcome after. Outcomes and
 * recorded intents point into the RestorePlan, so it must stay alive and unchanged throughout.
 */
#include "host/store/restore.h"

#include <algorithm>
#include <map>
#include <set>

#include "host/app/units.h"
#include "host/app/upload.h"
#include "host/device/device_state.h"
#include "host/store/capture.h"
#include "host/store/printable.h"
#include "host/view/menu_view.h"

namespace host::store {

namespace {

constexpr std::int32_t kReadByIndex = 144, kWriteByIndex = 145;

// Text equals only text, and a comparison that does not end in equivalent counts as different. In
// doubt a variable is therefore planned for writing, and a read-back is not taken as confirmed.
bool Same(const com::Variant& a, const com::Variant& b) {
    if (a.isText() || b.isText()) return a.isText() && b.isText() && a.str() == b.str();
    auto c = com::CompareByValue(a, b);
    return c && *c == std::partial_ordering::equivalent;
}

// Shows what the kernel holds at the moment of the call: PlanRestore calls it before and after
// setting a value to get both texts of an item.
std::string Shown(view::MenuView& view, Kernel& k, const std::string& name) {
    view::VariableInfo v = view.Variable(name);
    (void)k;
    return v.unit.empty() ? v.value : v.value + " " + v.unit;
}

// The read command whose reply carries the variable (command 144 at the write's index for 145).
std::optional<app::WriteRoute> ReadRoute(hart::KernelCommands& commands, const app::WriteRoute& write, const std::string& name) {
    if (write.command == kWriteByIndex) return app::WriteRoute{kReadByIndex, write.index};
    for (std::int32_t n : commands.Numbers()) {
        // Command 144 is used only for the indexed case above, where the index to ask for is
        // known.
        if (n == kReadByIndex) continue;
        hart::CommandLayout l = commands.Layout(n);
        if (l.operation != 0) continue;
        for (const auto& f : l.reply)
            if (f.kind == hart::Field::Kind::Variable && f.name == name && !f.info) return app::WriteRoute{n, std::nullopt};
    }
    return std::nullopt;
}

}  // namespace

std::size_t RestorePlan::Count() const {
    std::size_t n = 0;
    for (const auto& w : writes) n += w.items.size();
    return n;
}

// Compares the model only; a different revision of the same model is left to OtherRevision and
// RevisionNotes.
std::optional<std::string> Foreign(const Snapshot& s, const hart::Identity& id) {
    if (s.device.manufacturer == id.manufacturer && s.device.deviceType == id.deviceType) return std::nullopt;
    return "the snapshot is of a device of manufacturer " + std::to_string(s.device.manufacturer) + ", device type " +
           std::to_string(s.device.deviceType) + "; the device is of manufacturer " + std::to_string(id.manufacturer) +
           ", device type " + std::to_string(id.deviceType);
}

// The unit kept beside the value wins over the snapshot's own value of the unit variable. Empty
// when neither is there, or when the unit variable was not stored as an integer.
std::optional<int> StoredUnit(const Snapshot& target, const StoredValue& v, const std::string* unitVariable) {
    if (v.unit) return v.unit;
    if (!unitVariable) return std::nullopt;
    const StoredValue* u = target.Find(*unitVariable);
    if (!u || !u->value.isInteger()) return std::nullopt;
    return static_cast<int>(*u->value.integer());
}

namespace {

// `v` of `target` in the unit `units` holds its variable in now; as stored when either unit is not
// known or the two are not of one quantity.
com::Variant InUnitNow(const app::KernelUnits& units, const Snapshot& target, const StoredValue& v) {
    const std::string* unitVariable = units.UnitOf(v.name);
    auto from = StoredUnit(target, v, unitVariable);
    auto number = v.value.number();
    if (!from || !unitVariable || !number || v.value.isInteger()) return v.value;
    // From the stored unit to the one the kernel holds now: 1 stored in bar becomes 100 while the
    // kernel holds kPa. The result thus depends on the unit writes already rehearsed or done.
    auto x = device::Convert(*number, *from, units.Code(*unitVariable));
    if (!x) return v.value;
    // Keeps a stored double a double; other numbers become floats.
    return v.value.type() == com::VarType::R8 ? com::Variant::R8(*x) : device::AsFloat(*x);
}

// `value` points into the snapshot's values, so the snapshot must outlive the candidate. `rank` is
// 0 for a unit, 1 for an enumeration and 2 for the rest, the order in which they are written.
struct Candidate {
    const StoredValue* value;
    app::WriteRoute route;
    int rank;
};

// The snapshot's values a write command sets and the device lets a host write, units first, then
// enumerations (modes), then the rest.
std::vector<Candidate> Candidates(Kernel& k, hart::KernelCommands& commands, const Snapshot& target, const app::KernelUnits& units) {
    std::vector<Candidate> out;
    view::MenuView view(k);
    for (const auto& v : target.values) {
        // The index variable is a means of addressing commands 144 and 145, which ExecuteRestore
        // sets itself, so it is not restored.
        if (!k.IsVariable(v.name) || v.name == app::kIndexVariable) continue;
        auto route = app::FindWriteRoute(k, commands, v.name);
        if (!route) continue;  // not configuration: nothing writes it
        view::VariableInfo info = view.Variable(v.name);
        if (!info.writable) continue;  // measured values and other read-only data are not configuration
        out.push_back({&v, *route, units.IsUnit(v.name) ? 0 : info.isEnumerated() ? 1 : 2});
    }
    // Stable, so variables of one rank keep the snapshot's order. Units go first because the
    // values after them are expressed in those units.
    std::stable_sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) { return a.rank < b.rank; });
    return out;
}

}  // namespace

// Works in rounds, because a value just read can change which variables are writable and so which
// others are needed. It ends because a further round needs a stale name not yet asked for. The
// returned names include those the device did not give.
app::Names ReadForRestore(Kernel& k, app::Refresher& reader, hart::KernelCommands& commands, const Snapshot& target) {
    app::KernelUnits units(k);
    // Each variable asked for once: one the device refuses to give stays stale and is not asked again.
    app::Names asked;
    app::Names needs;
    for (;;) {
        // Emptied so that k.reads() afterwards holds just what Candidates caused to be read.
        k.ClearLogs();
        needs.clear();
        for (const auto& c : Candidates(k, commands, target, units)) {
            needs.insert(c.value->name);
            if (const std::string* u = units.UnitOf(c.value->name)) needs.insert(*u);
        }
        // Handling and validity read other variables: they decide what is configuration.
        needs.insert(k.reads().begin(), k.reads().end());
        k.ClearLogs();
        app::Names want;
        for (const auto& n : needs)
            if (!asked.count(n) && reader.Stale(n)) want.insert(n);
        if (want.empty()) return needs;
        asked.insert(want.begin(), want.end());
        reader.Want(want, app::Refresher::Priority::Shown);
        if (reader.Queued() == 0) return needs;  // nothing the device gives
        reader.Drain();
    }
}

RestorePlan PlanRestore(Kernel& k, hart::KernelCommands& commands, const Snapshot& target) {
    RestorePlan plan;
    view::MenuView view(k);
    app::KernelUnits units(k);
    // Maps a route to its position in plan.writes; a position stays valid when the vector grows,
    // where a pointer would not.
    std::map<std::pair<std::int32_t, std::int32_t>, std::size_t> byRoute;
    std::set<std::string> planned, configuration;
    // Settled once, before the rehearsal below changes any value in the kernel.
    const std::vector<Candidate> candidates = Candidates(k, commands, target, units);
    for (const auto& c : candidates) configuration.insert(c.value->name);
    for (const auto& c : candidates) {
        const StoredValue& v = *c.value;
        // As the device will hold it when its turn comes: the writes before it done.
        const com::Variant wanted = InUnitNow(units, target, v);
        // A value the kernel does not know is planned even if it happens to match. Units are
        // rehearsed by now: with 100 kPa in the device and 1 bar in the snapshot, the unit is
        // planned, the pressure then reads 1 bar and needs no write.
        if (Same(k.Value(v.name), wanted) && !k.IsUnknown(v.name)) {
            ++plan.agreeing;
            continue;
        }
        view::VariableInfo info = view.Variable(v.name);
        RestoreItem item{v.name, info.label, wanted, Shown(view, k, v.name), {}, {}, {}};
        if (const std::string* u = units.UnitOf(v.name)) {
            item.unitVariable = *u;
            item.unit = units.Code(*u);
        }
        // The current text is already in the item; this sets the value as if written, so the
        // wanted text is shown in the right unit and later candidates see the new state.
        units.Set(v.name, wanted);
        item.wanted = Shown(view, k, v.name);
        planned.insert(v.name);
        // -1 stands for no index. Variables of one plain command share a write, while each index
        // of command 145 gets its own.
        auto key = std::make_pair(c.route.command, c.route.index.value_or(-1));
        auto [at, fresh] = byRoute.emplace(key, plan.writes.size());
        if (fresh) {
            RestoreWrite w;
            w.route = c.route;
            w.command = "command " + std::to_string(c.route.command);
            std::string cname = commands.Name(c.route.command);
            if (!cname.empty()) w.command += " (" + cname + ")";
            if (c.route.index) w.command += " at index " + std::to_string(*c.route.index);
            w.rank = c.rank;
            plan.writes.push_back(std::move(w));
        }
        // Candidates come sorted by rank, so a write stands where its most urgent variable put it,
        // and a plain value carried by a unit's command is sent along at that point.
        RestoreWrite& w = plan.writes[at->second];
        w.rank = std::min(w.rank, c.rank);
        w.items.push_back(std::move(item));
    }
    // What the unit writes re-express besides: configuration the device holds in those units.
    for (const auto& [name, before] : units.changed())
        if (!planned.count(name) && configuration.count(name)) plan.following.push_back(name);
    // The rehearsal must not stay: the kernel goes back to what the device holds. This comes last
    // because units.changed() above still needs the record.
    units.Undo();
    return plan;
}

std::string PlanText(const RestorePlan& p) {
    // Indexed by the rank that Candidates gives, so the order must match.
    static const char* const kRank[] = {"unit", "mode", "value"};
    std::string out;
    int step = 0;
    for (const auto& w : p.writes) {
        out += std::to_string(++step) + ". " + w.command + " (" + kRank[w.rank] + ")\n";
        for (const auto& i : w.items)
            out += "   " + Printable(i.label.empty() ? i.name : i.label + " [" + i.name + "]") + ": " + Printable(i.now) + " -> " +
                   Printable(i.wanted) + "\n";
    }
    out += std::to_string(p.Count()) + (p.Count() == 1 ? " variable" : " variables") + " to write in " + std::to_string(p.writes.size()) +
           (p.writes.size() == 1 ? " command" : " commands") + "; " + std::to_string(p.agreeing) + " already agree.\n";
    return out;
}

// The order of the tests matters: a skipped item has no real result, and a lost reply is judged by
// the read-back before acceptance is looked at.
std::string ItemOutcome::Outcome() const {
    if (!skipped.empty()) return "not sent: " + skipped;
    if (notSent()) return "not sent: " + result.message;
    // With the reply lost, a matching read-back confirms the write, a different value denies it,
    // and no read-back leaves it open.
    if (result.unknown) return readBack ? "written (confirmed by read-back)" : readValue.empty() ? "outcome unknown: " + result.message
                                                                                                 : "not written (reads back " + readValue + ")";
    if (!result.accepted) return "refused";
    if (readBack) return "accepted, read back";
    return readValue.empty() ? "accepted, not read back" : "accepted, reads back " + readValue;
}

namespace {

// Empty for a missing value and for one that is not an integer; the revision checks then stay
// silent.
std::optional<std::int64_t> StoredInteger(const Snapshot& s, const char* name) {
    const StoredValue* v = s.Find(name);
    if (!v || !v->value.isInteger()) return std::nullopt;
    return *v->value.integer();
}

}  // namespace

// Empty when the revisions agree and also when the snapshot holds none, so an empty result does
// not prove a match.
std::optional<std::string> OtherRevision(const Snapshot& s, const hart::Identity& id) {
    auto rev = StoredInteger(s, "transmitter_revision");
    if (!rev || *rev == id.deviceRevision) return std::nullopt;
    return "the snapshot is of device revision " + std::to_string(*rev) + "; the device is of device revision " +
           std::to_string(id.deviceRevision) + ": what its variables mean may differ";
}

// Hardware and software revisions yield notes of their own, one for each that differs, kept apart
// from the device revision, on which the meaning of variables depends.
std::vector<std::string> RevisionNotes(const Snapshot& s, const hart::Identity& id) {
    std::vector<std::string> out;
    auto note = [&](const char* name, const char* what, int device) {
        if (auto v = StoredInteger(s, name); v && *v != device)
            out.push_back(std::string("the snapshot is of ") + what + " " + std::to_string(*v) + "; the device is of " + what + " " +
                          std::to_string(device));
    };
    note("hardware_revision", "hardware revision", id.hardwareRevision);
    note("software_revision", "software revision", id.softwareRevision);
    return out;
}

std::vector<ItemOutcome> ExecuteRestore(Kernel& k, app::Online& device, const RestorePlan& plan,
                                        const std::function<void(const ItemOutcome&)>& each,
                                        const std::function<void(const RestoreWrite&)>& before) {
    std::vector<ItemOutcome> out;
    // The host's picture of the device follows the units it takes, as the plan did.
    app::KernelUnits units(k);
    for (const auto& w : plan.writes) {
        // A value planned in a unit the device no longer holds would be sent wrong.
        std::string skip;
        // Compares the unit each item was planned in with the one held now. If a planned change
        // from kPa to bar was refused, 1 meant as bar would otherwise be sent as 1 kPa.
        for (const auto& i : w.items)
            if (i.unit && units.Code(i.unitVariable) != *i.unit) {
                view::MenuView view(k);
                view::VariableInfo u = view.Variable(i.unitVariable);
                // Falls back to the bare code, as in "unit 7", when the unit variable's
                // enumeration does not list it.
                auto text = [&](int code) {
                    for (const auto& [c, t] : u.enums)
                        if (c == code) return t;
                    return "unit " + std::to_string(code);
                };
                skip = "the device holds " + (i.label.empty() ? i.name : i.label) + " in " + text(units.Code(i.unitVariable)) +
                       ", not in " + text(*i.unit) + " as planned (a unit write before it did not go through)";
            }
        // One command carries all items of the write, so one item in the wrong unit holds back the
        // rest. `each` still hears of every item, but `before` is not called.
        if (!skip.empty()) {
            for (const auto& i : w.items) {
                ItemOutcome o;
                o.write = &w;
                o.item = &i;
                o.skipped = skip;
                if (each) each(o);
                out.push_back(std::move(o));
            }
            continue;
        }
        // Called before the kernel or the device is touched, so that an intent can be on record
        // even if the write is cut short.
        if (before) before(w);
        // The old values serve twice: to undo a refused write and, for a unit, to convert from the
        // old unit after the write.
        std::vector<com::Variant> previous;
        for (const auto& i : w.items) {
            previous.push_back(k.Value(i.name));
            k.SetValue(i.name, i.target);
        }
        app::WriteResult r = app::Write(k, device.device(), w.route, w.items.front().name, previous.front());
        // Starts at 1 because the first item's old value was handed to app::Write. After a lost
        // reply the targets stay in place, as the device may have taken them.
        if (!r.accepted && !r.unknown)
            for (std::size_t n = 1; n < w.items.size(); ++n) k.SetValue(w.items[n].name, previous[n]);
        std::optional<app::WriteRoute> read;
        // A lost reply is settled by reading the value back.
        if (r.accepted || r.unknown) {
            // The first item's route decides the read for the whole write.
            read = ReadRoute(device.commands(), w.route, w.items.front().name);
            if (read) {
                // Read back: what the device holds now, not what it echoed.
                const com::Variant index = read->index ? k.Value(app::kIndexVariable) : com::Variant();
                if (read->index) k.SetValue(app::kIndexVariable, com::Variant::I4(*read->index));
                try {
                    device.device().Send(read->command);
                } catch (const std::exception&) {
                    // Without a read-back the outcome says "not read back", or "outcome unknown"
                    // when the reply was lost too; the restore goes on.
                    read.reset();
                }
                if (read && read->index) k.SetValue(app::kIndexVariable, index);
            }
        }
        view::MenuView view(k);
        for (std::size_t n = 0; n < w.items.size(); ++n) {
            const RestoreItem& i = w.items[n];
            ItemOutcome o;
            o.write = &w;
            o.item = &i;
            o.result = r;
            if ((r.accepted || r.unknown) && read) {
                // The kernel now holds the value from the read reply, so this compares the device
                // with the plan.
                o.readBack = Same(k.Value(i.name), i.target);
                o.readValue = Shown(view, k, i.name);
            }
            // A unit the device took: the values held in it changed there too.
            if (o.ok() && units.IsUnit(i.name)) {
                // The old unit is put back for a moment so that units.Set starts from it and can
                // re-express the values held in it; the kernel already holds the new one.
                const com::Variant took = k.Value(i.name);
                k.SetValue(i.name, previous[n]);
                units.Set(i.name, took);
            }
            if (each) each(o);
            out.push_back(std::move(o));
        }
    }
    return out;
}

void ReadFollowing(Kernel& k, app::Refresher& reader, const RestorePlan& plan, const std::vector<ItemOutcome>& done) {
    app::KernelUnits units(k);
    bool unitTaken = false;
    // A unit write with a lost reply counts as well, since the device may have taken it.
    for (const auto& o : done) unitTaken = unitTaken || ((o.result.accepted || o.result.unknown) && units.IsUnit(o.item->name));
    if (!unitTaken || plan.following.empty()) return;
    // Marks the values stale before asking for them, so that they come from the device and not
    // from the host's own conversion.
    reader.Invalidate(plan.following);
    reader.Want(app::Names(plan.following.begin(), plan.following.end()), app::Refresher::Priority::Shown);
    reader.Drain();
}

// Returns a copy in which the named values are given in the units the kernel holds now, so that
// they can be set beside the device's. Names that are not stored, have no unit variable or have no
// known stored unit are left as they are.
Snapshot InDeviceUnits(Kernel& k, const Snapshot& target, const std::vector<std::string>& names) {
    Snapshot out = target;
    app::KernelUnits units(k);
    for (const auto& name : names) {
        auto it = std::find_if(out.values.begin(), out.values.end(), [&](const StoredValue& v) { return v.name == name; });
        if (it == out.values.end()) continue;
        const std::string* u = units.UnitOf(name);
        if (!u || !StoredUnit(target, *it, u)) continue;
        // Must come before the unit is replaced, because the conversion starts from the unit still
        // kept beside the value.
        it->value = InUnitNow(units, target, *it);
        it->unit = units.Code(*u);
        // Shown in the device's unit, beside the value.
        auto unit = std::find_if(out.values.begin(), out.values.end(), [&](const StoredValue& v) { return v.name == *u; });
        // A unit variable that is itself among `names` is left as stored. Only `out` is changed
        // while units are looked up in `target`, so several values sharing one unit variable each
        // convert from the original unit.
        if (unit != out.values.end() && std::find(names.begin(), names.end(), *u) == names.end()) unit->value = k.Value(*u);
    }
    return out;
}

// Writes one pending entry for each variable and remembers its id under the item's address.
void RestoreTrail::Intend(const RestoreWrite& w) {
    for (const auto& i : w.items) {
        AuditEntry e;
        e.device = key_;
        e.action = "write";
        e.variable = i.name;
        e.oldValue = i.now;
        e.newValue = i.wanted;
        e.command = w.route.command;
        e.outcome = kPending;
        e.origin = origin_;
        intents_[&i] = db_.Append(e);
    }
}

void RestoreTrail::Record(const ItemOutcome& r) {
    AuditEntry e;
    e.device = key_;
    e.variable = r.item->name;
    e.command = r.write->route.command;
    e.outcome = r.Outcome();
    e.origin = origin_;
    // A skipped item never reached `before`, so it has no intent to settle and gets a complete
    // write entry of its own.
    if (!r.skipped.empty()) {
        e.action = "write";
        e.oldValue = r.item->now;
        e.newValue = r.item->wanted;
    } else {
        e.action = "outcome";
        // Found by the item's address, so Intend must have run for this very plan, not for a copy
        // of it.
        e.settles = intents_[r.item];
        // Only a reply that arrived has a response code; after a lost reply or a write not sent
        // the field stays empty.
        if (!r.result.unknown && !r.notSent()) e.response = r.result.reply.responseCode;
    }
    db_.Append(e);
}

}  // namespace host::store
