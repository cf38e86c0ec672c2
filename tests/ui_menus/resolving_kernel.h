// A kernel double: array elements and collection members listed here resolve as the test says,
// everything else goes to the reference kernel (so values, reads and diagnostics stay real).
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "host/kernel/kernel.h"

namespace testing_support {

// Sits between the model and a host::Kernel. Tests declare answers with Element, Member and
// HideCollection, then pass the object as the kernel services. A later declaration for the same
// key replaces the earlier one. Only a reference and a pointer to the real kernel are held, so
// that one must outlive the double.
class ResolvingKernel final : public hc::IKernel {
public:
    struct Target {
        std::string name;
        int32_t kind;
    };

    explicit ResolvingKernel(host::Kernel& k) : k_(k), real_(k.kernel()) {}

    // nullopt: the lookup yields nothing.
    void Element(const std::string& array, int64_t index, std::optional<Target> t) { elements_[{array, index}] = t; }
    // A stored nullopt differs from no entry: it answers with nothing, while an undeclared member
    // is passed on to the real kernel.
    void Member(const std::string& collection, const std::string& member, std::optional<Target> t) {
        members_[{collection, member}] = t;
    }
    void HideCollection(const std::string& name) { hidden_.insert(name); }

    // The lookups the menus make, answered as this device's arrays and collections define them.
    void ResolveAsDescribed() {
        // The two tables run in step. Position 8 pairs index 11 with testpoint_stream, so
        // dynamic_variables[11] gives that collection and its DIGITAL_VALUE gives test_point.
        const std::pair<int, const char*> streams[] = {{1, "mass_flow"},    {2, "volume_flow"}, {3, "std_volume_flow"},
                                                      {4, "target_flow"},  {5, "carrier_flow"}, {6, "density"},
                                                      {7, "calc_density"}, {8, "temperature"},  {11, "test_point"}};
        const char* collections[] = {"mass_flow_stream",    "volume_flow_stream", "std_volume_flow_stream",
                                     "target_flow_stream",  "carrier_flow_stream", "density_stream",
                                     "calc_density_stream", "temperature_stream", "testpoint_stream"};
        for (std::size_t i = 0; i < std::size(streams); ++i) {
            Element("dynamic_variables", streams[i].first, Target{collections[i], ht::KindCollection});
            Member(collections[i], "DIGITAL_VALUE", Target{streams[i].second, ht::KindVariable});
        }
        // Index 2 is not declared, so a lookup of it reaches the real kernel.
        for (auto [index, var] : {std::pair{0, "empty_field"}, {1, "actual_frequency"}, {3, "actual_current_2"},
                                  {8, "actual_frequency"}})
            Element("second_output", index, Target{var, ht::KindVariable});
        Member("DTMData", "TAG", Target{"tag", ht::KindVariable});
        Member("DTMData", "ADDRESSNr", Target{"polling_address", ht::KindVariable});
    }

    com::HRESULT QueryInterface(const com::IID&, void** out) override {
        *out = nullptr;
        return com::E_NOINTERFACE;
    }
    // The count never changes, so no holder can delete the object; it has to outlive whoever keeps
    // a pointer to it.
    com::ULONG AddRef() override { return 1; }  // lives on the test's stack
    com::ULONG Release() override { return 1; }

    com::HRESULT GetVariable(ht::ItemReference* ref, ht::VariableItem** out) override {
        return real_->GetVariable(ref, out);
    }
    com::HRESULT GetArray(ht::ItemReference* ref, ht::ItemArray** out) override { return real_->GetArray(ref, out); }
    com::HRESULT GetCollection(ht::ItemReference* ref, ht::CollectionItem** out) override {
        // A hidden collection is answered with success and a null pointer, not with an error code.
        if (hidden_.count(std::string(ref->Name()))) {
            *out = nullptr;
            return com::S_OK;
        }
        return real_->GetCollection(ref, out);
    }
    com::HRESULT ResolveElement(ht::ItemArray* array, const com::Variant& index, hc::ItemEntry** out) override {
        // The key is the array's registered name and the index. An index that is no integer
        // becomes -1, which matches no index declared by ResolveAsDescribed and goes on to the
        // real kernel.
        auto it = elements_.find({std::string(array->Entry()->Reference()->Name()), index.integer().value_or(-1)});
        if (it == elements_.end()) return real_->ResolveElement(array, index, out);
        return Give(it->second, out);
    }
    com::HRESULT ResolveMember(ht::CollectionItem* collection, const com::Variant& name, hc::ItemEntry** out) override {
        auto it = members_.find({std::string(collection->Entry()->Reference()->Name()), name.str()});
        if (it == members_.end()) return real_->ResolveMember(collection, name, out);
        return Give(it->second, out);
    }
    com::HRESULT GetMethod(ht::ItemReference* ref, ht::MethodItem** out) override { return real_->GetMethod(ref, out); }

private:
    // Hands out the registered entry itself with one reference added, which the caller has to
    // release. For nullopt it reports success with a null entry.
    com::HRESULT Give(const std::optional<Target>& t, hc::ItemEntry** out) {
        *out = nullptr;
        if (!t) return com::S_OK;
        const host::RegisteredItem* item = k_.Find(t->name, t->kind);
        if (!item) {
            // Marks the test as failed at once, so a misspelled target is not mistaken for a wrong
            // result of the menu code.
            ADD_FAILURE() << "double names an unregistered item " << t->name;
            return com::E_FAIL;
        }
        *out = item->entry.get();
        (*out)->AddRef();
        return com::S_OK;
    }

    host::Kernel& k_;
    hc::IKernel* real_;
    std::map<std::pair<std::string, int64_t>, std::optional<Target>> elements_;
    std::map<std::pair<std::string, std::string>, std::optional<Target>> members_;
    std::set<std::string> hidden_;
};

}  // namespace testing_support
