// Every condition of the description, once: the variable, enumeration, menu and array tables and
// the attribute rules all point here. Definitions are in conditions.cpp.
//
// Read semantics: every atom reads its operand afresh at every evaluation. A plain rule (a braced
// Ctx::All/Any list) reads every atom, left to right; a nested rule (?:, && or ||) reads only the
// branch taken. The read order is behaviour, so where the description states one rule with its
// atoms in another order, that statement is a rule of its own, named after where it is used:
// `_ClassOrder` for a class condition, `_MenuOrder` for an upload-menu row.
#pragma once

#include "src/framework/context.h"

#ifndef DDC_SERVICE_CODE
#error "DDC_SERVICE_CODE comes from the build settings"
#endif

namespace ddc::cond {

// The access code that unlocks the service parameters (a build setting).
inline constexpr int16_t kServiceCode = DDC_SERVICE_CODE;

// A condition over current values.
using Cond = bool (*)(const Ctx&);

// ---- the shared conditions; OUT2 reads the assignment only under module 3 ----

bool CONC(const Ctx& c);  // a two-component (target material in carrier fluid) density mode
bool CALC(const Ctx& c);  // any density calculation
bool VOL(const Ctx& c);   // volume flow measured
bool STD(const Ctx& c);   // standard volume flow measured
bool OUT2(const Ctx& c);  // the second current output is fitted and assigned
bool FOUT(const Ctx& c);  // the pulse/frequency output is in use
bool REL(const Ctx& c);   // relays and batching are fitted
bool SC(const Ctx& c);    // the service code has been entered

// ---- volume and density measurement ----

bool VolLocal(const Ctx& c);  // volume units of the local display, also for %-volume and %-alcohol
bool FixedStdDensity(const Ctx& c);  // a fixed standard density is used (nested)
bool FixedStdDensity_MenuOrder(const Ctx& c);  // the same, plain
bool CalcDensityLocal(const Ctx& c);
bool CalcDensityLocal_ClassOrder(const Ctx& c);
bool CalcDensityLocal_MenuOrder(const Ctx& c);
bool RefTemperature(const Ctx& c);  // a reference temperature is needed
bool RefTemperature_MenuOrder(const Ctx& c);
bool RefExpCoeff(const Ctx& c);  // the expansion coefficient of the reference fluid is needed
bool RefExpCoeff_MenuOrder(const Ctx& c);
// The hidden option flags withdraw an "off" (or a mode) while another function depends on it.
bool DensCalcMayBeOff(const Ctx& c);
bool SolidsAllowed(const Ctx& c);
bool NeitherVolumeUsed(const Ctx& c);
bool StdVolumeUnused(const Ctx& c);
bool VolumeUnused(const Ctx& c);

// ---- totalizers ----

bool Totalizer1(const Ctx& c);  // the quantity assigned to totalizer 1 is measured
bool Totalizer2(const Ctx& c);
bool AnyTotalizer(const Ctx& c);
bool Tot1Assigned(const Ctx& c);
bool Tot2Assigned(const Ctx& c);
bool BothTotsAssigned(const Ctx& c);
// A totalizer beyond six digits shows its overflow; the two display lines test it differently.
bool Tot1OverflowNested(const Ctx& c);
bool Tot2OverflowNested(const Ctx& c);
bool Tot1Overflow(const Ctx& c);
bool Tot2Overflow(const Ctx& c);
bool Tot1MayBeOff(const Ctx& c);
bool Tot2MayBeOff(const Ctx& c);

// ---- current output 1 ----

bool FullScale11(const Ctx& c);
bool FullScale12(const Ctx& c);
bool DualRange1Set(const Ctx& c);
// Simulation currents follow the current span: 0-20 mA spans are 0 and 2, 4-20 mA spans 1 and 3,
// the 25 mA spans 0 and 1.
bool Span1Is22mA(const Ctx& c);
bool Span1Is25mA(const Ctx& c);

// ---- second current output (module 3) ----

bool Module3(const Ctx& c);  // the second current output module is fitted (else pulse/frequency)
bool FullScale21(const Ctx& c);
bool FullScale21_ClassOrder(const Ctx& c);
bool FullScale22(const Ctx& c);
bool FullScale22_ClassOrder(const Ctx& c);
bool Out2Service(const Ctx& c);
bool Out2Service_ClassOrder(const Ctx& c);
bool Iout2Assigned(const Ctx& c);
bool DualRange2Offered(const Ctx& c);  // the range switch exists only with module 3
bool Span2From0mA(const Ctx& c);
bool Span2From4mA(const Ctx& c);
bool Span2Is22mA(const Ctx& c);
bool Span2Is25mA(const Ctx& c);

// ---- pulse/frequency output (modules 1 and 8) ----

bool FoutFitted(const Ctx& c);
bool Pulse(const Ctx& c);
bool Frequency(const Ctx& c);
bool FoutAssigned(const Ctx& c);
bool PulseUnit(const Ctx& c);
bool FrequencyUnit(const Ctx& c);

// ---- relays (modules 1 and 3): a limit applies while its quantity is measured ----

bool OnLimit1(const Ctx& c);
bool OnLimit1_ClassOrder(const Ctx& c);
bool OffLimit1(const Ctx& c);
bool OffLimit1_ClassOrder(const Ctx& c);
bool Delay1(const Ctx& c);
bool OnLimit2(const Ctx& c);
bool OnLimit2_ClassOrder(const Ctx& c);
bool OffLimit2(const Ctx& c);
bool OffLimit2_ClassOrder(const Ctx& c);
bool Delay2(const Ctx& c);

// ---- batching ----

bool BatchQuantity(const Ctx& c);
bool Batching(const Ctx& c);  // a batch variable is assigned
bool BatchMayBeOff(const Ctx& c);
bool Drip(const Ctx& c);
bool CoarseInPercent(const Ctx& c);  // fine dosing is given in percent

// ---- service, sensor data, device state ----

bool WriteProtected(const Ctx& c);
bool SmartPlus(const Ctx& c);
bool DatSelected(const Ctx& c);
bool TestPoint(const Ctx& c);
// The test point signal can be assigned only under the service code, once a test point is chosen.
bool TestPointOffered(const Ctx& c);
// Test points 1 and 3 (frequency and current) while the service code is entered.
bool TestPointCoarse(const Ctx& c);
bool AdvFunctionValue(const Ctx& c);
bool ErrCommon(const Ctx& c);
bool ErrParameter(const Ctx& c);
bool ErrTotalizer(const Ctx& c);
bool SizeInMm(const Ctx& c);
bool SizeInInch(const Ctx& c);
bool NoModule(const Ctx& c);  // no output module with outputs of its own is fitted
bool LastCommunicationOk(const Ctx& c);
bool HeaderStateUnread(const Ctx& c);  // header_state 0: the device status has not been read

}  // namespace ddc::cond
