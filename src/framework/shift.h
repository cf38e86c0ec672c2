// Expression support helpers: binary shifts within the value's width and the not-a-number test.
#pragma once

#include <cstdint>

#include "hostlib/com/variant.h"

namespace ddc {

// Left shift of an 8-bit unsigned, 16-bit or 32-bit signed value; a negative count shifts right.
// Raises "wrong data type" (0x80070057, source "BinaryShift.LShift") for any other type.
com::Variant LShift(const com::Variant& value, std::int32_t count);
// Logical right shift; a negative count shifts left. Source of its error: "BinaryShift.RShift".
com::Variant RShift(const com::Variant& value, std::int32_t count);

// True when all 11 exponent bits are ones: not-a-number and both infinities.
bool IsNaN(double x);

}  // namespace ddc
