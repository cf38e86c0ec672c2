// ddhost menu: the tree below one menu, each entry with its English label and, where the menu
// shows a value, the current value and unit; read-only and invalid entries are marked.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>

#include "host/ddhost/cli.h"
#include "host/ddhost/text.h"
#include "host/dump/dump.h"
#include "hostlib/types/recording.h"

namespace ddhost {
namespace {

namespace rec = ht::rec;

struct MenuOptions {
    std::string name = "root_menu";
    ValueOptions values;
};

// What the component says about one variable right now, from a fresh host object.
struct VarView {
    com::ComPtr<ht::VariableItem> obj;
    rec::VariableItem* item() const { return rec::As<rec::VariableItem>(obj.get()); }
    rec::VariableType* type() const { return rec::As<rec::VariableType>(item()->type.get()); }
};

// A float display format of the description (".4f", "%G") for a number; nothing for others.
bool FloatFormat(std::string_view f, std::string& out) {
    if (!f.empty() && f.front() == '%') f.remove_prefix(1);
    if (f.empty() || f.size() > 6) return false;
    std::size_t i = 0;
    while (i < f.size() && (std::isdigit(static_cast<unsigned char>(f[i])) || f[i] == '.')) ++i;
    if (i + 1 != f.size() || std::string_view("fFeEgG").find(f[i]) == std::string_view::npos) return false;
    out = "%" + std::string(f);
    return true;
}

class TreePrinter {
public:
    explicit TreePrinter(host::Kernel& k) : k_(k) {
        // Which unit variable supplies each value's unit.
        for (const auto& it : k_.items()) {
            if (it.kind != ht::KindUnit) continue;
            auto rel = ht::New<ht::UnitRelation>();
            ht::UnitRelation* p = rel.get();
            com::Check(k_.model()->ComputeUnitSpecifier(k_.kernel(), k_.componentModel(), it.name, &p),
                       "ComputeUnitSpecifier");
            auto* r = rec::As<rec::UnitRelation>(p);
            if (!r->unitVariable || !*r->unitVariable || !r->dependents) continue;
            auto* deps = rec::As<rec::ItemReferenceList>(r->dependents.get());
            for (auto& d : deps->items) unitOf_.emplace(std::string(d->Name()), std::string((*r->unitVariable)->Name()));
        }
    }

    std::string Render(const std::string& name) {
        std::vector<std::string> path;
        auto menu = ComputeMenu(name);
        auto* m = rec::As<rec::MenuItem>(menu.get());
        out_ << Titled(m->label ? English(*m->label) : std::string(), name) << '\n';
        path.push_back(name);
        Entries(m, 1, path);
        return out_.str();
    }

private:
    com::ComPtr<ht::MenuItem> ComputeMenu(const std::string& name) {
        auto obj = ht::New<ht::MenuItem>();
        ht::MenuItem* p = obj.get();
        Check(k_.model()->ComputeMenuAttrs(k_.kernel(), k_.componentModel(), name, &p), "ComputeMenuAttrs", name);
        return obj;
    }

    VarView Variable(std::string_view name) {
        VarView v{ht::New<ht::VariableItem>()};
        ht::VariableItem* p = v.obj.get();
        Check(k_.model()->ComputeVarAttrs(k_.kernel(), k_.componentModel(), name, &p), "ComputeVarAttrs", name);
        return v;
    }

    static void Check(com::HRESULT hr, std::string_view op, std::string_view name) {
        try {
            com::Check(hr, op);
        } catch (com::ComError& e) {
            e.description = std::string(op) + " for '" + std::string(name) + "': " + e.description;
            throw;
        }
    }

    static std::string Titled(const std::string& label, std::string_view name) {
        if (label.empty()) return std::string(name);
        return label + " [" + std::string(name) + "]";
    }

    void Entries(rec::MenuItem* m, int depth, std::vector<std::string>& path) {
        if (!m->entries) return;
        std::string pad(static_cast<std::size_t>(depth) * 2, ' ');
        for (auto& e : rec::As<rec::MenuEntryList>(m->entries.get())->items) {
            auto* entry = rec::As<rec::MenuEntry>(e.get());
            bool showValue = entry->qualifiers[0] != 0;
            bool readOnly = entry->qualifiers[1] != 0;
            ht::ItemReference* ref = entry->reference.get();
            if (!ref) {
                out_ << pad << "(no item)" << Flags(readOnly, false) << '\n';
                continue;
            }
            std::string name(ref->Name());
            switch (ref->Kind()) {
                case ht::KindMenu: {
                    bool cycle = std::find(path.begin(), path.end(), name) != path.end();
                    auto sub = ComputeMenu(name);
                    auto* sm = rec::As<rec::MenuItem>(sub.get());
                    out_ << pad << Titled(sm->label ? English(*sm->label) : std::string(), name) << Flags(readOnly, false)
                         << (cycle ? " (cycle: not expanded)" : "") << '\n';
                    if (cycle) break;
                    path.push_back(name);
                    Entries(sm, depth + 1, path);
                    path.pop_back();
                    break;
                }
                case ht::KindVariable: VariableLine(pad, name, showValue, readOnly); break;
                case ht::KindMethod: MethodLine(pad, name, readOnly); break;
                default:
                    out_ << pad << name << " (" << host::KindName(ref->Kind()) << ")" << Flags(readOnly, false) << '\n';
                    break;
            }
        }
    }

    static std::string Flags(bool readOnly, bool invalid) {
        std::string f;
        if (readOnly) f += " (read-only)";
        if (invalid) f += " (invalid)";
        return f;
    }

    void VariableLine(const std::string& pad, const std::string& name, bool showValue, bool readOnly) {
        VarView v = Variable(name);
        rec::VariableItem* item = v.item();
        if (item->handlingWritten && item->handling[ht::HandlingWrite] == 0) readOnly = true;
        out_ << pad << Titled(item->label ? English(*item->label) : std::string(), name);
        if (showValue) {
            out_ << " = " << ValueText(v, k_.Value(name));
            std::string unit = UnitText(v, name);
            if (!unit.empty()) out_ << ' ' << unit;
        }
        out_ << Flags(readOnly, item->validity == 0) << '\n';
    }

    void MethodLine(const std::string& pad, const std::string& name, bool readOnly) {
        auto obj = ht::New<ht::MethodItem>();
        ht::MethodItem* p = obj.get();
        Check(k_.model()->ComputeMethodAttrs(k_.kernel(), k_.componentModel(), name, &p), "ComputeMethodAttrs", name);
        std::string label = rec::As<rec::MethodItem>(p)->label ? English(*rec::As<rec::MethodItem>(p)->label) : "";
        auto fresh = ht::New<ht::MethodItem>();
        ht::MethodItem* q = fresh.get();
        com::VBool valid = com::VTrue;
        Check(k_.model()->ComputeMethodValidity(k_.kernel(), k_.componentModel(), name, &q, &valid),
              "ComputeMethodValidity", name);
        out_ << pad << Titled(label, name) << " (method)" << Flags(readOnly, valid == 0) << '\n';
    }

    // The value as the operator reads it: enumeration text where the type has one.
    static std::string ValueText(const VarView& v, const com::Variant& value) {
        if (value.empty()) return "(empty)";
        if (value.isText()) return '"' + value.str() + '"';
        rec::VariableType* type = v.item()->type ? v.type() : nullptr;
        if (value.isInteger() && type) {
            for (auto& [code, e] : type->enums) {
                if (code != value.integer()) continue;
                std::string text = English(rec::As<rec::EnumValue>(e.get())->Description());
                return std::to_string(code) + (text.empty() ? "" : " (" + text + ")");
            }
        }
        std::string fmt;
        if (!value.isInteger() && type && type->displayFormat && FloatFormat(*type->displayFormat, fmt)) {
            char buf[64];
            std::snprintf(buf, sizeof buf, fmt.c_str(), value.number().value_or(0));
            return buf;
        }
        if (value.isInteger()) return std::to_string(*value.integer());
        char buf[64];
        std::snprintf(buf, sizeof buf, "%g", value.number().value_or(0));
        return buf;
    }

    // The constant unit, or the unit that the governing unit variable currently selects.
    std::string UnitText(const VarView& v, const std::string& name) {
        if (v.item()->constantUnit) return English(*v.item()->constantUnit);
        auto it = unitOf_.find(name);
        if (it == unitOf_.end()) return {};
        const com::Variant& code = k_.Value(it->second);
        if (code.empty()) return {};
        VarView unit = Variable(it->second);
        if (unit.item()->type) {
            for (auto& [c, e] : unit.type()->enums)
                if (c == code.integer()) return English(rec::As<rec::EnumValue>(e.get())->Description());
        }
        return "(unit " + ValueText(unit, code) + ")";
    }

    host::Kernel& k_;
    std::map<std::string, std::string, std::less<>> unitOf_;
    std::ostringstream out_;
};

Runner Setup(CLI::App& sub, Globals& g) {
    auto opt = std::make_shared<MenuOptions>();
    sub.add_option("NAME", opt->name, "Menu to start from (default root_menu)");
    opt->values.Add(sub);
    return [opt, &g] {
        auto session = OpenSession(g);
        host::Kernel& k = session->kernel();
        if (!k.Find(opt->name, ht::KindMenu)) throw UsageError("no menu named '" + opt->name + "'");
        opt->values.Apply(k);
        k.ClearLogs();
        // Rendered whole before printing, so a failure leaves nothing half-written.
        std::string tree = TreePrinter(k).Render(opt->name);
        std::cout << tree;
        if (!k.diagnostics().empty()) {
            std::cout << "diagnostics:\n";
            for (const auto& d : k.diagnostics()) std::cout << "  " << d << '\n';
        }
        return 0;
    };
}

Registrar reg("menu", "Show the menu tree below a menu, with current values", &Setup);

}  // namespace
}  // namespace ddhost
