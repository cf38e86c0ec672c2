// The record of one variable: everything its attribute procedure writes, as constant data. The
// filler (variable_filler.cpp) turns a record into host calls; the table (variable_table.cpp)
// holds one record per variable in declaration order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "src/rules/conditions.h"

namespace ddc::variables {

// Class flag indexes of VariableClassSet.
enum ClassFlag : std::uint8_t {
    FLAG_0 = 0,
    COMPUTATION = 1,
    FLAG_2 = 2,
    LOCAL_DISPLAY = 3,
    ANALOG_OUTPUT = 4,
    FREQUENCY = 5,
    DISCRETE = 6,
    HART = 7,
    DEVICE = 8,
    DYNAMIC = 9,
    DIAGNOSTIC = 10,
    SERVICE = 11,
    LOCAL = 12,
};

// Class flags in the order they are set.
struct ClassList {
    std::uint8_t n = 0;
    std::array<std::uint8_t, 3> flags{};
};
template <class... F>
constexpr ClassList Cls(F... f) {
    static_assert(sizeof...(F) >= 1 && sizeof...(F) <= 3);
    return ClassList{static_cast<std::uint8_t>(sizeof...(F)), {static_cast<std::uint8_t>(f)...}};
}

using cond::Cond;

// A validity rule. Most rules assign their result; a rule with only a then-branch that yields
// False (`empty_field`) leaves the flag at the True it starts from when the branch is not taken.
struct ValidityRule {
    Cond holds = nullptr;
    bool assignsOnlyFalse = false;
};

enum class Handling : std::uint8_t {
    None,          // the host's flags stay as they came
    Read,          // read only
    Write,         // write only
    ReadWrite,     // both
    WriteProtect,  // read only while write_protect is not zero, else read and write
    ServiceCode,   // read and write while code_entry holds the service code, else read only
    HeaderStatus,  // the rule of header_status
};

// Action lists, by setter.
enum class ActionKind : std::uint8_t { None, PreEdit, PostEdit, PostRead, PostWrite };
struct ActionList {
    ActionKind kind = ActionKind::None;
    std::array<std::string_view, 2> methods{};  // in list order; unused places are empty
};

// A numeric literal of the description, carried with the width that holds it.
struct Num {
    enum Width : std::uint8_t { I2, I4, R8 } width = I2;
    double value = 0;
    com::Variant ToVariant() const {
        switch (width) {
            case I2: return com::Variant::I2(static_cast<int16_t>(value));
            case I4: return com::Variant::I4(static_cast<int32_t>(value));
            case R8: break;
        }
        return com::Variant::R8(value);
    }
};
constexpr Num I2(int v) { return {Num::I2, static_cast<double>(v)}; }
constexpr Num I4(std::int32_t v) { return {Num::I4, static_cast<double>(v)}; }
constexpr Num R8(double v) { return {Num::R8, v}; }

// One type attribute of the definition, after the arithmetic defaults.
struct TypeOp {
    enum Kind : std::uint8_t { None, Display, Edit, Scale, Min, Max } kind = None;
    std::string_view format{};
    Num num{};
};
constexpr TypeOp Disp(std::string_view f) { return {TypeOp::Display, f, {}}; }
constexpr TypeOp Edit(std::string_view f) { return {TypeOp::Edit, f, {}}; }
constexpr TypeOp Scale(Num n) { return {TypeOp::Scale, {}, n}; }
constexpr TypeOp Min(Num n) { return {TypeOp::Min, {}, n}; }
constexpr TypeOp Max(Num n) { return {TypeOp::Max, {}, n}; }

// Formats chosen by other variables' values, written after the definition's own type attributes.
using FormatRule = void (*)(const Ctx&, ht::VariableType*);
// A label chosen by another variable's value, written after the definition's own label.
using LabelRule = void (*)(const Ctx&, ht::VariableItem*);

// Adds an enumeration's entries, after the largest value or bit.
using EntryFill = void (*)(const Ctx&, ht::VariableType*);

struct TypeSpec {
    ht::TypeCode code = ht::TypeFloat;
    std::int16_t size = 0;  // unused for floats
};
constexpr TypeSpec Float() { return {ht::TypeFloat, 0}; }
constexpr TypeSpec Int(std::int16_t n) { return {ht::TypeInteger, n}; }
constexpr TypeSpec Unsigned(std::int16_t n) { return {ht::TypeUnsigned, n}; }
constexpr TypeSpec Enum(std::int16_t n) { return {ht::TypeEnumerated, n}; }
constexpr TypeSpec BitEnum() { return {ht::TypeBitEnumerated, 1}; }
constexpr TypeSpec Ascii(std::int16_t n) { return {ht::TypeAscii, n}; }
constexpr TypeSpec Packed(std::int16_t n) { return {ht::TypePackedAscii, n}; }
constexpr TypeSpec Date() { return {ht::TypeDate, 3}; }

// Groups that a few variables write after their type rather than before it.
enum Late : std::uint8_t { LateNone = 0, LateHandling = 1, LateActions = 2 };

// A text that is never set is a null view; "" is a text set to empty.
constexpr bool IsSet(std::string_view t) { return t.data() != nullptr; }

struct VarDef {
    std::string_view name;
    ValidityRule validity{};
    ClassList classes{};
    Cond classIf = nullptr;  // when given: the classes while it holds, else LOCAL alone
    Handling handling = Handling::None;
    std::string_view label{};
    LabelRule labelRule = nullptr;  // when given: sets the label chosen by another variable's value
    std::string_view help{};
    std::string_view unit{};
    std::array<ActionList, 2> actions{};
    TypeSpec type{};
    std::array<TypeOp, 5> ops{};
    FormatRule formats = nullptr;
    std::int32_t largest = 0;  // largest value, or largest bit of a bit enumeration
    // The enumeration list (src/variables/enums), for an enumerated or bit-enumerated variable only.
    const EntryFill* entries = nullptr;
    std::uint8_t late = LateNone;
};

// The records, in declaration order.
std::span<const VarDef> Definitions();

}  // namespace ddc::variables
