// Name dispatch shared by the entry points and by method bodies that run abort methods.
#pragma once

#include <string_view>

#include "src/framework/context.h"

namespace ddc {

// The method-body dispatcher: runs the body of the named method, or does nothing for a name that
// is no method of the description.
void ExecuteMethodBody(Ctx& c, std::string_view name, int32_t obj, VBool& inAbort);

}  // namespace ddc
