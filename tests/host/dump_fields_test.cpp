// The dump's field walk on hand-filled recording objects: what "never set", "set to nothing" and
// "set to empty" each become, which the golden corpus only shows where the component happens to
// produce them.
#include <gtest/gtest.h>

#include "host/dump/dump.h"
#include "host/dump/fields.h"

namespace {

using com::VFalse;
using com::VTrue;
using nlohmann::json;
namespace rec = ht::rec;

// Callers often pass .get() of the returned temporary, which is gone after the statement, so
// whatever receives it has to hold its own reference for the later walk.
ht::ComPtr<ht::ItemReference> Ref(std::string_view name, int32_t kind) {
    auto r = ht::New<ht::ItemReference>();
    r->Set(name, kind);
    return r;
}

// Walks an object the recording factory made.
template <class I>
json Walk(const ht::ComPtr<I>& p) {
    // RecordingOf names the recording class behind interface I. The walk needs that concrete
    // object, because it reads what was recorded on it.
    return host::fields::Object(*rec::As<typename rec::RecordingOf<I>::type>(p.get()));
}

TEST(DumpFields, VariableTellsNeverSetFromSetToEmpty) {
    auto fresh = ht::New<ht::VariableItem>();
    // Nothing was set, so no key appears, not even type.
    EXPECT_EQ(host::VariableAttrs(fresh.get()), json::object());

    auto v = ht::New<ht::VariableItem>();
    // An empty label is still a set one and shows as "", where the fresh item has no label key.
    v->SetLabel("");
    v->SetValidity(VFalse);
    // Only write is switched off, and the dump still lists read, which was never touched: handling
    // starts from what is allowed and a false takes away.
    v->SetHandling(ht::HandlingWrite, VFalse);
    v->ClassSet()->SetClass(3, VTrue);
    auto actions = ht::New<ht::ReferenceList>();
    actions->Add(Ref("m1", ht::KindMethod).get(), 0, 0);
    // A null entry keeps its place in the list and shows as null, so the positions of its
    // neighbours don't shift.
    actions->Add(nullptr, 0, 0);
    v->SetPostEditActions(actions.get());
    v->SetPostReadActions(ht::New<ht::ReferenceList>().get());
    v->Type()->SetSize(-1);  // an int16 stays a number; a VBool below becomes true
    v->Type()->SetDisplayFormat("");
    // The index 1 becomes the text key "1", as JSON keys are strings, and the value carries its
    // type: {"int32": -5}.
    v->Type()->SetMinValue(1, com::Variant::I4(-5));
    EXPECT_EQ(host::VariableAttrs(v.get()), json::parse(R"({
        "label": "", "validity": false, "handling": ["read"], "classes": [3],
        "post_edit_actions": ["m1", null], "post_read_actions": [],
        "type": {"size": -1, "display_format": "", "min": {"1": {"int32": -5}}}})"));

    auto replaced = ht::New<ht::VariableItem>();
    // Setting the type to nothing is a write too. It shows as replaced, so it can't be mistaken
    // for the fresh item, which shows no type.
    replaced->SetType(nullptr);
    EXPECT_EQ(host::VariableAttrs(replaced.get()), json::parse(R"({"type": {"replaced": true}})"));
}

TEST(DumpFields, EnumEntriesFallBackToTheirKeyAndShowStatusBesideOutputClasses) {
    auto t = ht::New<ht::VariableType>();
    // This entry has no value of its own, so the key it is added under, 5, is shown. The next sets
    // 7 under key 6, and its own value wins.
    auto plain = ht::New<ht::EnumValue>();
    plain->SetDescription("d");
    t->AddEnumValue(5, plain.get());
    auto own = ht::New<ht::EnumValue>();
    own->SetValue(7);
    t->AddEnumValue(6, own.get());

    auto nothing = ht::New<ht::BitEnumValue>();  // every optional object set to nothing
    // Setting null shows the key with null, unlike the last entry below, where action and classes
    // were never set and have no key.
    nothing->SetActions(nullptr);
    nothing->SetClasses(nullptr);
    nothing->SetStatusClasses(nullptr);
    t->AddBitEnumValue(1, nothing.get());

    auto full = ht::New<ht::BitEnumValue>();
    full->SetActions(Ref("act", ht::KindMethod).get());
    full->SetClasses(ht::New<ht::VariableClassSet>().get());  // given but never written to
    auto status = ht::New<ht::StatusClassSet>();
    status->Set(2, VTrue);
    auto outs = ht::New<ht::OutputClassList>();
    auto oc = ht::New<ht::OutputClass>();
    oc->SetKind(1);
    // Position 0 set to true comes out as "manual": true beside the kind.
    oc->Set(0, VTrue);
    outs->Add(oc.get());
    // An output class with nothing set still takes its place in the list, as {}.
    outs->Add(ht::New<ht::OutputClass>().get());
    status->SetOutputClasses(outs.get());
    full->SetStatusClasses(status.get());
    t->AddBitEnumValue(2, full.get());

    auto bare = ht::New<ht::BitEnumValue>();
    bare->SetStatusClasses(ht::New<ht::StatusClassSet>().get());  // no output classes: none shown
    t->AddBitEnumValue(4, bare.get());

    EXPECT_EQ(Walk(t), json::parse(R"({
        "enums": [{"value": 5, "description": "d"}, {"value": 7}],
        "bit_enums": [
            {"value": 1, "action": null, "classes": null, "status_classes": null},
            {"value": 2, "action": "act", "classes": [], "status_classes": [2],
             "output_classes": [{"kind": 1, "manual": true}, {}]},
            {"value": 4, "status_classes": []}]})"));
}

TEST(DumpFields, ListsAndReferencesAreAlwaysShown) {
    // Each object is new and empty. Lists show as [] and references as null, while a method,
    // having neither, gives {}.
    const std::pair<json, json> cases[] = {
        {Walk(ht::New<ht::CommandItem>()), json::parse(R"({"transactions": [], "response_codes": []})")},
        {Walk(ht::New<ht::MenuItem>()), json::parse(R"({"entries": []})")},
        {Walk(ht::New<ht::MenuEntry>()), json::parse(R"({"ref": null, "qualifiers": []})")},
        {Walk(ht::New<ht::UnitRelation>()), json::parse(R"({"dependents": [], "unit_variable": null})")},
        {Walk(ht::New<ht::RefreshRelation>()), json::parse(R"({"watch": [], "update": []})")},
        {Walk(ht::New<ht::MethodItem>()), json::object()},
    };
    for (auto& [got, want] : cases) EXPECT_EQ(got, want);

    auto c = ht::New<ht::CommandItem>();
    auto tr = ht::New<ht::Transaction>();
    auto d = ht::New<ht::DataItem>();
    d->SetInfo(VTrue);
    // A flag set to false is written as false and not left out. The mask 0x80 comes out in
    // decimal, 128.
    d->SetIndex(VFalse);
    d->SetMask(0x80);
    // As a data item's ref, a reference shows name and kind, where the action lists above show the
    // bare name.
    d->SetReference(Ref("pv", ht::KindVariable).get());
    // Request() hands out the transaction's own list, so adding to it changes the transaction. The
    // reply list is never touched and shows as [].
    tr->Request()->Add(d.get(), 0, 0);
    c->Transactions()->Add(tr.get());
    EXPECT_EQ(Walk(c), json::parse(R"({"transactions": [{"request": [
        {"info": true, "index": false, "mask": 128, "ref": {"name": "pv", "kind": 0}}], "reply": []}],
        "response_codes": []})"));

    auto u = ht::New<ht::UnitRelation>();
    u->SetUnitVariable(Ref("unit", ht::KindVariable).get());
    // The kind is written as its number, and 0 here is a variable.
    u->DependentList()->Add(Ref("pv", ht::KindVariable).get());
    EXPECT_EQ(Walk(u), json::parse(R"({"dependents": [{"name": "pv", "kind": 0}],
        "unit_variable": {"name": "unit", "kind": 0}})"));
}

}  // namespace
