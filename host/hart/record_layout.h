// Layouts from the records the component fills: a CommandItem (through ComputeCmdAttrs) and the
// VariableItems of the variables its data items name (through ComputeVarAttrs).
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "host/hart/layout.h"
#include "hostlib/types/host_types.h"

namespace host::hart {

struct CommandLayout {
    std::int32_t number = -1;
    std::int32_t operation = -1;  // 0 read, 1 write, 2 command
    Layout request, reply;
};

// The wire type of a variable by name; nullopt when it has none (unknown, or a type the wire does
// not carry).
using TypeLookup = std::function<std::optional<WireType>(std::string_view variable)>;

// Reads the first transaction of a filled command record (recording objects only). A data item with
// no reference becomes an unresolved field; LayoutError for a record without number or transaction,
// a reference to something other than a variable, or a variable without wire type.
CommandLayout LayoutFromRecord(ht::CommandItem* command, const TypeLookup& types);

// The wire type of a filled variable record: its type code and size (a float needs no size).
std::optional<WireType> WireTypeOfRecord(ht::VariableItem* variable);

}  // namespace host::hart
