// Enumeration and bit-enumeration entries. The variable filler calls this at its place in the fill
// order.
#pragma once

#include <cstddef>

#include "src/framework/context.h"

namespace ddc::variables {

// Adds the entries of variable `index` (declaration index) to `type`, after its largest value or
// largest bit was set. Variables without entries add nothing.
void AddEntries(Ctx& c, std::size_t index, ht::VariableType* type);

}  // namespace ddc::variables
