#include "host/web/json_view.h"

#include "hostlib/types/recording.h"

namespace host::web {

namespace rec = ht::rec;
using Json = nlohmann::json;

namespace {

// The data model's status class indexes (those the component gives; others by number).
std::string StatusClassName(int i) {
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

Json Raw(const com::Variant& v) {
    if (v.empty()) return nullptr;
    if (v.isText()) return v.str();
    if (v.isInteger()) return *v.integer();
    if (auto d = v.number()) return *d;
    return nullptr;
}

Json Optional(const std::optional<double>& d) { return d ? Json(*d) : Json(nullptr); }

}  // namespace

const char* KindText(view::EntryInfo::Kind kind) {
    switch (kind) {
        case view::EntryInfo::Kind::Menu: return "menu";
        case view::EntryInfo::Kind::Variable: return "variable";
        case view::EntryInfo::Kind::Method: return "method";
        default: return "other";
    }
}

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

Json MenuJson(view::MenuView& view, const std::string& menu, const Ages& ages) {
    view::MenuInfo m = view.Menu(menu, true, true);
    Json entries = Json::array();
    for (const auto& e : m.entries) {
        Json j = {{"kind", KindText(e.kind)}, {"name", e.name},         {"label", e.label},     {"help", ""},
                  {"value", nullptr},         {"unit", e.unit},         {"readOnly", e.readOnly}, {"invalid", e.invalid},
                  {"age", nullptr},           {"stale", false}};
        if (e.kind == view::EntryInfo::Kind::Variable) {
            j["help"] = view.Variable(e.name).help;
            j["value"] = e.value;
            j["age"] = Optional(ages.age(e.name));
            j["stale"] = ages.stale(e.name);
        }
        entries.push_back(std::move(j));
    }
    return {{"name", menu}, {"label", m.label}, {"entries", entries}};
}

Json VariableInfoJson(const view::VariableInfo& v, const com::Variant& raw, const Ages& ages) {
    Json enums = Json::array(), bits = Json::array();
    for (const auto& [code, text] : v.enums) enums.push_back({{"code", code}, {"text", text}});
    const auto n = raw.isInteger() ? *raw.integer() : 0;
    for (const auto& [bit, text] : v.bits) bits.push_back({{"bit", bit}, {"text", text}, {"set", bit != 0 && (n & bit) == bit}});
    return {{"name", v.name},
            {"label", v.label},
            {"help", v.help},
            {"value", v.value},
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

Json StatusJson(Kernel& k, view::MenuView& view, const std::string& variable) {
    auto obj = ht::New<ht::VariableItem>();
    ht::VariableItem* p = obj.get();
    com::Check(k.model()->ComputeVarAttrs(k.kernel(), k.componentModel(), variable, &p), "ComputeVarAttrs");
    auto* item = rec::As<rec::VariableItem>(p);
    const com::Variant& value = k.Value(variable);
    const auto n = value.isInteger() ? *value.integer() : 0;
    Json bits = Json::array();
    if (item->type) {
        for (auto& [bit, e] : rec::As<rec::VariableType>(item->type.get())->bitEnums) {
            auto* b = rec::As<rec::BitEnumValue>(e.get());
            Json classes = Json::array();
            if (b->statusClasses && *b->statusClasses) {
                auto* set = rec::As<rec::StatusClassSet>(b->statusClasses->get());
                for (std::size_t i = 0; i < set->flags.size(); ++i)
                    if (set->flags[i]) classes.push_back(StatusClassName(static_cast<int>(i)));
            }
            bits.push_back({{"bit", bit},
                            {"text", b->description ? view.Text(*b->description) : std::string()},
                            {"set", bit != 0 && (n & bit) == bit},
                            {"class", classes.empty() ? Json("") : classes.front()},
                            {"classes", classes}});
        }
    }
    return {{"name", variable}, {"label", item->label ? view.Text(*item->label) : std::string()}, {"value", Raw(value)}, {"bits", bits}};
}

}  // namespace host::web
