// The JSON view of what the component wrote into the host objects.
#pragma once

#include <nlohmann/json.hpp>

#include "host/kernel/kernel.h"

namespace host {

nlohmann::json ToJson(const com::Variant& v);
nlohmann::json ToJson(ht::ItemReference* ref);  // null for no reference

// What the attribute operation wrote into a variable object made by the recording factory.
nlohmann::json VariableAttrs(ht::VariableItem* v);

// Computes one registered item on fresh host objects and describes the result.
nlohmann::json DumpItem(Kernel& k, const RegisteredItem& item);

// Kind numbers by name and back ("variable" = 0, ...).
std::optional<int32_t> KindFromName(std::string_view name);
std::string_view KindName(int32_t kind);

}  // namespace host
