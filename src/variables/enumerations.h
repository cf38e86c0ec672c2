// Enumeration and bit-enumeration entries, and the one label that depends on values. The variable
// filler calls these at their place in the fill order.
#pragma once

#include <cstddef>

#include "src/framework/context.h"

namespace ddc::variables {

// Adds the entries of variable `index` (declaration index) to `type`, after its largest value or
// largest bit was set. Variables without entries add nothing.
void AddEntries(Ctx& c, std::size_t index, ht::VariableType* type);

// Sets the label of a variable whose label is chosen by another variable's value; returns false
// (and sets nothing) for every other variable.
bool ComputedLabel(Ctx& c, std::size_t index, ht::VariableItem* v);

}  // namespace ddc::variables
