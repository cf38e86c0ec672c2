// The shape of an item-array definition: elements in table order, each with an optional condition.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "src/rules/conditions.h"

namespace ddc::arrays {

using cond::Cond;

struct ElementDef {
    int32_t index = 0;
    std::string_view item;  // the referenced item's name
    int32_t kind = ht::KindVariable;
    std::string_view description = "";
    Cond cond = nullptr;        // nullptr: always present
    bool withPrevious = false;  // present exactly when the element before is (one test for both)
};

struct ArrayDef {
    std::string_view name;
    std::span<const ElementDef> elements;
    std::optional<std::string_view> help = std::nullopt;  // written only when given
};

}  // namespace ddc::arrays
