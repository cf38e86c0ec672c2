// Text from a device or a file, made safe to print: a value that holds a newline or an escape
// sequence must not forge a line of the audit trail or hide what follows it on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace host::store {

// Control characters (C0, DEL, C1) as \n, \t, \r, \e or \xHH, and the backslash as \\; the rest,
// valid UTF-8 included, as it is. Bytes that are not UTF-8 are shown as \xHH.
std::string Printable(std::string_view text);

}  // namespace host::store
