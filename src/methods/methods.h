// The 32 methods: names in declaration order, attribute, validity and body procedures.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "src/framework/context.h"

namespace ddc::methods {

std::span<const std::string_view> Names();
void ComputeAttrs(Ctx& c, std::size_t index, ht::MethodItem* method);
void ComputeValidity(Ctx& c, std::size_t index, ht::MethodItem* method);
// Runs the body of one method; `name`, `obj` and `inAbort` are passed through from the host.
void ExecuteBody(Ctx& c, std::size_t index, std::string_view name, int32_t obj, VBool& inAbort);
// The same by name, for the host's entry and for abort methods: a name that is no method of the
// description runs nothing.
void ExecuteBodyNamed(Ctx& c, std::string_view name, int32_t obj, VBool& inAbort);

}  // namespace ddc::methods
