// The unit codes the simulated Veltrix 40 accepts for each of its 16-bit unit variables (those that
// travel with a value in commands 144 and 145). The device's own table, like its parameter table.
#pragma once

#include <string_view>

namespace host::device {

// True when `code` is one of the units `unitVariable` offers; false for unknown variables too.
bool UnitOffered(std::string_view unitVariable, int code);

}  // namespace host::device
