/*
 * Turns what the component computes for a registered item into JSON. DumpItem picks the compute
 * operation by the item's kind, runs it on a fresh recording object and lets the field tables
 * decide which keys appear. The kernel's logs of reads and diagnostics are shared between
 * operations, so they are cleared before an operation starts and copied out before the next one
 * clears them. The kind table at the end serves the lookups in both directions.
 */
#include "host/dump/dump.h"

#include "host/dump/fields.h"
#include "hostlib/types/recording.h"

namespace host {

using nlohmann::json;
namespace rec = ht::rec;

// The single key names the type held, so values that print alike stay apart: an I2 of 5 gives
// {"int16": 5}, an I4 of 5 gives {"int32": 5}.
json ToJson(const com::Variant& v) {
    json o = json::object();
    switch (v.type()) {
        case com::VarType::Empty: o["empty"] = nullptr; break;
        case com::VarType::Bool: o["bool"] = v.boolean(); break;
        case com::VarType::I2: o["int16"] = v.i2(); break;
        case com::VarType::I4: o["int32"] = v.i4(); break;
        case com::VarType::UI1: o["uint8"] = v.ui1(); break;
        case com::VarType::R4: o["float"] = v.r4(); break;
        case com::VarType::R8: o["double"] = v.r8(); break;
        case com::VarType::Str: o["string"] = v.str(); break;
    }
    return o;
}

json ToJson(ht::ItemReference* ref) {
    if (!ref) return nullptr;
    return json{{"name", std::string(ref->Name())}, {"kind", ref->Kind()}};
}

json VariableAttrs(ht::VariableItem* obj) { return fields::Object(*rec::As<rec::VariableItem>(obj)); }

namespace {

// Computes one item's attributes on a fresh host object of type I and walks what was written.
template <class I, class Compute>
json Attrs(Kernel& k, Compute compute, const std::string& name, const char* what) {
    // obj keeps the object alive to the end of the function; p exists because the operation takes
    // the address of an interface pointer.
    auto obj = ht::New<I>();
    I* p = obj.get();
    com::Check((k.model()->*compute)(k.kernel(), k.componentModel(), name, &p), what);
    return fields::Object(*rec::As<typename rec::RecordingOf<I>::type>(p));
}

// The validity operation on another fresh object, with the reads it made.
template <class I, class Compute>
void Validity(Kernel& k, Compute compute, const std::string& name, const char* what, json& out) {
    auto obj = ht::New<I>();
    I* p = obj.get();
    com::VBool valid = com::VFalse;
    // Drops the reads of the attribute operation, so validity_reads holds this operation's alone;
    // the caller must have copied the earlier ones by now.
    k.ClearLogs();
    com::Check((k.model()->*compute)(k.kernel(), k.componentModel(), name, &p, &valid), what);
    out["validity"] = valid != 0;
    out["validity_reads"] = k.reads();
}

}  // namespace

json DumpItem(Kernel& k, const RegisteredItem& item) {
    using M = hc::IDDDataModel;
    json out{{"name", item.name}, {"kind", item.kind}};
    const std::string& name = item.name;
    // The attributes arrive as an argument, so their operation has already run when the body
    // copies the logs. Called after Validity, it would put the validity reads under "reads".
    auto finish = [&](json attrs) {
        out["attrs"] = std::move(attrs);
        out["reads"] = k.reads();
        out["diagnostics"] = k.diagnostics();
    };
    k.ClearLogs();
    switch (item.kind) {
        case ht::KindVariable:
            finish(Attrs<ht::VariableItem>(k, &M::ComputeVarAttrs, name, "ComputeVarAttrs"));
            Validity<ht::VariableItem>(k, &M::ComputeVarValidity, name, "ComputeVarValidity", out);
            break;
        case ht::KindCommand: finish(Attrs<ht::CommandItem>(k, &M::ComputeCmdAttrs, name, "ComputeCmdAttrs")); break;
        case ht::KindMenu: finish(Attrs<ht::MenuItem>(k, &M::ComputeMenuAttrs, name, "ComputeMenuAttrs")); break;
        case ht::KindMethod:
            finish(Attrs<ht::MethodItem>(k, &M::ComputeMethodAttrs, name, "ComputeMethodAttrs"));
            Validity<ht::MethodItem>(k, &M::ComputeMethodValidity, name, "ComputeMethodValidity", out);
            break;
        case ht::KindRefresh:
            finish(Attrs<ht::RefreshRelation>(k, &M::ComputeRefreshSpecifier, name, "ComputeRefreshSpecifier"));
            break;
        case ht::KindUnit: finish(Attrs<ht::UnitRelation>(k, &M::ComputeUnitSpecifier, name, "ComputeUnitSpecifier")); break;
        case ht::KindArray: finish(Attrs<ht::ItemArray>(k, &M::ComputeArrayAttrs, name, "ComputeArrayAttrs")); break;
        case ht::KindCollection:
            finish(Attrs<ht::CollectionItem>(k, &M::ComputeCollectionAttrs, name, "ComputeCollectionAttrs"));
            break;
        // No operation runs for another kind; the item still gets empty attrs and its logs, so the
        // output keeps its shape.
        default: finish(json::object()); break;
    }
    return out;
}

namespace {
constexpr std::pair<std::string_view, int32_t> kKinds[] = {
    {"variable", ht::KindVariable}, {"command", ht::KindCommand}, {"menu", ht::KindMenu},
    {"method", ht::KindMethod},     {"refresh", ht::KindRefresh}, {"unit", ht::KindUnit},
    {"array", ht::KindArray},       {"collection", ht::KindCollection},
};
}

std::optional<int32_t> KindFromName(std::string_view name) {
    for (auto [n, k] : kKinds)
        if (n == name) return k;
    return std::nullopt;
}

std::string_view KindName(int32_t kind) {
    for (auto [n, k] : kKinds)
        if (k == kind) return n;
    // KindFromName does not know this word, so it does not map back to a number.
    return "unknown";
}

}  // namespace host
