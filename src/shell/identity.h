// The component's identity: class, interface and library identifiers (chosen once and kept) and
// the names and version under which the host lists it.
#pragma once

#include <cstdint>
#include <string_view>

#include "hostlib/com/com.h"

namespace ddc::shell {

inline constexpr com::CLSID CLSID_DDDataModel{0x86aaae99, 0x5e82, 0x465e, {0x96, 0x8c, 0x85, 0xff, 0x21, 0xc8, 0x4a, 0xc2}};
inline constexpr com::CLSID CLSID_KernelInformation{0x6f35e912, 0x67cf, 0x43d9, {0x95, 0x56, 0x66, 0xc2, 0x4d, 0x34, 0x05, 0xcc}};
inline constexpr com::GUID LIBID_Component{0x9f971141, 0xf400, 0x4ddf, {0xa3, 0x88, 0xc6, 0xb6, 0x91, 0xc5, 0xae, 0xe3}};
// The classes' default dispatch interfaces, which have no members of their own.
inline constexpr com::IID IID__KernelInformation{0x65e6e7f8, 0x1e15, 0x4465, {0x90, 0x92, 0x81, 0x40, 0x8f, 0x1b, 0xfd, 0x60}};
inline constexpr com::IID IID__DDDataModel{0x987b912d, 0xce1a, 0x4bd6, {0xa3, 0x14, 0x2d, 0xf4, 0xeb, 0x5e, 0x16, 0xfc}};

inline constexpr const char* kServerName = "DDCKRV_HVLTX0401";
// The server file's name on the platform the component was made for.
inline constexpr std::string_view kServerFileName = "DDCKRV_HVLTX0401.dll";
inline constexpr std::string_view kManufacturerName = "Korvani";
inline constexpr std::string_view kProductName = "Veltrix / 40 / V3.03.01";
inline constexpr std::string_view kDeviceDescription = "Flow (Coriolis - Mass)";
inline constexpr std::string_view kFileVersionText = "1.4.188.39";

// Icon groups.
inline constexpr std::uint16_t kManufacturerIconId = 100;
inline constexpr std::uint16_t kDeviceIconId = 101;

}  // namespace ddc::shell
