// The 24 refresh and 24 unit relations: names in declaration order and their procedures.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "src/framework/context.h"

namespace ddc::relations {

std::span<const std::string_view> RefreshNames();
std::span<const std::string_view> UnitNames();
void ComputeRefresh(Ctx& c, std::size_t index, ht::RefreshRelation* rel);
void ComputeUnit(Ctx& c, std::size_t index, ht::UnitRelation* rel);

}  // namespace ddc::relations
