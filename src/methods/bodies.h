// The method bodies, one function each, grouped by what they do.
#pragma once

#include <string_view>

#include "src/framework/context.h"

namespace ddc::methods {

// enter_exit_fixed_pv_current_mode: the loop procedures fix the output with it and their abort
// methods release it.
inline constexpr int32_t kFixCurrent = 40;

using Body = void (*)(Ctx& c, std::string_view name, int32_t obj, VBool& inAbort);

// Loop test and D/A trim.
void LoopTest(Ctx&, std::string_view, int32_t, VBool&);
void DacTrim(Ctx&, std::string_view, int32_t, VBool&);

// Fixed-current, warning and send-to-device methods; the configuration-change reset; header status.
void LeaveFixedCurrentMode(Ctx&, std::string_view, int32_t, VBool&);
void ReturnToNormal(Ctx&, std::string_view, int32_t, VBool&);
void WarningMessage(Ctx&, std::string_view, int32_t, VBool&);
void RereadResetBatchCycles(Ctx&, std::string_view, int32_t, VBool&);
void ResetConfigChangedFlag(Ctx&, std::string_view, int32_t, VBool&);
void HeaderStatusUpdate(Ctx&, std::string_view, int32_t, VBool&);

// Option, error-flag, lock and local-code methods.
void SetLocalCode(Ctx&, std::string_view, int32_t, VBool&);
void UnlockPreventReset(Ctx&, std::string_view, int32_t, VBool&);
void UnlockPreventTot(Ctx&, std::string_view, int32_t, VBool&);
void ResetOptionErr(Ctx&, std::string_view, int32_t, VBool&);

// ---- bodies that differ only in their data ----
// The data is a template argument, so a method's row in the table names it and the compiler checks
// the reference.

// Sends one command and nothing else.
void SendOnly(Ctx& c, std::string_view name, int32_t obj, VBool& inAbort, int32_t command);
template <int32_t kCommand>
void Send(Ctx& c, std::string_view name, int32_t obj, VBool& inAbort) {
    SendOnly(c, name, obj, inAbort, kCommand);
}

// An option flag computed from the assignments that depend on it (option_bodies.cpp).
struct Option;
extern const Option kNoBatch, kNoDensCon, kNoTestPoint, kNoVol, kNoStdVol, kNoSolid, kNoTot1, kNoTot2, kIout1Used,
    kIout2Used;
void ComputeOption(Ctx& c, std::string_view name, int32_t obj, VBool& inAbort, const Option& option);
template <const Option& kOption>
void SetOption(Ctx& c, std::string_view name, int32_t obj, VBool& inAbort) {
    ComputeOption(c, name, obj, inAbort, kOption);
}

// Error flags that a method sets to 1.
inline constexpr std::string_view kErrCommon = "_option_err_common";
inline constexpr std::string_view kErrParameter = "_option_err_parameter";
inline constexpr std::string_view kErrTotalizer = "_option_err_totalizer";
void RaiseFlag(Ctx& c, std::string_view name, int32_t obj, VBool& inAbort, std::string_view flag);
template <const std::string_view& kFlag>
void SetFlag(Ctx& c, std::string_view name, int32_t obj, VBool& inAbort) {
    RaiseFlag(c, name, obj, inAbort, kFlag);
}

}  // namespace ddc::methods
