// Where the codec reads request values and writes reply values: the host's kernel, the simulated
// device's parameter store, or a plain map in tests.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hostlib/com/variant.h"

namespace host::hart {

class ValueStore {
public:
    virtual ~ValueStore() = default;
    virtual bool Has(std::string_view name) const = 0;
    virtual com::Variant Get(std::string_view name) const = 0;  // only for names it Has
    virtual void Set(std::string_view name, const com::Variant& v) = 0;
};

class MapValues final : public ValueStore {
public:
    MapValues() = default;
    MapValues(std::initializer_list<std::pair<const std::string, com::Variant>> init) : values_(init) {}
    bool Has(std::string_view name) const override { return values_.find(name) != values_.end(); }
    com::Variant Get(std::string_view name) const override {
        auto it = values_.find(name);
        return it == values_.end() ? com::Variant() : it->second;
    }
    void Set(std::string_view name, const com::Variant& v) override { values_.insert_or_assign(std::string(name), v); }
    const std::map<std::string, com::Variant, std::less<>>& all() const { return values_; }

private:
    std::map<std::string, com::Variant, std::less<>> values_;
};

// Values decoded from a reply, held until the whole reply has been read.
using Staged = std::vector<std::pair<std::string, com::Variant>>;

// Writes all staged values or none: every name is checked before the first is written
// (LayoutError naming the first unknown one).
void Commit(const Staged& staged, ValueStore& store);

}  // namespace host::hart
