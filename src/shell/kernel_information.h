// KernelInformation: how the host lists the device before it loads the data model.
#pragma once

#include <string_view>

#include "hostlib/comps/host_comps.h"

namespace ddc::shell {

// Creates a new KernelInformation with one reference owned by the caller.
hc::IKernelInformation* NewKernelInformation();

// The menu that serves one of the host's standard menu entries ("" for none).
std::string_view StdMenuName(std::int32_t menuId);

}  // namespace ddc::shell
