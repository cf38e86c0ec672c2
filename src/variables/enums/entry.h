// Enumeration entries as data, and the small walker that turns lists of them into host entries.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "src/rules/conditions.h"

namespace ddc::variables::enums {

using cond::Cond;

struct Entry {
    int32_t value;
    std::string_view description;
    std::string_view help = {};
    // Offered only while this holds; nullptr: always offered.
    Cond when = nullptr;
};

// An entry offered only while `c` holds.
constexpr Entry When(Cond c, int32_t value, std::string_view description) { return {value, description, {}, c}; }

using List = std::span<const Entry>;

// One enumeration entry: new EnumValue, SetValue, SetDescription, SetHelp, AddEnumValue.
void AddEnum(ht::VariableType* type, int32_t value, std::string_view description, std::string_view help);

// Walks the lists in order. A run of neighbouring entries under the same condition evaluates it
// once, when the walk reaches the run; a failing condition skips the run and the walk goes on.
void Add(const Ctx& c, ht::VariableType* type, std::span<const List> parts);
inline void Add(const Ctx& c, ht::VariableType* type, std::initializer_list<List> parts) {
    Add(c, type, std::span<const List>(parts.begin(), parts.size()));
}

// Compares a value read once with a literal, by value; a text that is no number is the same
// type-mismatch error as in any condition.
bool Equals(const Variant& value, std::string_view var, int32_t literal);

// How a variable fills its entries. The lists are defined in the group files below, one constant
// each in namespace `lists`, named after the variable; lists.h is generated from them and the
// variable's record points at its list.
using Filler = void (*)(const Ctx&, ht::VariableType*);

// Fillers of the variables whose entries are fixed: one list, or an array of lists walked in turn.
template <const auto& kEntries>
void Fixed(const Ctx& c, ht::VariableType* type) {
    Add(c, type, {List(kEntries)});
}
template <const auto& kParts>
void FixedParts(const Ctx& c, ht::VariableType* type) {
    Add(c, type, std::span<const List>(kParts));
}

// The groups: code_tables.cpp (universal and common-practice code tables, copied texts),
// unit_lists.cpp (16-bit unit lists and the local display units), status_bits.cpp (response code
// and the status bit enumerations), device_enums.cpp (the device's own enumerations and
// host-support lists).

// The label of adv_function_value, chosen by adv_function_select.
void SetAdvFunctionLabel(const Ctx& c, ht::VariableItem* v);

}  // namespace ddc::variables::enums
