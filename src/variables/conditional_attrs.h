// Attributes chosen by current values: the handling of header_status and the formats that follow
// other variables. Their conditions live with all the others in conditions.h.
#pragma once

#include "src/rules/conditions.h"

namespace ddc::variables::attrs {

// ---- handling ----

// header_status: while the last communication succeeded, writable alone until the device status
// has been read (header_state 0), readable alone after; otherwise both.
enum class HeaderAccess { WriteOnly, ReadOnly, ReadWrite };
inline HeaderAccess HeaderStatus(const Ctx& c) {
    if (cond::LastCommunicationOk(c))
        return cond::HeaderStateUnread(c) ? HeaderAccess::WriteOnly : HeaderAccess::ReadOnly;
    return HeaderAccess::ReadWrite;
}

// ---- format rules ----

// Reads `var` once and compares that value with each code in turn; the index of the first equal
// code, or -1.
int SelectCode(const Ctx& c, std::string_view var, std::initializer_list<int> codes);

// Fine dosing in percent shows whole numbers; each format reads the mode anew.
inline void CoarseQty(const Ctx& c, ht::VariableType* t) {
    t->SetDisplayFormat(cond::CoarseInPercent(c) ? ".0f" : ".3f");
    t->SetEditFormat(cond::CoarseInPercent(c) ? ".0f" : ".3f");
}

// The sensor coefficient selected: temperature coefficients whole, temperature limits with one
// decimal, the rest with four. One read of the selection.
inline void DatContent(const Ctx& c, ht::VariableType* t) {
    static constexpr std::string_view kFormats[] = {".0f", ".0f", ".1f", ".1f"};
    int i = SelectCode(c, "DAT_memory_nr", {7, 8, 11, 12});
    t->SetDisplayFormat(i < 0 ? std::string_view(".4f") : kFormats[i]);
}

// Test points 1 and 3 (frequency and current) show one decimal while the service code is entered.
inline void TestPoint(const Ctx& c, ht::VariableType* t) { t->SetDisplayFormat(cond::TestPointCoarse(c) ? ".1f" : ".3f"); }

}  // namespace ddc::variables::attrs
