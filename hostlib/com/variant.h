// The tagged value a host keeps for a variable's current value.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "hostlib/export.h"

namespace com {

enum class VarType : std::uint16_t { Empty = 0, I2 = 2, I4 = 3, R4 = 4, R8 = 5, Str = 8, Bool = 11, UI1 = 17 };

class HOSTLIB_API Variant {
public:
    Variant() : vt_(VarType::Empty), i4_(0) {}
    static Variant I2(std::int16_t v) { Variant x; x.vt_ = VarType::I2; x.i2_ = v; return x; }
    static Variant I4(std::int32_t v) { Variant x; x.vt_ = VarType::I4; x.i4_ = v; return x; }
    static Variant UI1(std::uint8_t v) { Variant x; x.vt_ = VarType::UI1; x.ui1_ = v; return x; }
    static Variant R4(float v) { Variant x; x.vt_ = VarType::R4; x.r4_ = v; return x; }
    static Variant R8(double v) { Variant x; x.vt_ = VarType::R8; x.r8_ = v; return x; }
    static Variant Bool(bool v) { Variant x; x.vt_ = VarType::Bool; x.i2_ = v ? -1 : 0; return x; }
    static Variant Str(std::string_view s) { Variant x; x.vt_ = VarType::Str; x.s_ = s; return x; }

    VarType type() const { return vt_; }
    bool empty() const { return vt_ == VarType::Empty; }
    bool isText() const { return vt_ == VarType::Str; }
    bool isInteger() const {
        return vt_ == VarType::I2 || vt_ == VarType::I4 || vt_ == VarType::UI1 || vt_ == VarType::Bool;
    }
    bool isNumeric() const { return isInteger() || vt_ == VarType::R4 || vt_ == VarType::R8 || empty(); }

    std::int16_t i2() const { return i2_; }
    std::int32_t i4() const { return i4_; }
    std::uint8_t ui1() const { return ui1_; }
    float r4() const { return r4_; }
    double r8() const { return r8_; }
    bool boolean() const { return i2_ != 0; }
    const std::string& str() const { return s_; }

    // The value as a number: empty is 0, a text is parsed (nullopt when it does not read as one).
    std::optional<double> number() const;
    // Integer reading (truncating a float), for hosts that need a code or an index.
    std::optional<std::int64_t> integer() const;

    // Exact equality of type and value (for tests and dumps, not for conditions).
    friend HOSTLIB_API bool operator==(const Variant& a, const Variant& b);

    // Short type name as the JSON view writes it: empty, bool, int16, int32, uint8, float, double, string.
    std::string_view typeName() const;

private:
    VarType vt_;
    union {
        std::int16_t i2_;
        std::int32_t i4_;
        std::uint8_t ui1_;
        float r4_;
        double r8_;
    };
    std::string s_;
};

// Compares two values by value whatever their width; empty counts as 0. A text that does not read
// as a number gives nullopt (the caller reports the type mismatch).
HOSTLIB_API std::optional<std::partial_ordering> CompareByValue(const Variant& a, const Variant& b);

// Truth of a value: not zero. nullopt for a text that is not a number.
HOSTLIB_API std::optional<bool> Truth(const Variant& v);

}  // namespace com
