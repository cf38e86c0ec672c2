/*
 * Shifts a Variant's bits within the width of its own type and tests a double for an all-ones
 * exponent. Both public shifts enter Shift, which turns a negative count into the opposite
 * direction, takes the width from the value's type and leaves the work to ShiftBits on unsigned
 * patterns.
 */
#include "src/framework/shift.h"

#include <bit>
#include <cstring>

#include "hostlib/com/com.h"

namespace ddc {
namespace {

using com::Variant;
using com::VarType;

enum class Dir { Left, Right };

[[noreturn]] void WrongType(Dir called) {
    throw com::ComError(com::E_INVALIDARG, called == Dir::Left ? "BinaryShift.LShift" : "BinaryShift.RShift",
                        "wrong data type");
}

// Shifts the bit pattern of `bits` (already masked to `width`) within that width.
std::uint32_t ShiftBits(std::uint32_t bits, int width, Dir dir, std::uint32_t count) {
    // C++ leaves a shift by the full width of the operand undefined, so large counts must end
    // here. The mask below treats width 32 apart for the same reason.
    if (count >= static_cast<std::uint32_t>(width)) return 0;
    std::uint32_t mask = width == 32 ? 0xFFFFFFFFu : ((1u << width) - 1u);
    return dir == Dir::Left ? (bits << count) & mask : (bits & mask) >> count;
}

Variant Shift(const Variant& value, std::int32_t count, Dir called) {
    // This comes before the type switch, so a zero count returns a value of any type unchanged,
    // without the wrong-type error.
    if (count == 0) return value;
    Dir dir = count > 0 ? called : (called == Dir::Left ? Dir::Right : Dir::Left);
    // Subtracting in unsigned arithmetic also handles the smallest int32, whose negation would
    // overflow: it becomes 2147483648.
    std::uint32_t n = count > 0 ? static_cast<std::uint32_t>(count) : 0u - static_cast<std::uint32_t>(count);
    switch (value.type()) {
        case VarType::UI1:
            return Variant::UI1(static_cast<std::uint8_t>(ShiftBits(value.ui1(), 8, dir, n)));
        case VarType::I2:
            // Going through uint16 first keeps the sign from spreading: -1 shifted right by 4 is
            // 0xFFFF >> 4, which gives 4095 and not -1.
            return Variant::I2(static_cast<std::int16_t>(
                static_cast<std::uint16_t>(ShiftBits(static_cast<std::uint16_t>(value.i2()), 16, dir, n))));
        case VarType::I4:
            // A left shift past the width yields a 16-bit zero, as the original arithmetic does.
            if (n >= 32 && dir == Dir::Left) return Variant::I2(0);
            return Variant::I4(static_cast<std::int32_t>(ShiftBits(static_cast<std::uint32_t>(value.i4()), 32, dir, n)));
        default:
            // The error names the function that was called, even when a negative count has
            // reversed the direction.
            WrongType(called);
    }
}

}  // namespace

Variant LShift(const Variant& value, std::int32_t count) { return Shift(value, count, Dir::Left); }
Variant RShift(const Variant& value, std::int32_t count) { return Shift(value, count, Dir::Right); }

bool IsNaN(double x) {
    std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    return ((bits >> 52) & 0x7FFu) == 0x7FFu;
}

}  // namespace ddc
