// The Compute operations of each item kind, callable by name on a fresh host object, so tests,
// benchmarks and fuzzers can walk every operation of every registered item without knowing the
// items themselves.
#pragma once

#include <span>
#include <string_view>

#include "host/kernel/kernel.h"
#include "hostlib/comps/host_comps.h"

namespace testing_support {

struct Operation {
    const char* name;
    int32_t kind;
    // Fills `obj` (an object of the kind's type), or a fresh host object when it is nullptr.
    com::HRESULT (*run)(hc::IDDDataModel* m, hc::IKernel* k, hc::IComponentModel* cm, std::string_view item,
                        com::IUnknown* obj);
};

namespace detail {

// The host makes a fresh object for every request, as a refresh or an upload does.
template <class Obj, com::HRESULT (hc::IDDDataModel::*Op)(hc::IKernel*, hc::IComponentModel*, std::string_view, Obj**)>
com::HRESULT Fill(hc::IDDDataModel* m, hc::IKernel* k, hc::IComponentModel* cm, std::string_view item,
                  com::IUnknown* given) {
    com::ComPtr<Obj> fresh = given ? nullptr : ht::New<Obj>();
    Obj* p = given ? static_cast<Obj*>(given) : fresh.get();
    return (m->*Op)(k, cm, item, &p);
}

template <class Obj,
          com::HRESULT (hc::IDDDataModel::*Op)(hc::IKernel*, hc::IComponentModel*, std::string_view, Obj**, com::VBool*)>
com::HRESULT Validity(hc::IDDDataModel* m, hc::IKernel* k, hc::IComponentModel* cm, std::string_view item,
                      com::IUnknown* given) {
    com::ComPtr<Obj> fresh = given ? nullptr : ht::New<Obj>();
    Obj* p = given ? static_cast<Obj*>(given) : fresh.get();
    com::VBool valid = com::VTrue;
    return (m->*Op)(k, cm, item, &p, &valid);
}

}  // namespace detail

// Every Compute operation that dispatches over names, with the kind whose names it knows.
inline std::span<const Operation> ComputeOperations() {
    using M = hc::IDDDataModel;
    using namespace detail;
    static const Operation ops[] = {
        {"ComputeVarAttrs", ht::KindVariable, &Fill<ht::VariableItem, &M::ComputeVarAttrs>},
        {"ComputeVarType", ht::KindVariable, &Fill<ht::VariableItem, &M::ComputeVarType>},
        {"ComputeVarValidity", ht::KindVariable, &Validity<ht::VariableItem, &M::ComputeVarValidity>},
        {"ComputeCmdAttrs", ht::KindCommand, &Fill<ht::CommandItem, &M::ComputeCmdAttrs>},
        {"ComputeMenuAttrs", ht::KindMenu, &Fill<ht::MenuItem, &M::ComputeMenuAttrs>},
        {"ComputeMethodAttrs", ht::KindMethod, &Fill<ht::MethodItem, &M::ComputeMethodAttrs>},
        {"ComputeMethodValidity", ht::KindMethod, &Validity<ht::MethodItem, &M::ComputeMethodValidity>},
        {"ComputeRefreshSpecifier", ht::KindRefresh, &Fill<ht::RefreshRelation, &M::ComputeRefreshSpecifier>},
        {"ComputeUnitSpecifier", ht::KindUnit, &Fill<ht::UnitRelation, &M::ComputeUnitSpecifier>},
        {"ComputeArrayAttrs", ht::KindArray, &Fill<ht::ItemArray, &M::ComputeArrayAttrs>},
        {"ComputeCollectionAttrs", ht::KindCollection, &Fill<ht::CollectionItem, &M::ComputeCollectionAttrs>},
    };
    return ops;
}

// A new host object of the type the Compute operations of `kind` fill.
inline com::ComPtr<com::IUnknown> NewObjectOf(int32_t kind) {
    switch (kind) {
        case ht::KindVariable: return ht::New<ht::VariableItem>();
        case ht::KindCommand: return ht::New<ht::CommandItem>();
        case ht::KindMenu: return ht::New<ht::MenuItem>();
        case ht::KindMethod: return ht::New<ht::MethodItem>();
        case ht::KindRefresh: return ht::New<ht::RefreshRelation>();
        case ht::KindUnit: return ht::New<ht::UnitRelation>();
        case ht::KindArray: return ht::New<ht::ItemArray>();
        case ht::KindCollection: return ht::New<ht::CollectionItem>();
        default: return nullptr;
    }
}

// The eight Init operations in the order a host calls them: the kernel's own list.
using host::InitOperation;
using host::InitOperations;

// Representative value sets, applied to every registered variable: what a fresh host holds, two
// uniform sets that satisfy the usual "code is 1" / "code is 3" conditions, and a fixed mixture of
// small codes.
struct ValueSet {
    const char* name;
    void (*apply)(host::Kernel& k);
};

inline std::span<const ValueSet> ValueSets() {
    static const ValueSet sets[] = {
        {"empty", [](host::Kernel&) {}},
        {"all_1", [](host::Kernel& k) {
             for (const auto& it : k.items())
                 if (it.kind == ht::KindVariable) k.SetValue(it.name, com::Variant::I4(1));
         }},
        {"all_3", [](host::Kernel& k) {
             for (const auto& it : k.items())
                 if (it.kind == ht::KindVariable) k.SetValue(it.name, com::Variant::I4(3));
         }},
        {"mixed", [](host::Kernel& k) {
             std::uint32_t x = 12345;
             for (const auto& it : k.items()) {
                 if (it.kind != ht::KindVariable) continue;
                 x = x * 1103515245u + 12345u;
                 k.SetValue(it.name, com::Variant::I4(static_cast<int32_t>((x >> 16) % 16)));
             }
         }},
    };
    return sets;
}

}  // namespace testing_support
