// SHA-256 (FIPS 180-4), for the audit trail's hash chain: small enough to keep here rather than
// link a crypto library for one function.
#pragma once

#include <string>
#include <string_view>

namespace host::store {

// The digest of `data` as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view data);

}  // namespace host::store
