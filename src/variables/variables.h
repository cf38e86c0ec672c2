// The 239 variables: names in declaration order and their attribute and validity procedures.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "src/framework/context.h"

namespace ddc::variables {

std::span<const std::string_view> Names();
// Fills the variable's attributes, starting with its validity rule where it has one.
void ComputeAttrs(Ctx& c, std::size_t index, ht::VariableItem* v);
// Runs only the validity rule; a variable without one is left untouched.
void ComputeValidity(Ctx& c, std::size_t index, ht::VariableItem* v);

}  // namespace ddc::variables
