// Conditional classes, handlings and formats. Where a class condition is the variable's validity
// rule, the table points at the rule itself; the conditions here differ from their rule in the
// order of their atoms (and so in the order of the reads).
#pragma once

#include "src/framework/conditions.h"
#include "src/variables/validity_rules.h"

namespace ddc::variables::conds {

using namespace ddc::cond;
using rules::detail::In;

// ---- class conditions ----

inline bool CalcDensityLocal(const Ctx& c) {
    return STD(c) ? Ctx::Any({c.Eq("density_calculation", 3),
                              Ctx::All({c.Ne("density_calculation", 3), c.Eq("std_vol_calc_mode", 1), STD(c)})})
                  : c.Eq("density_calculation", 3);
}

inline bool FullScale21(const Ctx& c) {
    return c.Eq("hardware_revision", 3)
               ? Ctx::All(
                     {Ctx::Any({c.Eq("dual_range_mode_2", 0), c.Eq("dual_range_mode_2", 2)}), c.Ne("assign_iout_2", 0)})
               : false;
}
inline bool FullScale22(const Ctx& c) {
    return c.Eq("hardware_revision", 3)
               ? Ctx::All(
                     {Ctx::Any({c.Eq("dual_range_mode_2", 1), c.Eq("dual_range_mode_2", 2)}), c.Ne("assign_iout_2", 0)})
               : false;
}
inline bool Out2Service(const Ctx& c) {
    return c.Eq("hardware_revision", 3) ? Ctx::All({SC(c), c.Ne("assign_iout_2", 0)}) : false;
}

namespace detail {
inline bool RelayLimit(const Ctx& c, std::string_view a, bool withDirection) {
    return Ctx::All({REL(c), Ctx::Any({withDirection ? In(c, a, {7, 8, 9, 10, 13, 15}) : In(c, a, {8, 9, 10, 13, 15}),
                                       Ctx::All({c.Eq(a, 14), CALC(c)}), Ctx::All({In(c, a, {11, 12}), CONC(c)})})});
}
}  // namespace detail

inline bool OnLimit1(const Ctx& c) { return detail::RelayLimit(c, "assign_relay_1", true); }
inline bool OffLimit1(const Ctx& c) { return detail::RelayLimit(c, "assign_relay_1", false); }
inline bool OnLimit2(const Ctx& c) { return detail::RelayLimit(c, "assign_relay_2", true); }
inline bool OffLimit2(const Ctx& c) { return detail::RelayLimit(c, "assign_relay_2", false); }

// ---- handling conditions ----

inline bool WriteProtected(const Ctx& c) { return c.Ne("write_protect", 0); }

// header_status: while the last communication succeeded, writable alone until the device status
// has been read (header_state 0), readable alone after; otherwise both.
enum class HeaderAccess { WriteOnly, ReadOnly, ReadWrite };
inline HeaderAccess HeaderStatus(const Ctx& c) {
    if (c.Eq("__DDC__LASTCOMMUNICATIONSTATUS", 0))
        return c.Eq("header_state", 0) ? HeaderAccess::WriteOnly : HeaderAccess::ReadOnly;
    return HeaderAccess::ReadWrite;
}

// ---- format rules ----

// Reads `var` once and compares that value with each code in turn; the index of the first equal
// code, or -1.
int SelectCode(const Ctx& c, std::string_view var, std::initializer_list<int> codes);

// Fine dosing in percent shows whole numbers.
inline void CoarseQty(const Ctx& c, ht::VariableType* t) {
    t->SetDisplayFormat(c.Eq("coarsemode", 0) ? ".0f" : ".3f");
    t->SetEditFormat(c.Eq("coarsemode", 0) ? ".0f" : ".3f");
}

// The sensor coefficient selected: temperature coefficients whole, temperature limits with one
// decimal, the rest with four. One read of the selection.
inline void DatContent(const Ctx& c, ht::VariableType* t) {
    static constexpr std::string_view kFormats[] = {".0f", ".0f", ".1f", ".1f"};
    int i = SelectCode(c, "DAT_memory_nr", {7, 8, 11, 12});
    t->SetDisplayFormat(i < 0 ? std::string_view(".4f") : kFormats[i]);
}

// Test points 1 and 3 (frequency and current) show one decimal while the service code is entered.
inline void TestPoint(const Ctx& c, ht::VariableType* t) {
    bool coarse = SC(c) ? Ctx::Any({c.Eq("test_point_select", 1), c.Eq("test_point_select", 3)}) : false;
    t->SetDisplayFormat(coarse ? ".1f" : ".3f");
}

}  // namespace ddc::variables::conds
