#include "host/store/compare.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "host/app/units.h"
#include "host/store/capture.h"
#include "host/store/printable.h"
#include "host/view/menu_view.h"

namespace host::store {

namespace {

bool Same(const com::Variant& a, const com::Variant& b) {
    if (a.isText() || b.isText()) return a.isText() && b.isText() && a.str() == b.str();
    auto c = com::CompareByValue(a, b);
    return c && *c == std::partial_ordering::equivalent;
}

// The first menu (depth first from the online and the offline root) that shows each variable.
std::map<std::string, std::string, std::less<>> MenusOf(view::MenuView& view, Kernel& k) {
    std::map<std::string, std::string, std::less<>> out;
    std::set<std::string> seen;
    auto walk = [&](auto& self, const std::string& menu, const std::string& path) -> void {
        if (!seen.insert(menu).second) return;
        view::MenuInfo m;
        try {
            m = view.Menu(menu, false);
        } catch (const std::exception&) {
            return;  // a menu the component cannot compute now shows nothing
        }
        std::string here = path.empty() ? (m.label.empty() ? menu : m.label) : path + " > " + (m.label.empty() ? menu : m.label);
        for (const auto& e : m.entries) {
            if (e.kind == view::EntryInfo::Kind::Variable) out.emplace(e.name, here);
            else if (e.kind == view::EntryInfo::Kind::Menu) self(self, e.name, here);
        }
    };
    // The online and offline roots first; then the menus outside them (the header, for instance).
    for (const char* root : {"root_menu", "offline_root_menu"})
        if (k.Find(root, ht::KindMenu)) walk(walk, root, "");
    for (const auto& it : k.items())
        if (it.kind == ht::KindMenu) walk(walk, it.name, "");
    return out;
}

// A value held in another unit on each side differs only when its quantity does: 12 t/h and
// 12000 kg/h are one setting (the unit itself still shows as a difference). `a`'s value goes into
// `b`'s unit as the device would convert it; float rounding of the two paths is no difference.
void SameQuantities(Kernel& k, const Snapshot& a, const Snapshot& b, std::set<std::string>& names) {
    std::vector<std::pair<std::string, std::string>> converted;  // value, its unit variable
    {
        app::KernelUnits probe(k);
        for (const auto& name : names) {
            const std::string* unit = probe.UnitOf(name);
            const StoredValue *va = a.Find(name), *vb = b.Find(name), *ua = unit ? a.Find(*unit) : nullptr,
                              *ub = unit ? b.Find(*unit) : nullptr;
            if (va && vb && ua && ub && !va->value.isText() && !vb->value.isText() && !Same(ua->value, ub->value))
                converted.emplace_back(name, *unit);
        }
    }
    if (converted.empty()) return;
    Apply(k, a);
    std::set<std::string> unitsSet;
    app::KernelUnits units(k);
    for (const auto& [name, unit] : converted) {
        if (unitsSet.insert(unit).second) units.Set(unit, b.Find(unit)->value);
        const std::optional<double> x = k.Value(name).number(), y = b.Find(name)->value.number();
        if (x && y && std::isfinite(*x) && std::isfinite(*y) && std::fabs(*x - *y) <= 1e-6 * std::max(std::fabs(*x), std::fabs(*y)))
            names.erase(name);
    }
}

}  // namespace

std::string NotThere(const Snapshot& s) { return s.partial ? "(not read)" : "(not stored)"; }

std::vector<Difference> Compare(Kernel& k, const Snapshot& a, const Snapshot& b, const std::vector<std::string>& only, bool configuration) {
    std::set<std::string> names;
    auto wanted = [&](const std::string& n) { return only.empty() || std::find(only.begin(), only.end(), n) != only.end(); };
    // Not read is not different; a variable asked for by name and not read still is.
    auto unread = [&](const Snapshot& s) { return s.partial && only.empty(); };
    for (const auto& v : a.values)
        if (wanted(v.name) && k.IsVariable(v.name)) {
            const StoredValue* o = b.Find(v.name);
            if (o ? !Same(v.value, o->value) : !unread(b)) names.insert(v.name);
        }
    if (!unread(a))
        for (const auto& v : b.values)
            if (wanted(v.name) && k.IsVariable(v.name) && !a.Find(v.name)) names.insert(v.name);
    SameQuantities(k, a, b, names);
    std::vector<Difference> out;
    if (names.empty()) return out;

    view::MenuView view(k);
    auto shown = [&](const Snapshot& s, const std::string& name) -> std::string {
        if (!s.Find(name)) return NotThere(s);
        view::VariableInfo v = view.Variable(name);
        return v.unit.empty() ? v.value : v.value + " " + v.unit;
    };
    Apply(k, a);
    auto menus = MenusOf(view, k);
    if (configuration)
        std::erase_if(names, [&](const std::string& name) { return !menus.count(name) || !view.Variable(name).writable; });
    for (const auto& name : names) {
        Difference d;
        d.name = name;
        auto m = menus.find(name);
        if (m != menus.end()) d.menu = m->second;
        d.label = view.Variable(name).label;
        d.a = shown(a, name);
        out.push_back(std::move(d));
    }
    Apply(k, b);
    for (auto& d : out) d.b = shown(b, d.name);
    std::stable_sort(out.begin(), out.end(), [](const Difference& x, const Difference& y) {
        // Variables in no menu come last.
        return std::make_pair(x.menu.empty(), x.menu) < std::make_pair(y.menu.empty(), y.menu);
    });
    return out;
}

std::string DiffText(const std::vector<Difference>& d, const std::string& aName, const std::string& bName) {
    if (d.empty()) return "No differences between " + Printable(aName) + " and " + Printable(bName) + ".\n";
    std::string out = std::to_string(d.size()) + (d.size() == 1 ? " difference" : " differences") + " between " + Printable(aName) +
                      " and " + Printable(bName) + ":\n";
    std::string menu = "\x01";
    for (const auto& x : d) {
        if (x.menu != menu) {
            menu = x.menu;
            out += (menu.empty() ? std::string("(in no menu)") : Printable(menu)) + "\n";
        }
        out += "  " + Printable(x.label.empty() ? x.name : x.label + " [" + x.name + "]") + ": " + Printable(x.a) + " -> " + Printable(x.b) + "\n";
    }
    return out;
}

nlohmann::json DiffJson(const std::vector<Difference>& d, const std::string& aName, const std::string& bName) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& x : d) list.push_back({{"menu", x.menu}, {"name", x.name}, {"label", x.label}, {"a", x.a}, {"b", x.b}});
    return {{"a", aName}, {"b", bName}, {"differences", list}};
}

}  // namespace host::store
