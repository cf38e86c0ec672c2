// The validity rules. One function per distinct rule; the table points each variable at its rule,
// and the same pointer serves the validity procedure and the start of the attribute procedure.
// A rule that is one of the shared conditions (VOL, SC, OUT2, ...) is that condition itself.
//
// Read semantics: every atom reads its operand afresh. A braced Ctx::All/Any list evaluates all
// of its atoms (plain rules); ?: and && read only the branch taken (nested rules).
#pragma once

#include "src/framework/conditions.h"

namespace ddc::variables::rules {

using namespace ddc::cond;

namespace detail {
// var in codes, plain: one read per code, in order.
inline bool In(const Ctx& c, std::string_view var, std::initializer_list<int> codes) {
    bool any = false;
    for (int v : codes) any = c.Eq(var, v) || any;
    return any;
}
}  // namespace detail

// ---- volume and density measurement ----

// Volume units of the local display also serve the %-volume and %-alcohol modes.
inline bool VolLocal(const Ctx& c) {
    return Ctx::Any({VOL(c), c.Eq("density_calculation", 2), c.Eq("density_calculation", 9)});
}

// A fixed standard density is used.
inline bool FixedStdDensity(const Ctx& c) { return STD(c) ? c.Eq("std_vol_calc_mode", 1) : false; }

inline bool CalcDensityLocal(const Ctx& c) {
    return STD(c) ? Ctx::Any({Ctx::All({STD(c), c.Eq("std_vol_calc_mode", 1), c.Ne("density_calculation", 3)}),
                              c.Eq("density_calculation", 3)})
                  : c.Eq("density_calculation", 3);
}

namespace detail {
inline bool DensIn(const Ctx& c, std::initializer_list<int> codes) { return In(c, "density_calculation", codes); }
}  // namespace detail

// Reference temperature: the modes that need one, or a calculated standard density otherwise.
inline bool RefTemperature(const Ctx& c) {
    return STD(c) ? Ctx::Any({detail::DensIn(c, {1, 2, 3, 5, 6, 7, 8, 9}),
                              Ctx::All({STD(c), c.Eq("std_vol_calc_mode", 0), detail::DensIn(c, {0, 4, 10})})})
                  : detail::DensIn(c, {1, 2, 3, 5, 6, 7, 8, 9});
}

// Expansion coefficient of the reference fluid.
inline bool RefExpCoeff(const Ctx& c) {
    return STD(c) ? Ctx::Any({detail::DensIn(c, {3, 4, 5, 6, 7}),
                              Ctx::All({STD(c), c.Eq("std_vol_calc_mode", 0), detail::DensIn(c, {0, 1, 2, 8, 9, 10})})})
                  : detail::DensIn(c, {3, 4, 5, 6, 7});
}

// ---- totalizers ----

namespace detail {
// The quantity assigned to a totalizer is measured: 24 atoms, all read.
inline bool TotalizerApplies(const Ctx& c, std::string_view a) {
    return Ctx::Any({c.Eq(a, 1), c.Eq(a, 2), c.Eq(a, 3), c.Eq(a, 16),
                     Ctx::All({Ctx::Any({c.Eq(a, 4), c.Eq(a, 6), c.Eq(a, 7)}), VOL(c)}),
                     Ctx::All({Ctx::Any({c.Eq(a, 5), c.Eq(a, 8), c.Eq(a, 9)}), STD(c)}),
                     Ctx::All({Ctx::Any({c.Eq(a, 10), c.Eq(a, 11), c.Eq(a, 12), c.Eq(a, 13), c.Eq(a, 14), c.Eq(a, 15)}),
                               CONC(c)})});
}
}  // namespace detail

inline bool Totalizer1(const Ctx& c) { return detail::TotalizerApplies(c, "assign_totalizer_1"); }
inline bool Totalizer2(const Ctx& c) { return detail::TotalizerApplies(c, "assign_totalizer_2"); }
inline bool AnyTotalizer(const Ctx& c) {
    return Ctx::Any({c.Ne("assign_totalizer_1", 0), c.Ne("assign_totalizer_2", 0)});
}

// ---- current output 1 ----

inline bool FullScale11(const Ctx& c) { return Ctx::Any({c.Eq("dual_range_mode_1", 0), c.Eq("dual_range_mode_1", 2)}); }
inline bool FullScale12(const Ctx& c) { return Ctx::Any({c.Eq("dual_range_mode_1", 1), c.Eq("dual_range_mode_1", 2)}); }

// ---- second current output (module 3) ----

inline bool Module3(const Ctx& c) { return c.Eq("hardware_revision", 3); }
inline bool FullScale21(const Ctx& c) {
    return c.Eq("hardware_revision", 3)
               ? Ctx::All(
                     {c.Ne("assign_iout_2", 0), Ctx::Any({c.Eq("dual_range_mode_2", 0), c.Eq("dual_range_mode_2", 2)})})
               : false;
}
inline bool FullScale22(const Ctx& c) {
    return c.Eq("hardware_revision", 3)
               ? Ctx::All(
                     {c.Ne("assign_iout_2", 0), Ctx::Any({c.Eq("dual_range_mode_2", 1), c.Eq("dual_range_mode_2", 2)})})
               : false;
}
inline bool Out2Service(const Ctx& c) {
    return c.Eq("hardware_revision", 3) ? Ctx::All({c.Ne("assign_iout_2", 0), SC(c)}) : false;
}
inline bool Iout2Assigned(const Ctx& c) { return c.Ne("assign_iout_2", 0); }

// ---- pulse/frequency output (modules 1 and 8) ----

inline bool FoutFitted(const Ctx& c) { return Ctx::Any({c.Eq("hardware_revision", 1), c.Eq("hardware_revision", 8)}); }
inline bool Pulse(const Ctx& c) { return FOUT(c) ? c.Eq("operation_mode", 0) : false; }
inline bool Frequency(const Ctx& c) { return FOUT(c) ? c.Eq("operation_mode", 1) : false; }
inline bool FoutAssigned(const Ctx& c) { return c.Ne("assign_fout", 0); }
inline bool PulseUnit(const Ctx& c) {
    return FOUT(c) ? Ctx::All({c.Ne("assign_fout", 0), c.Eq("operation_mode", 0)}) : false;
}
inline bool FrequencyUnit(const Ctx& c) {
    return FOUT(c) ? Ctx::All({c.Ne("assign_fout", 0), c.Eq("operation_mode", 1)}) : false;
}

// ---- relays (modules 1 and 3) ----

namespace detail {
// A limit value applies: the limit functions whose quantity is measured (with 7, flow direction,
// for the on-value).
inline bool RelayLimit(const Ctx& c, std::string_view a, bool withDirection) {
    return Ctx::All({REL(c), Ctx::Any({withDirection ? In(c, a, {7, 8, 9, 10, 13, 15}) : In(c, a, {8, 9, 10, 13, 15}),
                                       Ctx::All({In(c, a, {11, 12}), CONC(c)}), Ctx::All({c.Eq(a, 14), CALC(c)})})});
}
inline bool RelayDelay(const Ctx& c, std::string_view a) {
    return Ctx::All({REL(c), In(c, a, {8, 9, 10, 11, 12, 13, 14, 15})});
}
}  // namespace detail

inline bool OnLimit1(const Ctx& c) { return detail::RelayLimit(c, "assign_relay_1", true); }
inline bool OffLimit1(const Ctx& c) { return detail::RelayLimit(c, "assign_relay_1", false); }
inline bool Delay1(const Ctx& c) { return detail::RelayDelay(c, "assign_relay_1"); }
inline bool OnLimit2(const Ctx& c) { return detail::RelayLimit(c, "assign_relay_2", true); }
inline bool OffLimit2(const Ctx& c) { return detail::RelayLimit(c, "assign_relay_2", false); }
inline bool Delay2(const Ctx& c) { return detail::RelayDelay(c, "assign_relay_2"); }

// ---- batching ----

inline bool BatchQuantity(const Ctx& c) {
    return Ctx::Any({detail::In(c, "assign_batch_variable", {1, 2, 3}),
                     Ctx::All({detail::In(c, "assign_batch_variable", {4, 5}), CONC(c)})});
}
inline bool Batching(const Ctx& c) { return c.Ne("assign_batch_variable", 0); }
inline bool Drip(const Ctx& c) { return c.Ne("drip_page", 0); }

// ---- service, sensor data and placeholders ----

inline bool SmartPlus(const Ctx& c) { return c.Eq("selfcheck_wert", 2); }
inline bool DatSelected(const Ctx& c) { return c.Ne("DAT_memory_nr", 0); }
inline bool TestPoint(const Ctx& c) {
    return SC(c) ? !Ctx::Any({c.Ne("local_code", kServiceCode), c.Eq("test_point_select", 0)})
                 : !c.Ne("local_code", kServiceCode);
}
inline bool AdvFunctionValue(const Ctx& c) {
    return !Ctx::Any({c.Ne("local_code", kServiceCode), c.Eq("adv_function_select", 0)});
}
// No output module with outputs of its own is fitted.
inline bool NoModule(const Ctx& c) {
    return !Ctx::Any({c.Eq("hardware_revision", 1), c.Eq("hardware_revision", 8), c.Eq("hardware_revision", 3)});
}

}  // namespace ddc::variables::rules
