// The abort methods of the loop procedures, the operator warning, the send methods, the
// configuration-change reset, the header status and the batch-cycle re-read.
#include "src/methods/bodies.h"
#include "src/methods/run.h"

namespace ddc::methods {
namespace {

// The text before the first bar has no language code; after it, codes and texts alternate: fr, de,
// kt. Adjacent pieces are joined without a separator, so a space that ends a piece belongs to the
// message.
constexpr std::string_view kReturning =
    "Returning fld dev to original output|fr|Rétablissement signal de sortie originel|de|Feldgerät zurück zu "
    "Original Ausgang|kt|fwi-rudodebaisuwo motono syuturyokuni modosimasu";
constexpr std::string_view kNote =
    "NOTE-Loop may be returned to automatic control|fr|NOTA- La boucle peut être remise en mode automatique"
    "|de|HINWEIS- Autom. Steuerg ev. wieder einschalten|kt|.b.NOTE - .e.ru-puwo o-tokonntoro-runi modositekudasai";
constexpr std::string_view kSendWarning =
    "WARN-Remove loop from automatic control before sending. You may return loop to automatic control after "
    "sending.|fr|ATTENTION- Sortir la boucle du mode automatique avant de transmettre.|de|WARNUNG-Vor Senden die "
    "automatische Steuerung abschalten. Nach Senden autom. Steuerg. ev. wieder einschalten.|kt|.b.WARN - "
    ".e.de-tawo sousinnsurumaeni ru-puno o-tokonntoro-ruwo kaizyositekudasai. sousinnwo syuuryousitara ru-puwo "
    "o-tokonntoro-runi modositekudasai.";

constexpr AnalogSite kLeaveFixed{435, 63, 69};

// Device-status bits that count as an error in the header: all but 0x40 (configuration changed).
constexpr int16_t kHeaderErrorBits = 0xBF;

}  // namespace

void SendOnly(Ctx& c, std::string_view name, int32_t obj, VBool& inAbort, int32_t command) {
    Run r(c, name, obj, inAbort);
    r.SendCommand(command);
}

// Run as an abort method its checks pass, so only a response code 0 (or the host ending the run)
// ends the repetition.
void LeaveFixedCurrentMode(Ctx& c, std::string_view name, int32_t obj, VBool& inAbort) {
    // The buffers are declared before the Run and so are destroyed after it; the pointers handed
    // over through SetLocals stay valid for as long as the run exists.
    auto status = NewBuffer(3);
    auto disp1 = NewBuffer(60);
    Run r(c, name, obj, inAbort);
    int32_t var_id[1] = {0};
    int32_t slen1 = 60;
    const Local locals[] = {
        Local::Text("status", status.get()),
        Local::Array("var_id", var_id),
        Local::Text("disp_string1", disp1.get()),
        Local::Int("slen1", slen1),
    };
    r.SetLocals(locals);

    r.FAssign(r.AnalogValue(kLeaveFixed).name, 0);
    // Set before the first send. 255 is 0xFF, so the two mask calls cover all eight bits of a
    // status byte, with the same handling, 0, as the response codes.
    r.SetAllCodesHandling(0);
    r.SetXmtrAllCodesHandling(0);
    r.SetStatusMaskHandling(255, 0);
    r.SetXmtrStatusMaskHandling(255, 0);
    std::uint8_t code = 0;
    // The send comes before the test, so at least one pass is started. With answers 5, 5, 0 the
    // loop sends three times and displays two codes; each pass shows the message and waits before
    // it sends.
    do {
        r.Say(disp1.get(), kReturning);
        r.DelayFor(3, disp1.get());
        code = r.Send(kFixCurrent, status.get());
        if (code != 0) r.DisplayResponseStatus(kFixCurrent, code);
    } while (code != 0);
    r.Say(disp1.get(), kNote);
    r.Acknowledgement(disp1.get());
}

void ReturnToNormal(Ctx& c, std::string_view name, int32_t obj, VBool& inAbort) {
    auto disp1 = NewBuffer(60);
    Run r(c, name, obj, inAbort);
    int32_t slen1 = 60;
    const Local locals[] = {Local::Text("disp_string1", disp1.get()), Local::Int("slen1", slen1)};
    r.SetLocals(locals);
    r.Say(disp1.get(), kNote);
    r.Acknowledgement(disp1.get());
}

void WarningMessage(Ctx& c, std::string_view name, int32_t obj, VBool& inAbort) {
    auto disp1 = NewBuffer(126);
    Run r(c, name, obj, inAbort);
    int32_t slen1 = 125;
    const Local locals[] = {Local::Text("disp_string1", disp1.get()), Local::Int("slen1", slen1)};
    r.SetLocals(locals);
    r.Say(disp1.get(), kSendWarning);
    r.Acknowledgement(disp1.get());
}

void ResetConfigChangedFlag(Ctx& c, std::string_view name, int32_t obj, VBool& inAbort) {
    auto status = NewBuffer(3);
    Run r(c, name, obj, inAbort);
    r.SetAllCodesHandling(0);
    r.SetXmtrAllCodesHandling(0);
    r.SetStatusMaskHandling(255, 0);
    r.SetXmtrStatusMaskHandling(255, 0);
    // One attempt: a nonzero code is displayed and the body ends, with no repetition as in
    // LeaveFixedCurrentMode.
    const std::uint8_t code = r.Send(38, status.get());
    if (code != 0) r.DisplayResponseStatus(38, code);
}

void HeaderStatusUpdate(Ctx& c, std::string_view name, int32_t obj, VBool& inAbort) {
    Run r(c, name, obj, inAbort);
    const int16_t s = r.IVarValue("device_status");
    // Zero is stored first, so the branches below need only raise the state to 1, and a 1 from an
    // earlier call does not survive an error-free reading.
    r.IAssign("header_state", 0);
    // A status of 0x40 gives 0x40 & 0xBF = 0 and goes on to the communication check; 0x41 leaves
    // 0x01 and sets the state at once, without reading the communication status.
    if ((s & kHeaderErrorBits) != 0)
        r.IAssign("header_state", 1);
    else if (r.IVarValue("__DDC__LASTCOMMUNICATIONSTATUS") != 0)
        r.IAssign("header_state", 1);
    r.VAssign("header_status", "header_state");
    r.SaveValues();
}

// reset_batch_cycles is member 122 of the device's variable array.
void RereadResetBatchCycles(Ctx& c, std::string_view name, int32_t obj, VBool& inAbort) {
    Run r(c, name, obj, inAbort);
    // SendCommand has no parameter for the array member, so it is chosen through the index
    // variable before the command goes out.
    r.IAssign("variable_array_index", 122);
    r.SendCommand(144);
}

}  // namespace ddc::methods
