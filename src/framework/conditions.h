// The shared conditions of the description, named once. Each reads its operands afresh at every
// evaluation; the plain ones read every operand, OUT2 reads the assignment only under module 3.
#pragma once

#include "src/framework/context.h"

#ifndef DDC_SERVICE_CODE
#error "DDC_SERVICE_CODE comes from the build settings"
#endif

namespace ddc::cond {

// The access code that unlocks the service parameters (a build setting).
inline constexpr int16_t kServiceCode = DDC_SERVICE_CODE;

// A two-component (target material in carrier fluid) density mode.
inline bool CONC(const Ctx& c) {
    return Ctx::Any({c.Eq("density_calculation", 1), c.Eq("density_calculation", 2), c.Eq("density_calculation", 8),
                     c.Eq("density_calculation", 9)});
}
// Any density calculation.
inline bool CALC(const Ctx& c) { return Ctx::All({c.Gt("density_calculation", 0), c.Lt("density_calculation", 12)}); }
// Volume flow measured.
inline bool VOL(const Ctx& c) { return Ctx::Any({c.Eq("volume_measurement", 1), c.Eq("volume_measurement", 3)}); }
// Standard volume flow measured.
inline bool STD(const Ctx& c) { return Ctx::Any({c.Eq("volume_measurement", 2), c.Eq("volume_measurement", 3)}); }
// The second current output is fitted and assigned.
inline bool OUT2(const Ctx& c) { return c.Eq("hardware_revision", 3) && c.Ne("assign_iout_2", 0); }
// The pulse/frequency output is in use.
inline bool FOUT(const Ctx& c) { return Ctx::Any({c.Ne("assign_fout", 0), c.Eq("hardware_revision", 8)}); }
// Relays and batching are fitted.
inline bool REL(const Ctx& c) { return Ctx::Any({c.Eq("hardware_revision", 1), c.Eq("hardware_revision", 3)}); }
// The service code has been entered.
inline bool SC(const Ctx& c) { return c.Eq("code_entry", kServiceCode); }

}  // namespace ddc::cond
