// Current values given on the command line or in a values file: untrusted input.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hostlib/com/variant.h"

namespace host {

// One value, read strictly, nothing around it:
//  - an integer: an optional sign, then decimal digits or 0x and hexadecimal digits (-1, 6173, 0x41);
//    int32 when it fits. A decimal whole number outside int32 is a double, as in a values file;
//    a hexadecimal one must fit int32.
//  - a decimal number with a point or an exponent (2.5, -.5, 1e6) as a finite double;
//  - a text in double quotes, UTF-8, as a string.
// std::invalid_argument saying what is wrong.
com::Variant ReadValue(std::string_view text);
// The same, nullopt for anything ReadValue refuses.
std::optional<com::Variant> ParseValue(std::string_view text);

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or code points beyond U+10FFFF).
bool IsUtf8(std::string_view text);

// NAME=VALUE; throws std::invalid_argument naming the argument and what is wrong when malformed.
std::pair<std::string, com::Variant> ParseAssignment(std::string_view arg);

// A JSON object {"name": number | string | null}; throws std::runtime_error naming the file.
std::vector<std::pair<std::string, com::Variant>> LoadValuesFile(const std::string& path);

}  // namespace host
