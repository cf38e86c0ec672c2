// Fills enumeration entries through the variable filler's hook, against a reference kernel.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "src/variables/enumerations.h"
#include "src/variables/variables.h"
#include "tests/support/fixture.h"

namespace enums_test {

using Values = std::initializer_list<std::pair<const char*, com::Variant>>;
using Reads = std::vector<std::string>;

inline com::Variant I(int32_t v) { return com::Variant::I4(v); }

inline std::size_t IndexOf(std::string_view name) {
    auto names = ddc::variables::Names();
    auto it = std::find(names.begin(), names.end(), name);
    EXPECT_NE(it, names.end()) << name;
    return static_cast<std::size_t>(it - names.begin());
}

class EnumTest : public testing_support::LeakCheck {
protected:
    void SetUp() override {
        LeakCheck::SetUp();
        k_ = testing_support::MakeKernel();
    }
    void TearDown() override {
        type_.reset();
        k_.reset();
        LeakCheck::TearDown();
    }

    ddc::Ctx Context() { return ddc::Ctx(k_->kernel(), k_->componentModel()); }

    // Sets the values, then adds the variable's entries to a fresh type; k_->reads() holds the
    // reads of this walk only.
    ht::rec::VariableType* Fill(std::string_view name, Values values = {}) {
        for (auto& [n, v] : values) k_->SetValue(n, v);
        k_->ClearLogs();
        type_ = ht::New<ht::VariableType>();
        auto c = Context();
        ddc::variables::AddEntries(c, IndexOf(name), type_.get());
        return ht::rec::As<ht::rec::VariableType>(type_.get());
    }

    std::vector<int32_t> EnumValues(std::string_view name, Values values = {}) {
        std::vector<int32_t> out;
        for (auto& [v, e] : Fill(name, values)->enums) out.push_back(v);
        return out;
    }

    // (value, description) of each entry, in the order added.
    std::vector<std::pair<int32_t, std::string>> Entries(std::string_view name, Values values = {}) {
        std::vector<std::pair<int32_t, std::string>> out;
        for (auto& [v, e] : Fill(name, values)->enums) out.emplace_back(v, std::string(e->Description()));
        return out;
    }

    static ht::rec::EnumValue* Rec(const com::ComPtr<ht::EnumValue>& e) {
        return ht::rec::As<ht::rec::EnumValue>(e.get());
    }

    // A code table as the kernel holds it: computed on first use, and given its entries here while
    // the variable filler does not add them itself yet.
    ht::VariableItem* PrimeSource(std::string_view name) {
        auto c = Context();
        ht::VariableItem* v = c.Variable(name).get();
        auto* type = ht::rec::As<ht::rec::VariableType>(v->Type());
        if (type->enums.empty()) ddc::variables::AddEntries(c, IndexOf(name), v->Type());
        return v;
    }

    std::unique_ptr<host::Kernel> k_;
    com::ComPtr<ht::VariableType> type_;
};

}  // namespace enums_test
