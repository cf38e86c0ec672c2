#include "host/dump/dump.h"

#include "hostlib/types/recording.h"

namespace host {

using nlohmann::json;
namespace rec = ht::rec;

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

namespace {

template <std::size_t N>
json TrueIndexes(const std::array<com::VBool, N>& flags) {
    json a = json::array();
    for (std::size_t i = 0; i < N; ++i)
        if (flags[i]) a.push_back(i);
    return a;
}

json RefList(ht::ReferenceList* l) {
    json a = json::array();
    for (auto& r : rec::As<rec::ReferenceList>(l)->items) a.push_back(r ? json(std::string(r->Name())) : json(nullptr));
    return a;
}

json RefItems(ht::ItemReferenceList* l) {
    json a = json::array();
    if (!l) return a;
    for (auto& r : rec::As<rec::ItemReferenceList>(l)->items) a.push_back(ToJson(r.get()));
    return a;
}

json TypeJson(rec::VariableItem* v) {
    json t = json::object();
    if (v->typeReplaced) t["replaced"] = true;
    auto* ty = rec::As<rec::VariableType>(v->type.get());
    if (!ty) return t;
    if (ty->code) t["code"] = *ty->code;
    if (ty->size) t["size"] = *ty->size;
    if (ty->numericOption) t["numeric_option"] = *ty->numericOption;
    if (ty->scalingFactor) t["scaling_factor"] = ToJson(*ty->scalingFactor);
    if (ty->displayFormat) t["display_format"] = *ty->displayFormat;
    if (ty->editFormat) t["edit_format"] = *ty->editFormat;
    auto limits = [](const std::map<int32_t, com::Variant>& m) {
        json o = json::object();
        for (auto& [i, val] : m) o[std::to_string(i)] = ToJson(val);
        return o;
    };
    if (!ty->min.empty()) t["min"] = limits(ty->min);
    if (!ty->max.empty()) t["max"] = limits(ty->max);
    if (ty->largestValue) t["largest_value"] = *ty->largestValue;
    if (ty->largestBit) t["largest_bit"] = *ty->largestBit;
    if (!ty->enums.empty()) {
        json a = json::array();
        for (auto& [value, e] : ty->enums) {
            auto* ev = rec::As<rec::EnumValue>(e.get());
            json o{{"value", ev->value.value_or(value)}};
            if (ev->description) o["description"] = *ev->description;
            if (ev->help) o["help"] = *ev->help;
            a.push_back(o);
        }
        t["enums"] = a;
    }
    if (!ty->bitEnums.empty()) {
        json a = json::array();
        for (auto& [value, e] : ty->bitEnums) {
            auto* be = rec::As<rec::BitEnumValue>(e.get());
            json o{{"value", be->value.value_or(value)}};
            if (be->description) o["description"] = *be->description;
            if (be->help) o["help"] = *be->help;
            if (be->action) o["action"] = *be->action ? json(std::string((*be->action)->Name())) : json(nullptr);
            if (be->classes) o["classes"] = *be->classes ? TrueIndexes(rec::As<rec::VariableClassSet>(be->classes->get())->flags) : json(nullptr);
            if (be->statusClasses) {
                auto* sc = rec::As<rec::StatusClassSet>(be->statusClasses->get());
                o["status_classes"] = sc ? TrueIndexes(sc->flags) : json(nullptr);
                if (sc && sc->outputClasses) {
                    json oc = json::array();
                    for (auto& c : rec::As<rec::OutputClassList>(sc->outputClasses.get())->items) {
                        auto* cl = rec::As<rec::OutputClass>(c.get());
                        json x = json::object();
                        if (cl->kind) x["kind"] = *cl->kind;
                        if (cl->flags[0]) x["manual"] = *cl->flags[0] != 0;
                        if (cl->flags[1]) x["bad"] = *cl->flags[1] != 0;
                        oc.push_back(x);
                    }
                    o["output_classes"] = oc;
                }
            }
            a.push_back(o);
        }
        t["bit_enums"] = a;
    }
    return t;
}

}  // namespace

json VariableAttrs(ht::VariableItem* obj) {
    auto* v = rec::As<rec::VariableItem>(obj);
    json a = json::object();
    if (v->validityWritten) a["validity"] = v->validity != 0;
    if (v->classSet->written) a["classes"] = TrueIndexes(v->classSet->flags);
    if (v->handlingWritten) {
        json h = json::array();
        if (v->handling[ht::HandlingRead]) h.push_back("read");
        if (v->handling[ht::HandlingWrite]) h.push_back("write");
        a["handling"] = h;
    }
    if (v->label) a["label"] = *v->label;
    if (v->help) a["help"] = *v->help;
    if (v->constantUnit) a["constant_unit"] = *v->constantUnit;
    if (v->preEdit) a["pre_edit_actions"] = RefList(v->preEdit->get());
    if (v->postEdit) a["post_edit_actions"] = RefList(v->postEdit->get());
    if (v->postRead) a["post_read_actions"] = RefList(v->postRead->get());
    if (v->postWrite) a["post_write_actions"] = RefList(v->postWrite->get());
    json t = TypeJson(v);
    if (!t.empty()) a["type"] = t;
    return a;
}

namespace {

json DataItems(ht::DataItemList* l) {
    json a = json::array();
    if (!l) return a;
    for (auto& d : rec::As<rec::DataItemList>(l)->items) {
        auto* di = rec::As<rec::DataItem>(d.get());
        json o = json::object();
        if (di->kind) o["kind"] = *di->kind;
        if (di->constant) o["constant"] = ToJson(*di->constant);
        o["ref"] = ToJson(di->reference.get());
        if (di->mask) o["mask"] = *di->mask;
        if (di->info) o["info"] = *di->info != 0;
        if (di->index) o["index"] = *di->index != 0;
        a.push_back(o);
    }
    return a;
}

json CommandAttrs(rec::CommandItem* c) {
    json a = json::object();
    if (c->number) a["number"] = *c->number;
    if (c->operation) a["operation"] = *c->operation;
    json ts = json::array();
    for (auto& t : c->transactions->items) {
        auto* tr = rec::As<rec::Transaction>(t.get());
        json o = json::object();
        if (tr->number) o["number"] = *tr->number;
        o["request"] = DataItems(tr->request.get());
        o["reply"] = DataItems(tr->reply.get());
        ts.push_back(o);
    }
    a["transactions"] = ts;
    json rcs = json::array();
    if (c->responseCodes) {
        for (auto& r : rec::As<rec::ResponseCodeList>(c->responseCodes.get())->items) {
            auto* rc = rec::As<rec::ResponseCode>(r.get());
            json o = json::object();
            if (rc->value) o["value"] = *rc->value;
            if (rc->type) o["type"] = *rc->type;
            if (rc->description) o["description"] = *rc->description;
            if (rc->help) o["help"] = *rc->help;
            rcs.push_back(o);
        }
    }
    a["response_codes"] = rcs;
    return a;
}

json MenuAttrs(rec::MenuItem* m) {
    json a = json::object();
    if (m->label) a["label"] = *m->label;
    json es = json::array();
    if (m->entries) {
        for (auto& e : rec::As<rec::MenuEntryList>(m->entries.get())->items) {
            auto* me = rec::As<rec::MenuEntry>(e.get());
            es.push_back(json{{"ref", ToJson(me->reference.get())}, {"qualifiers", TrueIndexes(me->qualifiers)}});
        }
    }
    a["entries"] = es;
    return a;
}

json MethodAttrs(rec::MethodItem* m) {
    json a = json::object();
    if (m->label) a["label"] = *m->label;
    if (m->help) a["help"] = *m->help;
    if (m->classSet->written) a["classes"] = TrueIndexes(m->classSet->flags);
    return a;
}

json ArrayAttrs(rec::ItemArray* arr) {
    json a = json::object();
    if (arr->help) a["help"] = *arr->help;
    json es = json::array();
    if (arr->elements) {
        for (auto& e : rec::As<rec::ElementList>(arr->elements.get())->items) {
            auto* el = rec::As<rec::ArrayElement>(e.get());
            json o = json::object();
            if (el->index) o["index"] = *el->index;
            o["ref"] = ToJson(el->reference.get());
            if (el->description) o["description"] = *el->description;
            if (el->help) o["help"] = *el->help;
            es.push_back(o);
        }
    }
    a["elements"] = es;
    return a;
}

json CollectionAttrs(rec::CollectionItem* c) {
    json a = json::object();
    if (c->label) a["label"] = *c->label;
    json ms = json::array();
    if (c->members) {
        for (auto& m : rec::As<rec::MemberList>(c->members.get())->items) {
            auto* me = rec::As<rec::CollectionMember>(m.get());
            json o = json::object();
            if (me->name) o["name"] = *me->name;
            o["ref"] = ToJson(me->reference.get());
            if (me->description) o["description"] = *me->description;
            if (me->help) o["help"] = *me->help;
            ms.push_back(o);
        }
    }
    a["members"] = ms;
    return a;
}

}  // namespace

json DumpItem(Kernel& k, const RegisteredItem& item) {
    json out{{"name", item.name}, {"kind", item.kind}};
    hc::IDDDataModel* m = k.model();
    hc::IKernel* kern = k.kernel();
    hc::IComponentModel* cm = k.componentModel();
    const std::string& name = item.name;
    auto finish = [&](json attrs) {
        out["attrs"] = std::move(attrs);
        out["reads"] = k.reads();
        out["diagnostics"] = k.diagnostics();
    };
    k.ClearLogs();
    switch (item.kind) {
        case ht::KindVariable: {
            auto obj = ht::New<ht::VariableItem>();
            ht::VariableItem* p = obj.get();
            com::Check(m->ComputeVarAttrs(kern, cm, name, &p), "ComputeVarAttrs");
            finish(VariableAttrs(p));
            auto fresh = ht::New<ht::VariableItem>();
            ht::VariableItem* q = fresh.get();
            com::VBool valid = com::VFalse;
            k.ClearLogs();
            com::Check(m->ComputeVarValidity(kern, cm, name, &q, &valid), "ComputeVarValidity");
            out["validity"] = valid != 0;
            out["validity_reads"] = k.reads();
            break;
        }
        case ht::KindCommand: {
            auto obj = ht::New<ht::CommandItem>();
            ht::CommandItem* p = obj.get();
            com::Check(m->ComputeCmdAttrs(kern, cm, name, &p), "ComputeCmdAttrs");
            finish(CommandAttrs(rec::As<rec::CommandItem>(p)));
            break;
        }
        case ht::KindMenu: {
            auto obj = ht::New<ht::MenuItem>();
            ht::MenuItem* p = obj.get();
            com::Check(m->ComputeMenuAttrs(kern, cm, name, &p), "ComputeMenuAttrs");
            finish(MenuAttrs(rec::As<rec::MenuItem>(p)));
            break;
        }
        case ht::KindMethod: {
            auto obj = ht::New<ht::MethodItem>();
            ht::MethodItem* p = obj.get();
            com::Check(m->ComputeMethodAttrs(kern, cm, name, &p), "ComputeMethodAttrs");
            finish(MethodAttrs(rec::As<rec::MethodItem>(p)));
            auto fresh = ht::New<ht::MethodItem>();
            ht::MethodItem* q = fresh.get();
            com::VBool valid = com::VFalse;
            k.ClearLogs();
            com::Check(m->ComputeMethodValidity(kern, cm, name, &q, &valid), "ComputeMethodValidity");
            out["validity"] = valid != 0;
            out["validity_reads"] = k.reads();
            break;
        }
        case ht::KindRefresh: {
            auto obj = ht::New<ht::RefreshRelation>();
            ht::RefreshRelation* p = obj.get();
            com::Check(m->ComputeRefreshSpecifier(kern, cm, name, &p), "ComputeRefreshSpecifier");
            auto* r = rec::As<rec::RefreshRelation>(p);
            finish(json{{"watch", RefItems(r->watch.get())}, {"update", RefItems(r->update.get())}});
            break;
        }
        case ht::KindUnit: {
            auto obj = ht::New<ht::UnitRelation>();
            ht::UnitRelation* p = obj.get();
            com::Check(m->ComputeUnitSpecifier(kern, cm, name, &p), "ComputeUnitSpecifier");
            auto* r = rec::As<rec::UnitRelation>(p);
            json a{{"dependents", RefItems(r->dependents.get())}};
            a["unit_variable"] = r->unitVariable ? ToJson(r->unitVariable->get()) : json(nullptr);
            finish(a);
            break;
        }
        case ht::KindArray: {
            auto obj = ht::New<ht::ItemArray>();
            ht::ItemArray* p = obj.get();
            com::Check(m->ComputeArrayAttrs(kern, cm, name, &p), "ComputeArrayAttrs");
            finish(ArrayAttrs(rec::As<rec::ItemArray>(p)));
            break;
        }
        case ht::KindCollection: {
            auto obj = ht::New<ht::CollectionItem>();
            ht::CollectionItem* p = obj.get();
            com::Check(m->ComputeCollectionAttrs(kern, cm, name, &p), "ComputeCollectionAttrs");
            finish(CollectionAttrs(rec::As<rec::CollectionItem>(p)));
            break;
        }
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
    return "unknown";
}

}  // namespace host
