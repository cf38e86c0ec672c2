// Current values given on the command line or in a values file: untrusted input.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hostlib/com/variant.h"

namespace host {

// An integer (-1, 6173, 0x41) as int32, a decimal number (2.5, 1e6) as double, or a text in double
// quotes as string; nullopt for anything else.
std::optional<com::Variant> ParseValue(std::string_view text);

// NAME=VALUE; throws std::invalid_argument naming the argument when malformed.
std::pair<std::string, com::Variant> ParseAssignment(std::string_view arg);

// A JSON object {"name": number | string | null}; throws std::runtime_error naming the file.
std::vector<std::pair<std::string, com::Variant>> LoadValuesFile(const std::string& path);

}  // namespace host
