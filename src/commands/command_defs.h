// The shape of a command definition: layouts in wire order, response codes in ascending order.
// Definitions are constexpr data; Fill turns one into host calls.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "src/framework/context.h"
#include "src/framework/item_refs.h"

namespace ddc::commands {

enum Operation : int32_t { kRead = 0, kWrite = 1, kCommand = 2 };

// One request or reply item.
struct ItemDef {
    enum class Source : std::uint8_t {
        Variable,  // a named variable
        Constant,  // the constant 254
        PvMember,  // member `name` of dynamic_variables[1], resolved at each call
        Element,   // element of array `name` at the current variable_array_index
    };
    Source source;
    std::string_view name;
    int32_t mask = 0;
    bool indexFlags = false;  // info and index flags (the request index of the variable-array commands)
    Pos pos{};                // source position of a resolved reference, for diagnostics
};

constexpr ItemDef Var(VariableName name, int32_t mask = 0) { return {ItemDef::Source::Variable, name, mask}; }
inline constexpr ItemDef kConstant254{ItemDef::Source::Constant, {}};
constexpr ItemDef PvMember(std::string_view member, Pos pos) {
    return {ItemDef::Source::PvMember, member, 0, false, pos};
}
constexpr ItemDef Element(ArrayName array, Pos pos) { return {ItemDef::Source::Element, array, 0, false, pos}; }
constexpr ItemDef IndexFlagged(VariableName name) { return {ItemDef::Source::Variable, name, 0, true}; }

struct ResponseCodeDef {
    int32_t value;
    int32_t type;
    std::string_view description;
};

struct CommandDef {
    std::string_view name;
    int32_t number;
    Operation operation;
    int32_t transaction;                     // transaction number
    std::span<const ItemDef> request;        // wire order
    std::span<const ItemDef> reply;          // wire order, after response_code and device_status
    std::span<const ResponseCodeDef> codes;  // ascending by value
};

// Fills one command record from its definition.
void Fill(Ctx& c, const CommandDef& def, ht::CommandItem* cmd);

}  // namespace ddc::commands
