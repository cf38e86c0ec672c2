/*
 * Drives the data model through kernels built by MakeKernel, passing the kernel and
 * component-model interfaces to its Init and Compute calls and checking the result code, the
 * object handed in and the log of reads. Registering the same items twice in one component model
 * collides, so the test that repeats the Init calls brings a second kernel. A name that matches
 * nothing is a success that changes nothing, while a missing object is E_POINTER. The read log
 * accumulates across calls, so it has to be cleared before a call whose reads are to be judged
 * alone.
 */
#include <gtest/gtest.h>

#include "tests/support/fixture.h"

namespace {

using testing_support::MakeKernel;

class Dispatch : public testing_support::LeakCheck {};

TEST_F(Dispatch, RegistersEveryKindInOrderAndFillsTheLists) {
    auto k = MakeKernel();
    std::map<int32_t, int> counts;
    for (auto& it : k->items()) ++counts[it.kind];
    // Comparing the whole map also catches a kind that is not listed, such as 3 or 7, since it
    // would add an entry.
    EXPECT_EQ(counts, (std::map<int32_t, int>{{0, 239}, {1, 22}, {2, 37}, {4, 32}, {5, 24}, {6, 24}, {8, 19}, {9, 10}}));
    EXPECT_EQ(k->items().front().name, "unique_device_type_code");
    EXPECT_EQ(k->items().back().name, "DTMData");

    ASSERT_EQ(k->commandList()->Count(), 22);
    EXPECT_EQ(k->commandList()->Item(0)->Name(), "read_unique_identifier");
    EXPECT_EQ(k->commandList()->Item(21)->Name(), "write_member_of_variable_array");
    // The 48 relations are the 24 items of kind 5 followed by the 24 of kind 6, so the checks at
    // 23 and 24 pin the border between the two groups.
    ASSERT_EQ(k->relationList()->Count(), 48);
    EXPECT_EQ(k->relationList()->Item(0)->Kind(), 5);
    EXPECT_EQ(k->relationList()->Item(23)->Kind(), 5);
    EXPECT_EQ(k->relationList()->Item(24)->Kind(), 6);
    EXPECT_EQ(k->relationList()->Item(24)->Name(), "units_pulse_value_releation");
}

TEST_F(Dispatch, InitOperationsOtherThanCommandsAndRelationsLeaveTheListsAlone) {
    auto k = MakeKernel();
    auto cmds = ht::New<ht::ReferenceList>();
    auto rels = ht::New<ht::ReferenceList>();
    hc::IDDDataModel* m = k->model();
    // A second kernel's worth of registrations would collide; use a separate one for each call.
    for (auto init : {&hc::IDDDataModel::InitEditDisplays}) {
        EXPECT_EQ((m->*init)(k->componentModel(), cmds.get(), rels.get()), com::S_OK);
    }
    // This kernel wraps the same model but has a component model of its own, so the five calls
    // below do not meet the registrations already in k.
    auto fresh = std::make_unique<host::Kernel>(com::ComPtr<hc::IDDDataModel>(m));
    for (auto init : {&hc::IDDDataModel::InitVariables, &hc::IDDDataModel::InitMenus, &hc::IDDDataModel::InitMethods,
                      &hc::IDDDataModel::InitArrays, &hc::IDDDataModel::InitCollections}) {
        EXPECT_EQ((m->*init)(fresh->componentModel(), cmds.get(), rels.get()), com::S_OK);
    }
    EXPECT_EQ(cmds->Count(), 0);
    EXPECT_EQ(rels->Count(), 0);
}

TEST_F(Dispatch, UnknownNamesLeaveTheObjectAsItCame) {
    auto k = MakeKernel();
    hc::IDDDataModel* m = k->model();
    auto v = ht::New<ht::VariableItem>();
    v->SetValidity(com::VFalse);
    ht::VariableItem* pv = v.get();
    // Set opposite to the object's validity, so the VFalse seen after the first name shows that
    // the call wrote the output and took it from the object.
    com::VBool valid = com::VTrue;
    // Another kind's name, a case variant and an empty name all match nothing.
    for (std::string_view name : {"root_menu", "Volume_flow", "", "volume_flow "}) {
        EXPECT_EQ(m->ComputeVarValidity(k->kernel(), k->componentModel(), name, &pv, &valid), com::S_OK);
        EXPECT_EQ(valid, com::VFalse) << name;
        EXPECT_EQ(pv, v.get());
    }
    auto menu = ht::New<ht::MenuItem>();
    ht::MenuItem* pm = menu.get();
    // "volume_flow" is a variable's name, so a menu lookup must not match it; the label stays
    // unset.
    EXPECT_EQ(m->ComputeMenuAttrs(k->kernel(), k->componentModel(), "volume_flow", &pm), com::S_OK);
    EXPECT_FALSE(ht::rec::As<ht::rec::MenuItem>(pm)->label.has_value());

    auto meth = ht::New<ht::MethodItem>();
    meth->SetValidity(com::VFalse);
    ht::MethodItem* pme = meth.get();
    EXPECT_EQ(m->ComputeMethodValidity(k->kernel(), k->componentModel(), "LOOP_TEST", &pme, &valid), com::S_OK);
    EXPECT_EQ(valid, com::VFalse);

    com::VBool inAbort = com::VFalse;
    EXPECT_EQ(m->ExecuteMethodBody(k->kernel(), k->componentModel(), "no_such_method", 1, &inAbort), com::S_OK);
    EXPECT_TRUE(k->reads().empty());
}

TEST_F(Dispatch, EditDisplaysAndWriteAsOneKnowNoNames) {
    auto k = MakeKernel();
    hc::IDDDataModel* m = k->model();
    auto obj = ht::New<ht::VariableItem>();
    com::IUnknown* p = obj.get();
    for (std::string_view name : {"volume_flow", "root_menu", "anything"}) {
        EXPECT_EQ(m->ComputeEditDisplayAttrs(k->kernel(), k->componentModel(), name, &p), com::S_OK);
        EXPECT_EQ(m->ComputeWriteAsOneSpecifier(k->kernel(), k->componentModel(), name, &p), com::S_OK);
        // The cast brings both sides to the same base pointer type, so the comparison is of the
        // interface that was passed in.
        EXPECT_EQ(p, static_cast<com::IUnknown*>(obj.get()));
    }
    EXPECT_TRUE(k->reads().empty());
}

TEST_F(Dispatch, CompilerAttrsAreANewEmptyCollectionEachTime) {
    auto k = MakeKernel();
    // Both references are held until the comparison. Were the first collection released early, the
    // second could be allocated at the same address and look like the same object.
    com::ComPtr<ht::KeyedCollection> a, b;
    ASSERT_EQ(k->model()->GetCompilerAttrs(a.put()), com::S_OK);
    ASSERT_EQ(k->model()->GetCompilerAttrs(b.put()), com::S_OK);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->Count(), 0);
}

TEST_F(Dispatch, VarTypeFillsExactlyAsVarAttrs) {
    auto k = MakeKernel();
    hc::IDDDataModel* m = k->model();
    for (auto& it : k->items()) {
        if (it.kind != ht::KindVariable) continue;
        auto a = ht::New<ht::VariableItem>();
        auto b = ht::New<ht::VariableItem>();
        ht::VariableItem* pa = a.get();
        ht::VariableItem* pb = b.get();
        k->ClearLogs();
        ASSERT_EQ(m->ComputeVarAttrs(k->kernel(), k->componentModel(), it.name, &pa), com::S_OK);
        // A copy of the log, needed because the next ClearLogs empties the original before
        // ComputeVarType runs.
        auto readsA = k->reads();
        k->ClearLogs();
        ASSERT_EQ(m->ComputeVarType(k->kernel(), k->componentModel(), it.name, &pb), com::S_OK);
        EXPECT_EQ(readsA, k->reads()) << it.name;
        EXPECT_EQ(host::VariableAttrs(pa), host::VariableAttrs(pb)) << it.name;
    }
}

TEST_F(Dispatch, NullObjectIsAnErrorNotACrash) {
    auto k = MakeKernel();
    ht::VariableItem* none = nullptr;
    // Two separate null cases: here the in-out pointer is valid but holds no object, and in the
    // next call the in-out pointer itself is null.
    EXPECT_EQ(k->model()->ComputeVarAttrs(k->kernel(), k->componentModel(), "volume_flow", &none), com::E_POINTER);
    EXPECT_EQ(k->model()->ComputeVarAttrs(k->kernel(), k->componentModel(), "volume_flow", nullptr), com::E_POINTER);
}

}  // namespace
