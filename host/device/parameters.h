// The simulated Veltrix 40's own view of its parameters: the members of its variable array (read
// and written by index with commands 144 and 145) and the wire type of every value it keeps. The
// device is firmware, not a host: these tables are its own, independent of the description.
#pragma once

#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/hart/layout.h"

namespace host::device {

inline constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

struct Parameter {
    int index;
    const char* name;
    hart::Encoding encoding;
    int size;           // bytes on the wire
    const char* unit;   // the 16-bit unit variable that travels with it
    double min, max;    // kNone: no limit; for an enumeration max is its largest value
    bool writable;
};

// The 132 members, in ascending index order.
std::span<const Parameter> IndexTable();
const Parameter* FindIndex(int index);

// The transmitter-specific status bytes of command 48: xmtr_specific_status_0 to _8.
inline constexpr int kTransmitterStatusBytes = 9;
std::string TransmitterStatusName(int byte);

// Wire type of every variable the device keeps (universal ones, members, unit variables).
std::optional<hart::WireType> DeviceWireType(std::string_view name);

}  // namespace host::device
