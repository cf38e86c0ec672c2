// The stand-in platform's registry: the classes root (class keys, type libraries) kept in one small
// text file per user. Where that file lives is the platform's business: $DDC_REGISTRY, else
// $XDG_CONFIG_HOME/ddc/registry, else ~/.config/ddc/registry.
//
// Keys are paths below the classes root with '\' between parts ("CLSID\{...}\InprocServer32"),
// compared without regard to letter case; value names likewise, "" is a key's default value.
// Every change reads the file, applies all its edits and replaces the file in one step (a temporary
// file renamed over it), so a failed change leaves the file as it was. Changes hold an advisory lock
// (the file "<registry>.lock" beside it) from reading to replacing: changes made at once by several
// processes follow one another and none is lost.
//
// Failures return an HRESULT and leave an error record (com::GetErrorInfo) naming the file and
// what was wrong: a corrupt file, an unwritable folder, a malformed key.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hostlib/com/com.h"

namespace plat::registry {

// The file behind the registry, as the environment selects it ("" when no location is known).
HOSTLIB_API std::string StorePath();

struct Value {
    std::string_view key;
    std::string_view name;  // "" for the key's default value
    std::string_view data;
};

// Sets every value, creating keys (and their parents) as needed. All or nothing.
HOSTLIB_API com::HRESULT SetValues(std::span<const Value> values);

// Removes each key with everything below it, then its parents that are left with neither values
// nor keys; keys that do not exist are no error. All or nothing.
HOSTLIB_API com::HRESULT DeleteTrees(std::span<const std::string_view> keys);

// S_OK with the data, S_FALSE (and *out untouched) when the key or value does not exist.
HOSTLIB_API com::HRESULT GetValue(std::string_view key, std::string_view name, std::string* out);

// Every key present, in the file's order (sorted, parents before children).
HOSTLIB_API com::HRESULT ListKeys(std::vector<std::string>* out);

}  // namespace plat::registry
