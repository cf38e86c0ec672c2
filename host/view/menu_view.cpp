/*
 * Turns the menus, variables and methods a component model describes into labels, values and flags
 * ready to display, in the language the view was made with. Each query hands a fresh record to the
 * model through the kernel wrapper, checks the result and reads the filled fields. The constructor
 * first maps values to their unit variables, and later value lookups rely on that map. A menu is
 * built one level at a time, pulling in variable and method details per entry; the tree printer
 * repeats this for each submenu while tracking the path to stop at cycles.
 */
#include "host/view/menu_view.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "host/dump/dump.h"
#include "host/env/dictionary.h"
#include "hostlib/types/recording.h"

namespace host::view {

namespace rec = ht::rec;

std::string English(std::string_view text) { return env::DictionaryText(text, "en"); }

std::span<const Language> Languages() {
    // Static storage keeps the returned span valid after the call.
    static constexpr Language kLanguages[] = {{"en", "English"}, {"de", "Deutsch"}, {"fr", "Fran\u00e7ais"}, {"kt", "kt"}};
    return kLanguages;
}

std::string MenuView::Text(std::string_view multilingual) const { return env::DictionaryText(multilingual, language_); }

namespace {

// Adds the item's name to a failure, so the message tells which menu, variable or method it
// concerns.
void Check(com::HRESULT hr, std::string_view op, std::string_view name) {
    try {
        com::Check(hr, op);
    } catch (com::ComError& e) {
        e.description = std::string(op) + " for '" + std::string(name) + "': " + e.description;
        // A bare throw passes on the same exception object, which was caught by reference and so
        // carries the longer description.
        throw;
    }
}

// A float display format of the description (".4f", "%G") for a number; nothing for others.
bool FloatFormat(std::string_view f, std::string& out) {
    if (!f.empty() && f.front() == '%') f.remove_prefix(1);
    // The length limit applies after a leading '%' is dropped.
    if (f.empty() || f.size() > 6) return false;
    std::size_t i = 0;
    while (i < f.size() && (std::isdigit(static_cast<unsigned char>(f[i])) || f[i] == '.')) ++i;
    // Exactly one conversion letter must follow the digits and dots: ".4f" stops at index 2 of 3
    // and passes, "%-5f" stops at the '-' and fails. The length test comes first, so a text of
    // digits alone never indexes past its end. This matters because the result becomes a printf
    // format for one double.
    if (i + 1 != f.size() || std::string_view("fFeEgG").find(f[i]) == std::string_view::npos) return false;
    out = "%" + std::string(f);
    return true;
}

std::string Number(double d, const char* fmt = "%g") {
    char buf[64];
    // Output is bounded by the buffer: a longer number is cut to 63 characters.
    std::snprintf(buf, sizeof buf, fmt, d);
    return buf;
}

// An absent or null list gives no names, and null references within a list are skipped.
std::vector<std::string> Methods(const std::optional<com::ComPtr<ht::ReferenceList>>& list) {
    std::vector<std::string> out;
    if (!list || !*list) return out;
    for (const auto& r : rec::As<rec::ReferenceList>(list->get())->items)
        if (r) out.emplace_back(r->Name());
    return out;
}

com::ComPtr<ht::MenuItem> ComputeMenu(Kernel& k, const std::string& name) {
    auto obj = ht::New<ht::MenuItem>();
    ht::MenuItem* p = obj.get();
    Check(k.model()->ComputeMenuAttrs(k.kernel(), k.componentModel(), name, &p), "ComputeMenuAttrs", name);
    return obj;
}

}  // namespace

// An entry without a label shows its bare name; one without a reference has neither and shows "(no
// item)".
std::string EntryInfo::Title() const {
    if (label.empty()) return name.empty() ? std::string("(no item)") : name;
    return label + " [" + name + "]";
}

MenuView::MenuView(Kernel& k, std::string language) : k_(k), language_(std::move(language)) {
    // Which unit variable supplies each value's unit.
    for (const auto& it : k_.items()) {
        if (it.kind != ht::KindUnit) continue;
        auto rel = ht::New<ht::UnitRelation>();
        ht::UnitRelation* p = rel.get();
        Check(k_.model()->ComputeUnitSpecifier(k_.kernel(), k_.componentModel(), it.name, &p), "ComputeUnitSpecifier", it.name);
        auto* r = rec::As<rec::UnitRelation>(p);
        if (!r->unitVariable || !*r->unitVariable || !r->dependents) continue;
        // One unit variable can serve many values, so the map runs from each dependent to its unit
        // variable, the direction UnitOf searches.
        auto* deps = rec::As<rec::ItemReferenceList>(r->dependents.get());
        for (auto& d : deps->items) unitOf_.emplace(std::string(d->Name()), std::string((*r->unitVariable)->Name()));
    }
}

MenuInfo MenuView::Menu(const std::string& menu, bool subLabels, bool allValues) {
    auto obj = ComputeMenu(k_, menu);
    auto* m = rec::As<rec::MenuItem>(obj.get());
    MenuInfo out;
    if (m->label) out.label = Text(*m->label);
    if (!m->entries) return out;
    for (auto& e : rec::As<rec::MenuEntryList>(m->entries.get())->items) {
        auto* entry = rec::As<rec::MenuEntry>(e.get());
        EntryInfo info;
        info.showValue = allValues || entry->qualifiers[0] != 0;
        info.readOnly = entry->qualifiers[1] != 0;
        ht::ItemReference* ref = entry->reference.get();
        if (!ref) {
            // An entry that refers to nothing still takes its place in the menu, with only its
            // flags set.
            out.entries.push_back(std::move(info));
            continue;
        }
        info.name = std::string(ref->Name());
        info.itemKind = ref->Kind();
        switch (ref->Kind()) {
            case ht::KindMenu:
                info.kind = EntryInfo::Kind::Menu;
                // A submenu's label comes from computing that menu. Passing false keeps this to
                // one level, so menus that refer to each other cannot recurse here.
                if (subLabels) info.label = Menu(info.name, false).label;
                break;
            case ht::KindVariable: {
                info.kind = EntryInfo::Kind::Variable;
                VariableInfo v = Variable(info.name);
                info.label = v.label;
                // Either side can make an entry read-only: the menu's qualifier or the variable's
                // own handling. Neither clears what the other set.
                if (!v.writable) info.readOnly = true;
                info.invalid = !v.valid;
                if (info.showValue) {
                    info.value = v.value;
                    info.unit = v.unit;
                }
                break;
            }
            case ht::KindMethod:
                info.kind = EntryInfo::Kind::Method;
                info.label = MethodLabel(info.name);
                info.invalid = !MethodValid(info.name);
                break;
            default: info.kind = EntryInfo::Kind::Other; break;
        }
        out.entries.push_back(std::move(info));
    }
    return out;
}

std::string MenuView::Tree(const std::string& menu, bool allValues) {
    MenuInfo top = Menu(menu, false, allValues);
    std::string out = (top.label.empty() ? menu : top.label + " [" + menu + "]") + '\n';
    // The path starts with the top menu, so an entry leading back to it is recognised as a cycle.
    std::vector<std::string> path{menu};
    TreeLines(top, 1, path, allValues, out);
    return out;
}

void MenuView::TreeLines(const MenuInfo& menu, int depth, std::vector<std::string>& path, bool allValues, std::string& out) {
    std::string pad(static_cast<std::size_t>(depth) * 2, ' ');
    for (EntryInfo e : menu.entries) {
        std::optional<MenuInfo> sub;
        if (e.kind == EntryInfo::Kind::Menu) {
            // Computed even for a menu already on the path, since its line still needs the label.
            sub = Menu(e.name, false, allValues);
            e.label = sub->label;
        }
        std::string line = pad + e.Title();
        switch (e.kind) {
            case EntryInfo::Kind::Variable:
                if (e.showValue) line += " = " + e.value + (e.unit.empty() ? "" : " " + e.unit);
                break;
            case EntryInfo::Kind::Method: line += " (method)"; break;
            case EntryInfo::Kind::Other: line += " (" + std::string(KindName(e.itemKind)) + ")"; break;
            default: break;
        }
        if (e.readOnly) line += " (read-only)";
        if (e.invalid) line += " (invalid)";
        // Only ancestors count, not every menu seen: with A holding B and B holding A, the inner A
        // is printed but not expanded, while a menu under two separate parents is expanded in
        // both.
        bool cycle = sub && std::find(path.begin(), path.end(), e.name) != path.end();
        if (cycle) line += " (cycle: not expanded)";
        out += line + '\n';
        if (sub && !cycle) {
            path.push_back(e.name);
            TreeLines(*sub, depth + 1, path, allValues, out);
            path.pop_back();
        }
    }
}

VariableInfo MenuView::Variable(std::string_view name) {
    auto obj = ht::New<ht::VariableItem>();
    ht::VariableItem* p = obj.get();
    Check(k_.model()->ComputeVarAttrs(k_.kernel(), k_.componentModel(), name, &p), "ComputeVarAttrs", name);
    auto* item = rec::As<rec::VariableItem>(p);
    VariableInfo v;
    v.name = std::string(name);
    if (item->label) v.label = Text(*item->label);
    if (item->help) v.help = Text(*item->help);
    v.valid = item->validity != 0;
    // Without written handling, the defaults of VariableInfo stand.
    if (item->handlingWritten) {
        v.writable = item->handling[ht::HandlingWrite] != 0;
        v.readable = item->handling[ht::HandlingRead] != 0;
    }
    if (item->type) {
        auto* t = rec::As<rec::VariableType>(item->type.get());
        v.typeCode = t->code.value_or(-1);
        v.size = t->size.value_or(0);
        if (t->displayFormat) v.displayFormat = *t->displayFormat;
        if (t->editFormat) v.editFormat = *t->editFormat;
        for (auto& [code, e] : t->enums) v.enums.emplace_back(code, Text(rec::As<rec::EnumValue>(e.get())->Description()));
        for (auto& [bit, e] : t->bitEnums) {
            auto* b = rec::As<rec::BitEnumValue>(e.get());
            v.bits.emplace_back(bit, b->description ? Text(*b->description) : std::string());
        }
        // Only the range at index 0 is taken.
        if (auto it = t->min.find(0); it != t->min.end()) v.min = it->second.number();
        if (auto it = t->max.find(0); it != t->max.end()) v.max = it->second.number();
    }
    v.preEdit = Methods(item->preEdit);
    v.postEdit = Methods(item->postEdit);
    v.postRead = Methods(item->postRead);
    v.postWrite = Methods(item->postWrite);
    // Must follow the type block: Format uses the enums, bits and display format gathered there.
    v.value = Format(v, k_.Value(name));
    v.unit = UnitOf(v.name, item->constantUnit ? Text(*item->constantUnit) : std::string());
    if (k_.IsUnknown(name)) {
        // Not "(empty)": the component computes with an empty value as 0, and the store keeps what
        // was sent; the text says both that it is unknown and what the host last wrote.
        v.unknown = true;
        v.value = "unknown (sent " + v.value + (v.unit.empty() ? "" : " " + v.unit) + ")";
        // The unit is now inside the value text, as in "unknown (sent 5 mA)"; left set, Tree would
        // print it twice.
        v.unit.clear();
    }
    return v;
}

std::string MenuView::Format(const VariableInfo& v, const com::Variant& value) {
    if (value.empty()) return "(empty)";
    if (value.isText()) return '"' + value.str() + '"';
    if (value.isInteger()) {
        auto n = *value.integer();
        // An enum match wins over bits and the plain number: code 2 with text "Auto" gives "2
        // (Auto)".
        for (const auto& [code, text] : v.enums)
            if (code == n) return std::to_string(code) + (text.empty() ? "" : " (" + text + ")");
        if (!v.bits.empty()) {
            std::string set;
            // Each key is a mask, not a bit position, and all its bits must be set. Zero is
            // skipped because it would match every value. With masks 1 "A" and 4 "B", 5 gives
            // "0x05 (A, B)".
            for (const auto& [bit, text] : v.bits)
                if (bit != 0 && (n & bit) == bit) set += (set.empty() ? "" : ", ") + text;
            char hex[16];
            // The mask keeps a negative value to eight hex digits, so -1 prints as 0xFFFFFFFF and
            // fits the buffer.
            std::snprintf(hex, sizeof hex, "0x%02llX", static_cast<unsigned long long>(n) & 0xFFFFFFFFull);
            return set.empty() ? std::string(hex) : std::string(hex) + " (" + set + ")";
        }
        return std::to_string(n);
    }
    std::string fmt;
    if (FloatFormat(v.displayFormat, fmt)) return Number(value.number().value_or(0), fmt.c_str());
    return Number(value.number().value_or(0));
}

std::string MenuView::UnitOf(const std::string& name, const std::string& constantUnit) {
    // A constant unit takes precedence over a unit variable.
    if (!constantUnit.empty()) return constantUnit;
    auto it = unitOf_.find(name);
    if (it == unitOf_.end()) return {};
    const com::Variant& code = k_.Value(it->second);
    if (code.empty()) return {};
    // Variable calls UnitOf again for the unit variable itself; this ends once a variable has no
    // unit variable of its own.
    VariableInfo unit = Variable(it->second);
    if (code.isInteger())
        for (const auto& [c, text] : unit.enums)
            if (c == *code.integer()) return text;
    // A code without an enum text stays visible, for example "(unit 57)".
    return "(unit " + Format(unit, code) + ")";
}

std::string MenuView::MethodLabel(std::string_view name) {
    auto obj = ht::New<ht::MethodItem>();
    ht::MethodItem* p = obj.get();
    Check(k_.model()->ComputeMethodAttrs(k_.kernel(), k_.componentModel(), name, &p), "ComputeMethodAttrs", name);
    auto* m = rec::As<rec::MethodItem>(p);
    return m->label ? Text(*m->label) : std::string();
}

bool MenuView::MethodValid(std::string_view name) {
    auto fresh = ht::New<ht::MethodItem>();
    ht::MethodItem* q = fresh.get();
    // Starts as true, so a call that succeeds without setting it counts as valid.
    com::VBool valid = com::VTrue;
    Check(k_.model()->ComputeMethodValidity(k_.kernel(), k_.componentModel(), name, &q, &valid), "ComputeMethodValidity", name);
    return valid != 0;
}

}  // namespace host::view
