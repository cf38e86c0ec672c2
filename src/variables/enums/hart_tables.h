// The HART common tables that the code tables take from the data files (data/*.tsv), converted
// into C++ at build time by cmake/hart_tables.cmake.
#pragma once

#include <cstdint>

#include "src/variables/enums/entry.h"

namespace ddc::variables::enums {

// The entries of units_code in the order they are added: abbreviation as description, unit name
// as help, each with its translations.
List HartUnits();

// Manufacturer identification codes 1 to 113, ascending; no help.
List HartManufacturers();

// The maker's manufacturer identification code and the device type code of this flowmeter.
inline constexpr int32_t kManufacturerCode = 17;
inline constexpr int32_t kDeviceTypeCode = 78;
inline constexpr std::string_view kDeviceTypeText = "VELTRIX40";

}  // namespace ddc::variables::enums
