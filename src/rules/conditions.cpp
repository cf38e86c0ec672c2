/*
 * Turns the current values behind a Ctx into yes-or-no answers about which settings, outputs and
 * functions apply. The small shared rules for modes, outputs and relays are building blocks;
 * helpers that take a variable name serve both totalizers or both relays, and the named rules
 * combine these with tests of their own. No function here keeps state or assigns a value, so none
 * depends on an earlier call. C++ evaluates a braced list completely before Any or All is entered,
 * so rewriting a list with || or && changes which values are read.
 */
#include "src/rules/conditions.h"

namespace ddc::cond {
namespace {

// var in codes, plain: one read per code, in order.
bool In(const Ctx& c, std::string_view var, std::initializer_list<int> codes) {
    bool any = false;
    // The read stands left of || so that it still happens after a match: with codes 1, 2, 3 and a
    // value of 1 there are three reads. The other way round, reading would stop after the first.
    for (int v : codes) any = c.Eq(var, v) || any;
    return any;
}
bool DensIn(const Ctx& c, std::initializer_list<int> codes) { return In(c, "density_calculation", codes); }

// The quantity assigned to a totalizer is measured: 24 atoms, all read.
bool TotalizerApplies(const Ctx& c, std::string_view a) {
    // Codes 1, 2, 3 and 16 need nothing else. With volume_measurement at 2, code 5 applies because
    // STD holds, but code 6 does not because VOL fails. Code 0 is in none of the groups and gives
    // false.
    return Ctx::Any({c.Eq(a, 1), c.Eq(a, 2), c.Eq(a, 3), c.Eq(a, 16),
                     Ctx::All({Ctx::Any({c.Eq(a, 4), c.Eq(a, 6), c.Eq(a, 7)}), VOL(c)}),
                     Ctx::All({Ctx::Any({c.Eq(a, 5), c.Eq(a, 8), c.Eq(a, 9)}), STD(c)}),
                     Ctx::All({Ctx::Any({c.Eq(a, 10), c.Eq(a, 11), c.Eq(a, 12), c.Eq(a, 13), c.Eq(a, 14), c.Eq(a, 15)}),
                               CONC(c)})});
}

// A limit value applies: the limit functions whose quantity is measured (with 7, flow direction,
// for the on-value). The class conditions test the calculated density before the concentration.
bool RelayLimit(const Ctx& c, std::string_view a, bool withDirection) {
    // The ?: picks one list, so either six or five codes are read. Code 7 is missing from the
    // second list and passes only with withDirection. With density_calculation at 3, code 14
    // passes through CALC while 11 and 12 fail on CONC.
    return Ctx::All({REL(c), Ctx::Any({withDirection ? In(c, a, {7, 8, 9, 10, 13, 15}) : In(c, a, {8, 9, 10, 13, 15}),
                                       Ctx::All({In(c, a, {11, 12}), CONC(c)}), Ctx::All({c.Eq(a, 14), CALC(c)})})});
}
bool RelayLimit_ClassOrder(const Ctx& c, std::string_view a, bool withDirection) {
    return Ctx::All({REL(c), Ctx::Any({withDirection ? In(c, a, {7, 8, 9, 10, 13, 15}) : In(c, a, {8, 9, 10, 13, 15}),
                                       Ctx::All({c.Eq(a, 14), CALC(c)}), Ctx::All({In(c, a, {11, 12}), CONC(c)})})});
}
bool RelayDelay(const Ctx& c, std::string_view a) {
    // No quantity is tested here, so a delay can apply where the limit does not: code 11 with
    // density_calculation at 3 passes here and fails in RelayLimit. Code 7 has an on-value but no
    // delay.
    return Ctx::All({REL(c), In(c, a, {8, 9, 10, 11, 12, 13, 14, 15})});
}

}  // namespace

// ---- shared ----

bool CONC(const Ctx& c) {
    return Ctx::Any({c.Eq("density_calculation", 1), c.Eq("density_calculation", 2), c.Eq("density_calculation", 8),
                     c.Eq("density_calculation", 9)});
}
// Both bounds are exclusive: 1 to 11 count, 0 and 12 do not. The variable is read twice.
bool CALC(const Ctx& c) { return Ctx::All({c.Gt("density_calculation", 0), c.Lt("density_calculation", 12)}); }
bool VOL(const Ctx& c) { return Ctx::Any({c.Eq("volume_measurement", 1), c.Eq("volume_measurement", 3)}); }
bool STD(const Ctx& c) { return Ctx::Any({c.Eq("volume_measurement", 2), c.Eq("volume_measurement", 3)}); }
bool OUT2(const Ctx& c) { return c.Eq("hardware_revision", 3) && c.Ne("assign_iout_2", 0); }
// Module 8 passes even with assign_fout at 0. The unit rules further down therefore test the
// assignment again, while Pulse and Frequency do not.
bool FOUT(const Ctx& c) { return Ctx::Any({c.Ne("assign_fout", 0), c.Eq("hardware_revision", 8)}); }
bool REL(const Ctx& c) { return Ctx::Any({c.Eq("hardware_revision", 1), c.Eq("hardware_revision", 3)}); }
bool SC(const Ctx& c) { return c.Eq("code_entry", kServiceCode); }

// ---- volume and density measurement ----

bool VolLocal(const Ctx& c) {
    return Ctx::Any({VOL(c), c.Eq("density_calculation", 2), c.Eq("density_calculation", 9)});
}

bool FixedStdDensity(const Ctx& c) { return STD(c) ? c.Eq("std_vol_calc_mode", 1) : false; }
bool FixedStdDensity_MenuOrder(const Ctx& c) { return Ctx::All({STD(c), c.Eq("std_vol_calc_mode", 1)}); }

bool CalcDensityLocal(const Ctx& c) {
    // The test for not 3 adds a read but leaves the result alone, since the second alternative
    // accepts 3. When STD holds it is evaluated twice, which makes seven reads in all; when it
    // fails there are three.
    return STD(c) ? Ctx::Any({Ctx::All({STD(c), c.Eq("std_vol_calc_mode", 1), c.Ne("density_calculation", 3)}),
                              c.Eq("density_calculation", 3)})
                  : c.Eq("density_calculation", 3);
}
bool CalcDensityLocal_ClassOrder(const Ctx& c) {
    return STD(c) ? Ctx::Any({c.Eq("density_calculation", 3),
                              Ctx::All({c.Ne("density_calculation", 3), c.Eq("std_vol_calc_mode", 1), STD(c)})})
                  : c.Eq("density_calculation", 3);
}
bool CalcDensityLocal_MenuOrder(const Ctx& c) {
    return Ctx::Any({c.Eq("density_calculation", 3), Ctx::All({STD(c), c.Eq("std_vol_calc_mode", 1)})});
}

// The modes that need one, or a calculated standard density otherwise.
bool RefTemperature(const Ctx& c) {
    // The second list holds the modes that need the temperature just when the standard density is
    // calculated: mode 4 with STD passes at std_vol_calc_mode 0 and fails at 1. Mode 11 is in
    // neither list and gives false.
    return STD(c) ? Ctx::Any({DensIn(c, {1, 2, 3, 5, 6, 7, 8, 9}),
                              Ctx::All({STD(c), c.Eq("std_vol_calc_mode", 0), DensIn(c, {0, 4, 10})})})
                  : DensIn(c, {1, 2, 3, 5, 6, 7, 8, 9});
}
bool RefTemperature_MenuOrder(const Ctx& c) {
    return Ctx::Any({DensIn(c, {1, 2, 3, 5, 6, 7, 8, 9}),
                     Ctx::All({DensIn(c, {0, 4, 10}), c.Eq("std_vol_calc_mode", 0), STD(c)})});
}

bool RefExpCoeff(const Ctx& c) {
    // The modes are split differently from those of RefTemperature: mode 4 passes here
    // unconditionally but needs STD and std_vol_calc_mode 0 there, and for mode 2 it is the
    // reverse.
    return STD(c) ? Ctx::Any({DensIn(c, {3, 4, 5, 6, 7}),
                              Ctx::All({STD(c), c.Eq("std_vol_calc_mode", 0), DensIn(c, {0, 1, 2, 8, 9, 10})})})
                  : DensIn(c, {3, 4, 5, 6, 7});
}
bool RefExpCoeff_MenuOrder(const Ctx& c) {
    return Ctx::Any({DensIn(c, {3, 4, 5, 6, 7}),
                     Ctx::All({STD(c), DensIn(c, {0, 1, 2, 8, 9, 10}), c.Eq("std_vol_calc_mode", 0)})});
}

// The flags work in the negative: 0 leaves the choice available and another value withdraws it.
// They are just read here.
bool DensCalcMayBeOff(const Ctx& c) { return c.Eq("_option_nodenscon", 0); }
bool SolidsAllowed(const Ctx& c) { return c.Eq("_option_nosolid", 0); }
bool NeitherVolumeUsed(const Ctx& c) { return Ctx::All({c.Eq("_option_nostdvol", 0), c.Eq("_option_novol", 0)}); }
bool StdVolumeUnused(const Ctx& c) { return c.Eq("_option_nostdvol", 0); }
bool VolumeUnused(const Ctx& c) { return c.Eq("_option_novol", 0); }

// ---- totalizers ----

bool Totalizer1(const Ctx& c) { return TotalizerApplies(c, "assign_totalizer_1"); }
bool Totalizer2(const Ctx& c) { return TotalizerApplies(c, "assign_totalizer_2"); }
bool AnyTotalizer(const Ctx& c) { return Ctx::Any({c.Ne("assign_totalizer_1", 0), c.Ne("assign_totalizer_2", 0)}); }
bool Tot1Assigned(const Ctx& c) { return c.Ne("assign_totalizer_1", 0); }
bool Tot2Assigned(const Ctx& c) { return c.Ne("assign_totalizer_2", 0); }
bool BothTotsAssigned(const Ctx& c) { return Ctx::All({c.Ne("assign_totalizer_2", 0), c.Ne("assign_totalizer_1", 0)}); }
// A reading of 999999 still counts as six digits; 1000000 is over. The && skips the totalizer
// while nothing is assigned to it; the plain pair below reads the totalizer first in every case.
bool Tot1OverflowNested(const Ctx& c) { return c.Ne("assign_totalizer_1", 0) && c.Gt("totalizer_1", 999999); }
bool Tot2OverflowNested(const Ctx& c) { return c.Ne("assign_totalizer_2", 0) && c.Gt("totalizer_2", 999999); }
bool Tot1Overflow(const Ctx& c) { return Ctx::All({c.Gt("totalizer_1", 999999), c.Ne("assign_totalizer_1", 0)}); }
bool Tot2Overflow(const Ctx& c) { return Ctx::All({c.Gt("totalizer_2", 999999), c.Ne("assign_totalizer_2", 0)}); }
bool Tot1MayBeOff(const Ctx& c) { return c.Eq("_option_notot1", 0); }
bool Tot2MayBeOff(const Ctx& c) { return c.Eq("_option_notot2", 0); }

// ---- current output 1 ----

bool FullScale11(const Ctx& c) { return Ctx::Any({c.Eq("dual_range_mode_1", 0), c.Eq("dual_range_mode_1", 2)}); }
bool FullScale12(const Ctx& c) { return Ctx::Any({c.Eq("dual_range_mode_1", 1), c.Eq("dual_range_mode_1", 2)}); }
bool DualRange1Set(const Ctx& c) {
    return Ctx::Any({c.Eq("dual_range_mode_1", 0), c.Eq("dual_range_mode_1", 1), c.Eq("dual_range_mode_1", 2)});
}
bool Span1Is22mA(const Ctx& c) { return Ctx::Any({c.Eq("current_range_1", 2), c.Eq("current_range_1", 3)}); }
bool Span1Is25mA(const Ctx& c) { return Ctx::Any({c.Eq("current_range_1", 0), c.Eq("current_range_1", 1)}); }

// ---- second current output (module 3) ----

bool Module3(const Ctx& c) { return c.Eq("hardware_revision", 3); }
bool FullScale21(const Ctx& c) {
    // Without module 3 this ends after one read, with neither the assignment nor the range mode
    // touched. With it, even an unassigned output has its range mode read twice.
    return c.Eq("hardware_revision", 3)
               ? Ctx::All(
                     {c.Ne("assign_iout_2", 0), Ctx::Any({c.Eq("dual_range_mode_2", 0), c.Eq("dual_range_mode_2", 2)})})
               : false;
}
bool FullScale21_ClassOrder(const Ctx& c) {
    return c.Eq("hardware_revision", 3)
               ? Ctx::All(
                     {Ctx::Any({c.Eq("dual_range_mode_2", 0), c.Eq("dual_range_mode_2", 2)}), c.Ne("assign_iout_2", 0)})
               : false;
}
bool FullScale22(const Ctx& c) {
    return c.Eq("hardware_revision", 3)
               ? Ctx::All(
                     {c.Ne("assign_iout_2", 0), Ctx::Any({c.Eq("dual_range_mode_2", 1), c.Eq("dual_range_mode_2", 2)})})
               : false;
}
bool FullScale22_ClassOrder(const Ctx& c) {
    return c.Eq("hardware_revision", 3)
               ? Ctx::All(
                     {Ctx::Any({c.Eq("dual_range_mode_2", 1), c.Eq("dual_range_mode_2", 2)}), c.Ne("assign_iout_2", 0)})
               : false;
}
bool Out2Service(const Ctx& c) {
    return c.Eq("hardware_revision", 3) ? Ctx::All({c.Ne("assign_iout_2", 0), SC(c)}) : false;
}
bool Out2Service_ClassOrder(const Ctx& c) {
    return c.Eq("hardware_revision", 3) ? Ctx::All({SC(c), c.Ne("assign_iout_2", 0)}) : false;
}
bool Iout2Assigned(const Ctx& c) { return c.Ne("assign_iout_2", 0); }
bool DualRange2Offered(const Ctx& c) {
    if (!c.Eq("hardware_revision", 3)) return false;
    bool modeSet = Ctx::Any({c.Eq("dual_range_mode_2", 0), c.Eq("dual_range_mode_2", 1), c.Eq("dual_range_mode_2", 2)});
    return Ctx::All({modeSet, c.Ne("assign_iout_2", 0)});
}
// Each span code from 0 to 3 meets one rule of this pair and one of the next: code 2 starts at 0
// mA and belongs to the 22 mA spans.
bool Span2From0mA(const Ctx& c) { return Ctx::Any({c.Eq("current_range_2", 0), c.Eq("current_range_2", 2)}); }
bool Span2From4mA(const Ctx& c) { return Ctx::Any({c.Eq("current_range_2", 1), c.Eq("current_range_2", 3)}); }
bool Span2Is22mA(const Ctx& c) { return Ctx::Any({c.Eq("current_range_2", 2), c.Eq("current_range_2", 3)}); }
bool Span2Is25mA(const Ctx& c) { return Ctx::Any({c.Eq("current_range_2", 0), c.Eq("current_range_2", 1)}); }

// ---- pulse/frequency output (modules 1 and 8) ----

bool FoutFitted(const Ctx& c) { return Ctx::Any({c.Eq("hardware_revision", 1), c.Eq("hardware_revision", 8)}); }
bool Pulse(const Ctx& c) { return FOUT(c) ? c.Eq("operation_mode", 0) : false; }
bool Frequency(const Ctx& c) { return FOUT(c) ? c.Eq("operation_mode", 1) : false; }
bool FoutAssigned(const Ctx& c) { return c.Ne("assign_fout", 0); }
bool PulseUnit(const Ctx& c) { return FOUT(c) ? Ctx::All({c.Ne("assign_fout", 0), c.Eq("operation_mode", 0)}) : false; }
bool FrequencyUnit(const Ctx& c) {
    return FOUT(c) ? Ctx::All({c.Ne("assign_fout", 0), c.Eq("operation_mode", 1)}) : false;
}

// ---- relays (modules 1 and 3) ----

bool OnLimit1(const Ctx& c) { return RelayLimit(c, "assign_relay_1", true); }
bool OnLimit1_ClassOrder(const Ctx& c) { return RelayLimit_ClassOrder(c, "assign_relay_1", true); }
bool OffLimit1(const Ctx& c) { return RelayLimit(c, "assign_relay_1", false); }
bool OffLimit1_ClassOrder(const Ctx& c) { return RelayLimit_ClassOrder(c, "assign_relay_1", false); }
bool Delay1(const Ctx& c) { return RelayDelay(c, "assign_relay_1"); }
bool OnLimit2(const Ctx& c) { return RelayLimit(c, "assign_relay_2", true); }
bool OnLimit2_ClassOrder(const Ctx& c) { return RelayLimit_ClassOrder(c, "assign_relay_2", true); }
bool OffLimit2(const Ctx& c) { return RelayLimit(c, "assign_relay_2", false); }
bool OffLimit2_ClassOrder(const Ctx& c) { return RelayLimit_ClassOrder(c, "assign_relay_2", false); }
bool Delay2(const Ctx& c) { return RelayDelay(c, "assign_relay_2"); }

// ---- batching ----

bool BatchQuantity(const Ctx& c) {
    // Variables 1 to 3 stand alone; 4 and 5 need a concentration mode as well. REL is not tested
    // here, so a caller that depends on the module has to test it.
    return Ctx::Any({In(c, "assign_batch_variable", {1, 2, 3}),
                     Ctx::All({In(c, "assign_batch_variable", {4, 5}), CONC(c)})});
}
bool Batching(const Ctx& c) { return c.Ne("assign_batch_variable", 0); }
bool BatchMayBeOff(const Ctx& c) { return c.Eq("_option_nobatch", 0); }
bool Drip(const Ctx& c) { return c.Ne("drip_page", 0); }
bool CoarseInPercent(const Ctx& c) { return c.Eq("coarsemode", 0); }

// ---- service, sensor data, device state ----

bool WriteProtected(const Ctx& c) { return c.Ne("write_protect", 0); }
bool SmartPlus(const Ctx& c) { return c.Eq("selfcheck_wert", 2); }
bool DatSelected(const Ctx& c) { return c.Ne("DAT_memory_nr", 0); }
bool TestPoint(const Ctx& c) {
    // With code_entry at the service code, local_code must match too and a test point must be
    // chosen. Otherwise a matching local_code is enough and the selection is not read.
    return SC(c) ? !Ctx::Any({c.Ne("local_code", kServiceCode), c.Eq("test_point_select", 0)})
                 : !c.Ne("local_code", kServiceCode);
}
bool TestPointOffered(const Ctx& c) { return SC(c) && c.Ne("test_point_select", 0); }
bool TestPointCoarse(const Ctx& c) {
    return SC(c) ? Ctx::Any({c.Eq("test_point_select", 1), c.Eq("test_point_select", 3)}) : false;
}
bool AdvFunctionValue(const Ctx& c) {
    // By De Morgan this is true when local_code matches and a function other than 0 is selected;
    // both values are read.
    return !Ctx::Any({c.Ne("local_code", kServiceCode), c.Eq("adv_function_select", 0)});
}
// Unlike the flags that start with _option_no, these count when they are 1; 0 or another value
// gives false.
bool ErrCommon(const Ctx& c) { return c.Eq("_option_err_common", 1); }
bool ErrParameter(const Ctx& c) { return c.Eq("_option_err_parameter", 1); }
bool ErrTotalizer(const Ctx& c) { return c.Eq("_option_err_totalizer", 1); }
bool SizeInMm(const Ctx& c) { return c.Eq("units_size_local", 0); }
bool SizeInInch(const Ctx& c) { return c.Eq("units_size_local", 1); }
bool NoModule(const Ctx& c) {
    // True for any revision code other than 1, 3 and 8, so an unknown code counts as no module.
    return !Ctx::Any({c.Eq("hardware_revision", 1), c.Eq("hardware_revision", 8), c.Eq("hardware_revision", 3)});
}
bool LastCommunicationOk(const Ctx& c) { return c.Eq("__DDC__LASTCOMMUNICATIONSTATUS", 0); }
bool HeaderStateUnread(const Ctx& c) { return c.Eq("header_state", 0); }

}  // namespace ddc::cond
