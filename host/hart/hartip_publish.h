// What a published burst frame says, in one line: the reply of the burst command read by the
// universal layouts of commands 1, 2, 3 and 9; other commands as their data bytes.
#pragma once

#include <string>

#include "host/hart/frame.h"

namespace host::hart::ip {

// "device 00A41C command 1: PV 1234.5 (unit 73)"; the device status is named when it is not 0.
std::string DescribeBurst(const Frame& burst);

}  // namespace host::hart::ip
