#include "host/store/restore.h"

#include <algorithm>
#include <map>
#include <set>

#include "host/app/upload.h"
#include "host/store/capture.h"
#include "host/store/printable.h"
#include "host/view/menu_view.h"

namespace host::store {

namespace {

constexpr std::int32_t kReadByIndex = 144, kWriteByIndex = 145;

bool Same(const com::Variant& a, const com::Variant& b) {
    if (a.isText() || b.isText()) return a.isText() && b.isText() && a.str() == b.str();
    auto c = com::CompareByValue(a, b);
    return c && *c == std::partial_ordering::equivalent;
}

std::string Shown(view::MenuView& view, Kernel& k, const std::string& name) {
    view::VariableInfo v = view.Variable(name);
    (void)k;
    return v.unit.empty() ? v.value : v.value + " " + v.unit;
}

// The read command whose reply carries the variable (command 144 at the write's index for 145).
std::optional<app::WriteRoute> ReadRoute(hart::KernelCommands& commands, const app::WriteRoute& write, const std::string& name) {
    if (write.command == kWriteByIndex) return app::WriteRoute{kReadByIndex, write.index};
    for (std::int32_t n : commands.Numbers()) {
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

std::optional<std::string> Foreign(const Snapshot& s, const hart::Identity& id) {
    if (s.device.manufacturer == id.manufacturer && s.device.deviceType == id.deviceType) return std::nullopt;
    return "the snapshot is of a device of manufacturer " + std::to_string(s.device.manufacturer) + ", device type " +
           std::to_string(s.device.deviceType) + "; the device is of manufacturer " + std::to_string(id.manufacturer) +
           ", device type " + std::to_string(id.deviceType);
}

RestorePlan PlanRestore(Kernel& k, hart::KernelCommands& commands, const Snapshot& target) {
    RestorePlan plan;
    view::MenuView view(k);
    std::set<std::string> units;
    for (const auto& it : k.items())
        if (it.kind == ht::KindVariable)
            if (auto u = view.UnitVariable(it.name)) units.insert(*u);
    std::map<std::pair<std::int32_t, std::int32_t>, std::size_t> byRoute;
    for (const auto& v : target.values) {
        if (!k.IsVariable(v.name) || v.name == app::kIndexVariable) continue;
        auto route = app::FindWriteRoute(k, commands, v.name);
        if (!route) continue;  // not configuration: nothing writes it
        view::VariableInfo info = view.Variable(v.name);
        if (!info.writable) continue;  // measured values and other read-only data are not configuration
        if (Same(k.Value(v.name), v.value) && !k.IsUnknown(v.name)) {
            ++plan.agreeing;
            continue;
        }
        int rank = units.count(v.name) ? 0 : info.isEnumerated() ? 1 : 2;
        std::string unit;
        if (auto u = view.UnitVariable(v.name); u && !info.unit.empty()) {
            const StoredValue* code = target.Find(*u);
            view::VariableInfo unitInfo = view.Variable(*u);
            unit = info.unit;
            if (code && code->value.isInteger())
                for (const auto& [c, text] : unitInfo.enums)
                    if (c == *code->value.integer()) unit = text;
        } else {
            unit = info.unit;
        }
        std::string wanted = view::MenuView::Format(info, v.value);
        RestoreItem item{v.name, info.label, v.value, Shown(view, k, v.name), unit.empty() ? wanted : wanted + " " + unit};
        auto key = std::make_pair(route->command, route->index.value_or(-1));
        auto [at, fresh] = byRoute.emplace(key, plan.writes.size());
        if (fresh) {
            RestoreWrite w;
            w.route = *route;
            w.command = "command " + std::to_string(route->command);
            std::string cname = commands.Name(route->command);
            if (!cname.empty()) w.command += " (" + cname + ")";
            if (route->index) w.command += " at index " + std::to_string(*route->index);
            plan.writes.push_back(std::move(w));
        }
        RestoreWrite& w = plan.writes[at->second];
        w.rank = std::min(w.rank, rank);
        w.items.push_back(std::move(item));
    }
    std::stable_sort(plan.writes.begin(), plan.writes.end(), [](const RestoreWrite& a, const RestoreWrite& b) { return a.rank < b.rank; });
    return plan;
}

std::string PlanText(const RestorePlan& p) {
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

std::string ItemOutcome::Outcome() const {
    if (notSent()) return "not sent: " + result.message;
    if (result.unknown) return readBack ? "written (confirmed by read-back)" : readValue.empty() ? "outcome unknown: " + result.message
                                                                                                 : "not written (reads back " + readValue + ")";
    if (!result.accepted) return "refused";
    if (readBack) return "accepted, read back";
    return readValue.empty() ? "accepted, not read back" : "accepted, reads back " + readValue;
}

namespace {

std::optional<std::int64_t> StoredInteger(const Snapshot& s, const char* name) {
    const StoredValue* v = s.Find(name);
    if (!v || !v->value.isInteger()) return std::nullopt;
    return *v->value.integer();
}

}  // namespace

std::optional<std::string> OtherRevision(const Snapshot& s, const hart::Identity& id) {
    auto rev = StoredInteger(s, "transmitter_revision");
    if (!rev || *rev == id.deviceRevision) return std::nullopt;
    return "the snapshot is of device revision " + std::to_string(*rev) + "; the device is of device revision " +
           std::to_string(id.deviceRevision) + ": what its variables mean may differ";
}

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
    for (const auto& w : plan.writes) {
        if (before) before(w);
        std::vector<com::Variant> previous;
        for (const auto& i : w.items) {
            previous.push_back(k.Value(i.name));
            k.SetValue(i.name, i.target);
        }
        app::WriteResult r = app::Write(k, device.device(), w.route, w.items.front().name, previous.front());
        if (!r.accepted && !r.unknown)
            for (std::size_t n = 1; n < w.items.size(); ++n) k.SetValue(w.items[n].name, previous[n]);
        std::optional<app::WriteRoute> read;
        // A lost reply is settled by reading the value back.
        if (r.accepted || r.unknown) {
            read = ReadRoute(device.commands(), w.route, w.items.front().name);
            if (read) {
                // Read back: what the device holds now, not what it echoed.
                const com::Variant index = read->index ? k.Value(app::kIndexVariable) : com::Variant();
                if (read->index) k.SetValue(app::kIndexVariable, com::Variant::I4(*read->index));
                try {
                    device.device().Send(read->command);
                } catch (const std::exception&) {
                    read.reset();
                }
                if (read && read->index) k.SetValue(app::kIndexVariable, index);
            }
        }
        view::MenuView view(k);
        for (const auto& i : w.items) {
            ItemOutcome o;
            o.write = &w;
            o.item = &i;
            o.result = r;
            if ((r.accepted || r.unknown) && read) {
                o.readBack = Same(k.Value(i.name), i.target);
                o.readValue = Shown(view, k, i.name);
            }
            if (each) each(o);
            out.push_back(std::move(o));
        }
    }
    return out;
}

}  // namespace host::store
