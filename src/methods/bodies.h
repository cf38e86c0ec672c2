// The method bodies, one function each, grouped by what they do.
#pragma once

#include <string_view>

#include "src/framework/context.h"

namespace ddc::methods {

using Body = void (*)(Ctx& c, std::string_view name, int32_t obj, VBool& inAbort);

// Loop test and D/A trim.
void LoopTest(Ctx&, std::string_view, int32_t, VBool&);
void DacTrim(Ctx&, std::string_view, int32_t, VBool&);

// Fixed-current, warning and send-to-device methods; the configuration-change reset; header status.
void LeaveFixedCurrentMode(Ctx&, std::string_view, int32_t, VBool&);
void ReturnToNormal(Ctx&, std::string_view, int32_t, VBool&);
void WarningMessage(Ctx&, std::string_view, int32_t, VBool&);
void RereadResetBatchCycles(Ctx&, std::string_view, int32_t, VBool&);
void SendPollingAddress(Ctx&, std::string_view, int32_t, VBool&);
void SendTag(Ctx&, std::string_view, int32_t, VBool&);
void SendDescriptor(Ctx&, std::string_view, int32_t, VBool&);
void SendMessage(Ctx&, std::string_view, int32_t, VBool&);
void SendDate(Ctx&, std::string_view, int32_t, VBool&);
void SendBurstCommandNumber(Ctx&, std::string_view, int32_t, VBool&);
void SendBurstModeSelect(Ctx&, std::string_view, int32_t, VBool&);
void ResetConfigChangedFlag(Ctx&, std::string_view, int32_t, VBool&);
void HeaderStatusUpdate(Ctx&, std::string_view, int32_t, VBool&);

// Option, error-flag, lock and local-code methods.
void SetLocalCode(Ctx&, std::string_view, int32_t, VBool&);
void UnlockPreventReset(Ctx&, std::string_view, int32_t, VBool&);
void UnlockPreventTot(Ctx&, std::string_view, int32_t, VBool&);
void SetOptionNoBatch(Ctx&, std::string_view, int32_t, VBool&);
void SetOptionNoDensCon(Ctx&, std::string_view, int32_t, VBool&);
void SetOptionNoTestPoint(Ctx&, std::string_view, int32_t, VBool&);
void SetOptionNoVol(Ctx&, std::string_view, int32_t, VBool&);
void SetOptionNoStdVol(Ctx&, std::string_view, int32_t, VBool&);
void SetOptionNoSolid(Ctx&, std::string_view, int32_t, VBool&);
void SetOptionNoTot1(Ctx&, std::string_view, int32_t, VBool&);
void SetOptionNoTot2(Ctx&, std::string_view, int32_t, VBool&);
void SetOptionIout1Used(Ctx&, std::string_view, int32_t, VBool&);
void SetOptionIout2Used(Ctx&, std::string_view, int32_t, VBool&);
void SetOptionErrCommon(Ctx&, std::string_view, int32_t, VBool&);
void SetOptionErrParameter(Ctx&, std::string_view, int32_t, VBool&);
void SetOptionErrTotalizer(Ctx&, std::string_view, int32_t, VBool&);
void ResetOptionErr(Ctx&, std::string_view, int32_t, VBool&);

}  // namespace ddc::methods
