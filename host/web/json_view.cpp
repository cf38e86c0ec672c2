/*
 * Builds the JSON the page works with from two sources: the view gives the attributes the
 * description computes (labels, help, units, enumerations) and the kernel gives the raw value it
 * holds. PageValue joins the two into the text a user reads, and the builders for menus,
 * variables, identity and print rows go through it so that a value looks alike in each. A value
 * never read, a value the host cannot vouch for and a real reading are kept apart throughout.
 * Nothing is kept between calls, so each answer reflects the moment it is asked for.
 */
#include "host/web/json_view.h"

#include <cstdio>
#include <cstdlib>
#include <set>

#include "host/web/status_view.h"
#include "hostlib/types/recording.h"

namespace host::web {

namespace rec = ht::rec;
using Json = nlohmann::json;

namespace {

// The data model's status class indexes (those the component gives; others by number).
std::string StatusClassName(int i) {
    // An index without a name here still reaches the page: 3 becomes "class 3".
    switch (i) {
        case 0: return "hardware";
        case 1: return "software";
        case 2: return "process";
        case 5: return "misc";
        case 6: return "event";
        case 7: return "state";
        case 9: return "correctable";
        case 10: return "uncorrectable";
        case 12: return "detail";
        case 13: return "more";
        case 15: return "ignore-in-temporary-master";
        default: return "class " + std::to_string(i);
    }
}

// The value untouched by formats or enumerations. Integers are tested before the general number so
// that they leave as JSON integers; a variant that fits none of the forms becomes null, like an
// empty one.
Json Raw(const com::Variant& v) {
    if (v.empty()) return nullptr;
    if (v.isText()) return v.str();
    if (v.isInteger()) return *v.integer();
    if (auto d = v.number()) return *d;
    return nullptr;
}

Json Optional(const std::optional<double>& d) { return d ? Json(*d) : Json(nullptr); }

// A printf conversion of a display format ("8.2f", "%.4f", "7u"): its precision and letter, width
// dropped (the page aligns); nullopt when it is none.
std::optional<std::pair<int, char>> Conversion(std::string_view f) {
    // "%8.2f" loses its percent sign, gives the letter f and the precision 2, and has its width 8
    // checked and then dropped. "7u" has no dot and keeps the precision -1, which means none was
    // stated.
    if (!f.empty() && f.front() == '%') f.remove_prefix(1);
    // At most eight characters also bounds the precision to six digits, so the sum below cannot
    // overflow an int.
    if (f.empty() || f.size() > 8) return std::nullopt;
    const char c = f.back();
    f.remove_suffix(1);
    int precision = -1;
    if (auto dot = f.find('.'); dot != std::string_view::npos) {
        // A dot with no digits after it means precision 0, as in printf.
        precision = 0;
        for (char d : f.substr(dot + 1)) {
            if (d < '0' || d > '9') return std::nullopt;
            precision = precision * 10 + (d - '0');
        }
        f = f.substr(0, dot);
    }
    // What is left must be a plain width. A sign flag or a length modifier, as in "-8.2f" or "ld",
    // makes the whole format unusable, and Number then falls back to %g.
    for (char d : f)
        if (d < '0' || d > '9') return std::nullopt;
    if (std::string_view("fFeEgGduix").find(c) == std::string_view::npos || precision > 15) return std::nullopt;
    return std::pair{precision, c};
}

// Only the floating letters are used, because the argument is a double: handing it to d, u or x
// would be undefined behaviour. Those formats, and ones Conversion refuses, are shown with %g.
std::string Number(double d, const std::string& displayFormat) {
    char buf[64];
    auto conv = Conversion(displayFormat);
    if (conv && std::string_view("fFeEgG").find(conv->second) != std::string_view::npos) {
        // The format is assembled from a letter Conversion has checked, never from the
        // description's own string, so it takes exactly one int and one double. A missing
        // precision becomes 6, the default of printf.
        const char fmt[] = {'%', '.', '*', conv->second, 0};
        std::snprintf(buf, sizeof buf, fmt, conv->first < 0 ? 6 : conv->first, d);
    } else {
        std::snprintf(buf, sizeof buf, "%g", d);
    }
    return buf;
}

// The view has no direct test for a menu, so the menu is computed and any exception counts as
// absence. The labels of its submenus are not needed and are left out.
bool MenuExists(view::MenuView& view, const std::string& name) {
    try {
        view.Menu(name, false);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

const char* KindText(view::EntryInfo::Kind kind) {
    switch (kind) {
        case view::EntryInfo::Kind::Menu: return "menu";
        case view::EntryInfo::Kind::Variable: return "variable";
        case view::EntryInfo::Kind::Method: return "method";
        // Covers both Other and Missing.
        default: return "other";
    }
}

// Codes 2 and 3 read alike here; VariableInfoJson tells them apart with its "unsigned" field.
std::string TypeText(const view::VariableInfo& v) {
    switch (v.typeCode) {
        case 0:
        case 1: return "float";
        case 2:
        case 3: return "integer";
        case 4: return "enum";
        case 5: return "bitenum";
        case 7:
        case 8: return "text";
        case 11: return "date";
        default: return "type " + std::to_string(v.typeCode);
    }
}

// The order of the tests matters: the unknown mark wins over whatever the kernel holds, and an
// empty value must leave before anything is formatted, or it would look like a real 0.
std::string PageValue(const view::VariableInfo& v, const com::Variant& raw) {
    if (v.unknown) return v.value;  // "unknown (sent ...)": what the host last sent, not a reading
    if (raw.empty()) return {};
    if (raw.isText()) return raw.str();
    if (raw.isInteger()) {
        const auto n = *raw.integer();
        // Comes before the enumeration and number cases, which would show it in decimal. The mask
        // keeps the low 24 bits, so 74565 (hex 12345) gives "012345".
        if (v.name == "device_id") {
            // Six hex digits, as the connection, the store and the command line write it.
            char id[16];
            std::snprintf(id, sizeof id, "%06llX", static_cast<unsigned long long>(n) & 0xFFFFFFull);
            return id;
        }
        // Tried for integers of whatever type code. A code without a text shows its number, and a
        // value not in the list falls through to the cases below.
        for (const auto& [code, text] : v.enums)
            if (code == n) return text.empty() ? std::to_string(n) : text;
        // With bits 1, 2 and 4 described, the value 5 lists the texts of 1 and 4. A bit of 0 is
        // skipped because the mask test would hold for each value. A dash tells "no bit set" from
        // the empty string of a value not held.
        if (v.typeCode == 5) {
            std::string set;
            for (const auto& [bit, text] : v.bits)
                if (bit != 0 && (n & bit) == bit) set += (set.empty() ? "" : ", ") + (text.empty() ? std::to_string(bit) : text);
            return set.empty() ? "\u2013" : set;
        }
        // An integer held for a float variable goes on to Number, so 3 with the format "8.2f" is
        // shown as "3.00".
        if (!v.isFloat()) return std::to_string(n);
    }
    return Number(raw.number().value_or(0), v.displayFormat);
}

Json MenuJson(Kernel& k, view::MenuView& view, const std::string& menu, const Ages& ages) {
    view::MenuInfo m = view.Menu(menu, true, true);
    Json entries = Json::array();
    for (const auto& e : m.entries) {
        // Costs one more menu computation per submenu entry.
        if (e.kind == view::EntryInfo::Kind::Menu && !MenuExists(view, e.name)) continue;
        // The object starts with the full set of keys, so the page can rely on them; submenus and
        // methods keep these defaults.
        Json j = {{"kind", KindText(e.kind)}, {"name", e.name},   {"label", e.label},       {"help", ""},
                  {"value", nullptr},         {"unit", e.unit},   {"readOnly", e.readOnly}, {"invalid", e.invalid},
                  {"notRead", false},         {"age", nullptr},   {"stale", false}};
        if (e.kind == view::EntryInfo::Kind::Variable) {
            view::VariableInfo v = view.Variable(e.name);
            const com::Variant& raw = k.Value(e.name);
            j["help"] = v.help;
            j["value"] = PageValue(v, raw);
            j["unit"] = v.unit;
            // An unknown value is not "notRead" even if the kernel's value is empty, since its
            // text has something to say.
            j["notRead"] = raw.empty() && !v.unknown;
            const auto age = ages.age(e.name);
            j["age"] = Optional(age);
            // A value the host keeps itself (never read, the header's summary) is not stale.
            j["stale"] = age.has_value() && ages.stale(e.name);
        }
        entries.push_back(std::move(j));
    }
    return {{"name", menu}, {"label", m.label}, {"entries", entries}};
}

// "stale" is passed on as Ages gives it, without MenuJson's condition that the value has an age.
Json VariableInfoJson(const view::VariableInfo& v, const com::Variant& raw, const Ages& ages) {
    Json enums = Json::array(), bits = Json::array();
    for (const auto& [code, text] : v.enums) enums.push_back({{"code", code}, {"text", text}});
    // A value that is no integer counts as 0 here, which leaves each bit unset.
    const auto n = raw.isInteger() ? *raw.integer() : 0;
    // A mask of several bits is set only when all of them are: mask 3 is not set in the value 1.
    for (const auto& [bit, text] : v.bits) bits.push_back({{"bit", bit}, {"text", text}, {"set", bit != 0 && (n & bit) == bit}});
    // "value" is the view's own text and "shown" is PageValue's. "raw" is null for an unknown
    // value, so a client cannot take what the host last sent for a reading.
    return {{"name", v.name},
            {"label", v.label},
            {"help", v.help},
            {"value", v.value},
            {"shown", PageValue(v, raw)},
            {"notRead", raw.empty() && !v.unknown},
            {"raw", v.unknown ? Json(nullptr) : Raw(raw)},
            {"unit", v.unit},
            {"type", TypeText(v)},
            {"unsigned", v.typeCode == 3},
            {"size", v.size},
            {"displayFormat", v.displayFormat},
            {"editFormat", v.editFormat},
            {"enums", enums},
            {"bits", bits},
            {"min", Optional(v.min)},
            {"max", Optional(v.max)},
            {"readOnly", !v.writable},
            {"valid", v.valid},
            {"unknown", v.unknown},
            {"preEdit", v.preEdit},
            {"postEdit", v.postEdit},
            {"age", Optional(ages.age(v.name))},
            {"stale", ages.stale(v.name)}};
}

// Asks the component for the full variable record, because the classes of a bit are not part of
// VariableInfo. The obj handle must stay in scope while the record is read through plain pointers.
Json StatusJson(Kernel& k, view::MenuView& view, const std::string& variable) {
    auto obj = ht::New<ht::VariableItem>();
    ht::VariableItem* p = obj.get();
    com::Check(k.model()->ComputeVarAttrs(k.kernel(), k.componentModel(), variable, &p), "ComputeVarAttrs");
    auto* item = rec::As<rec::VariableItem>(p);
    const com::Variant& value = k.Value(variable);
    const auto n = value.isInteger() ? *value.integer() : 0;
    Json bits = Json::array();
    // Without a type record the answer still carries name, label and value, with an empty list of
    // bits.
    if (item->type) {
        for (auto& [bit, e] : rec::As<rec::VariableType>(item->type.get())->bitEnums) {
            auto* b = rec::As<rec::BitEnumValue>(e.get());
            const StatusBit sb = Classify(bit, e.get());
            Json classes = Json::array();
            for (int c : sb.classes) classes.push_back(StatusClassName(c));
            // "class" repeats the first of "classes", or is empty when the bit has none. The
            // severity depends on the variable as well as on the bit.
            bits.push_back({{"bit", bit},
                            {"text", b->description ? view.Text(*b->description) : std::string()},
                            {"set", bit != 0 && (n & bit) == bit},
                            {"class", classes.empty() ? Json("") : classes.front()},
                            {"classes", classes},
                            {"severity", Severity(variable, sb)}});
        }
    }
    return {{"name", variable}, {"label", item->label ? view.Text(*item->label) : std::string()}, {"value", Raw(value)}, {"bits", bits}};
}

Json IdentityJson(Kernel& k, view::MenuView& view) {
    // Null stands for a variable the description lacks, a value never read and one the host cannot
    // vouch for, so the identity shows readings only.
    auto shown = [&](const char* name) -> Json {
        if (!k.IsVariable(name)) return nullptr;
        const com::Variant& raw = k.Value(name);
        if (raw.empty() || k.IsUnknown(name)) return nullptr;
        return PageValue(view.Variable(name), raw);
    };
    Json revisions = Json::array();
    // A revision the description has is listed even when its value is null; one it lacks gives no
    // row.
    for (const char* r : {"universal_revision", "transmitter_revision", "software_revision", "hardware_revision"})
        if (k.IsVariable(r)) revisions.push_back({{"name", r}, {"label", view.Variable(r).label}, {"value", shown(r)}});
    Json out = {{"tag", shown("tag")}, {"maker", shown("manufacturer_id")}, {"model", shown("device_type")}, {"deviceId", shown("device_id")},
                {"revisions", revisions}};
    // The "labels" object comes into being with the first of these variables found, so it is
    // missing when the description has none of them.
    for (const char* n : {"manufacturer_id", "device_type", "device_id", "tag"})
        if (k.IsVariable(n)) out["labels"][n] = view.Variable(n).label;
    return out;
}

Json PrintRowJson(Kernel& k, view::MenuView& view, const view::EntryInfo& e, int depth) {
    Json row = {{"depth", depth}, {"kind", KindText(e.kind)}, {"label", e.label}, {"name", e.name}, {"value", e.value},
                {"shown", nullptr},   {"unit", e.unit},             {"invalid", e.invalid}, {"notRead", false}};
    if (e.kind == view::EntryInfo::Kind::Variable) {
        view::VariableInfo v = view.Variable(e.name);
        const com::Variant& raw = k.Value(e.name);
        row["shown"] = PageValue(v, raw);
        // The variable's own unit replaces the entry's, which is filled only when the entry shows
        // its value.
        row["unit"] = v.unit;
        row["notRead"] = raw.empty() && !v.unknown;
    }
    return row;
}

std::string UserName() {
    // The first variable that is set and not empty wins; with none the name is empty.
    for (const char* var : {"USER", "LOGNAME", "USERNAME"})
        if (const char* u = std::getenv(var); u && *u) return u;
    return {};
}

// Works in two passes: the first gathers the method names found in menus, the second walks the
// items again to keep registration order, which the sorted set has lost.
Json UserMethodsJson(Kernel& k, view::MenuView& view) {
    std::set<std::string> offered;
    for (const auto& it : k.items()) {
        if (it.kind != ht::KindMenu) continue;
        // A menu that cannot be computed is passed over, so that it does not cost the user the
        // whole list.
        try {
            for (const auto& e : view.Menu(it.name, false).entries)
                if (e.kind == view::EntryInfo::Kind::Method) offered.insert(e.name);
        } catch (const std::exception&) {
        }
    }
    Json out = Json::array();
    for (const auto& it : k.items()) {
        if (it.kind != ht::KindMethod) continue;
        if (!offered.count(it.name)) {
            // Not in a menu: offered still when the description explains it to the user (a help
            // text), as it does its service methods; its helpers (option flags, "x") have none.
            auto obj = ht::New<ht::MethodItem>();
            ht::MethodItem* p = obj.get();
            // A method whose attributes cannot be computed is left out rather than failing the
            // request.
            if (com::Failed(k.model()->ComputeMethodAttrs(k.kernel(), k.componentModel(), it.name, &p))) continue;
            auto* m = rec::As<rec::MethodItem>(p);
            if (!m->help || m->help->empty()) continue;
        }
        out.push_back({{"name", it.name}, {"label", view.MethodLabel(it.name)}});
    }
    return out;
}

}  // namespace host::web
