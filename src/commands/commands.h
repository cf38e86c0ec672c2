// The 22 HART commands: names in declaration order and their attribute procedures.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "src/framework/context.h"

namespace ddc::commands {

std::span<const std::string_view> Names();
void ComputeAttrs(Ctx& c, std::size_t index, ht::CommandItem* cmd);

}  // namespace ddc::commands
