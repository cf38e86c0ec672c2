// References between items, checked when the tables are compiled: a name written in a table is
// looked up among the names its kind declares (item_names.h, derived from the item tables), so a
// misspelt or missing item does not build. The tables keep writing names as literals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "hostlib/types/host_types.h"
#include "src/framework/item_names.h"

namespace ddc {

// The declared names of a kind; empty for a kind without items.
constexpr std::span<const std::string_view> DeclaredNames(std::int32_t kind) {
    switch (kind) {
        case ht::KindVariable: return item_names::variables;
        case ht::KindCommand: return item_names::commands;
        case ht::KindMenu: return item_names::menus;
        case ht::KindMethod: return item_names::methods;
        case ht::KindRefresh: return item_names::refresh;
        case ht::KindUnit: return item_names::units;
        case ht::KindArray: return item_names::arrays;
        case ht::KindCollection: return item_names::collections;
        default: return {};
    }
}

constexpr bool IsDeclared(std::int32_t kind, std::string_view name) {
    for (std::string_view n : DeclaredNames(kind))
        if (n == name) return true;
    return false;
}

// The name of an item of `kKind`, written as a literal. Constructing one from a name the kind does
// not declare is no constant expression, so the compiler stops at the literal.
template <std::int32_t kKind>
struct ItemName {
    std::string_view name;

    template <std::size_t N>
    consteval ItemName(const char (&literal)[N]) : name(literal, N - 1) {
        if (!IsDeclared(kKind, name)) throw "no item of this kind is declared with this name";
    }
    constexpr operator std::string_view() const { return name; }
};

using VariableName = ItemName<ht::KindVariable>;
using MenuName = ItemName<ht::KindMenu>;
using MethodName = ItemName<ht::KindMethod>;
using ArrayName = ItemName<ht::KindArray>;
using CollectionName = ItemName<ht::KindCollection>;

}  // namespace ddc
