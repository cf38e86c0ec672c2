// Loop test and D/A trim: the two guided procedures that fix and trim the 4-20 mA loop current.
// Both leave through ProcessAbort, so the abort method on the list always runs at the end.
#include "src/methods/bodies.h"
#include "src/methods/run.h"

namespace ddc::methods {
namespace {

constexpr int32_t kTrimZero = 45;  // trim_pv_current_dac_zero
constexpr int32_t kTrimGain = 46;  // trim_pv_current_dac_gain

// Response codes 3 and 4: value too high / too low; the user may try again.
constexpr bool Retryable(std::uint8_t code) { return code == 3 || code == 4; }

constexpr std::string_view kLoopWarning =
    "WARN-Loop should be removed from automatic control|fr|ATTENTION- Sortir la boucle du mode automatique"
    "|de|WARNUNG-Automat. Steuerg. sollte abgeschaltet werd|kt|.b.WARN .e.ru-puno o-tokonntoro-ruwo kaizyositekudasai";
constexpr std::string_view kChooseLevel =
    "Choose analog output level|fr|Choisir le niveau de sortie analogique|de|Wert Analogausgang wählen"
    "|kt|anarogusyuturyoku reberuwo senntakusitekudasai";
// The order of the options is the meaning of the choice: LoopTest takes 0 as 4 mA, 1 as 20 mA, 2
// as a typed value and 3 as the end. Keep the order the same in each language and in step with its
// switch.
constexpr std::string_view kLevelOptions =
    "4mA;20mA;Other;End|fr|4mA;20mA;Autre;Fin|de|4mA;20mA;Anderer Wert;Ende|kt|4.b.mA;20mA;.e.sonota;syuuryou";
constexpr std::string_view kOutput = "Output|fr|Sortie|de|Ausgang|kt|syuturyoku";
// %0 stands for the first entry of the id array passed along with the text, so that entry must be
// filled before the prompt is shown.
constexpr std::string_view kFixedAt =
    "Fld dev output is fixed at %0 mA|fr|La sortie de l'instrument est fixée à %0 mA|de|Ausgang Feldgerät fest auf "
    "%0 mA|kt|fwi-rudodebaisuno syuturyokuwo %0 .b.mA.e.ni koteisiteimasu";
constexpr std::string_view kLastError =
    "Aborting method due to last error|fr|Abandon dû à la dernière erreur|de|Abbruch Vorgang wg. letzt. Fehler"
    "|kt|era-niyori tyuusisimasita";
constexpr std::string_view kConnectMeter =
    "Connect reference meter|fr|Relier indicateur de réf|de|Referenzanzeige anschl."
    "|kt|kizyunnno sokuteikini setuzokusimasu";
constexpr std::string_view kSetting4mA =
    "Setting fld dev output to 4mA|fr|Réglage de la sortie de l'instrument à 4mA|de|Setzen Ausg.Feldgerät auf 4mA"
    "|kt|fwi-rudodebaisuno syuturyokuwo 4.b.mA.e.nisimasu";
constexpr std::string_view kSetting20mA =
    "Setting fld dev output to 20mA|fr|Réglage de la sortie de l'instrument à 20 mA|de|Setzen Ausg.Feldgerät auf "
    "20mA|kt|fwi-rudodebaisuno syuturyokuwo 20.b.mA.e.nisimasu";
constexpr std::string_view kEnterMeter =
    "Enter meter value|fr|Saisir la valeur de l'indicateur|de|Wert Anzeige eing"
    "|kt|me-ta-no suutiwo nyuuryokusitekudasai";
constexpr std::string_view kEqualToMeter =
    "Fld dev output %0 mA equal to reference meter?|fr|%0 mA instrument égal à référence ?|de|Ausg.Feldgerät %0 mA "
    "gleich m. Ref. Anzeige?|kt|fwi-rudodebaisuno syuturyoku %0 .b.mA.e.to dennryuukeino hyouziha altuteimasuka?";
// Yes must stay first: its index 0 goes straight into the trim's retry flag and ends the loop,
// while No gives 1 and repeats it.
constexpr std::string_view kYesNo = "Yes;No|fr|Oui;Non|de|Ja;Nein|kt|.b.Yes;No.e.";

// Where the bodies name dynamic_variables[1].ANALOG_VALUE.
constexpr AnalogSite kLoopSet4{64, 79, 85};
constexpr AnalogSite kLoopSet20{68, 79, 85};
constexpr AnalogSite kLoopEnter{73, 103, 109};
constexpr AnalogSite kLoopVarId{107, 84, 90};
constexpr AnalogSite kTrimSet4{152, 63, 69};
constexpr AnalogSite kTrimVarId{165, 69, 75};
constexpr AnalogSite kTrimEnterZero{169, 95, 101};
constexpr AnalogSite kTrimReset4{171, 71, 77};
constexpr AnalogSite kTrimSet20{191, 63, 69};
constexpr AnalogSite kTrimEnterGain{203, 95, 101};
constexpr AnalogSite kTrimReset20{205, 71, 77};

// The end of a procedure after an error it cannot retry: tell the user, wait, leave.
void AbortOnLastError(Run& r, ht::MethodString* disp1) {
    // The callers count on ProcessAbort not returning. If it did, they would carry on after a
    // failed command, and LoopTest would go from End on to another Send.
    r.Say(disp1, kLastError);
    r.DelayFor(2, disp1);
    r.ProcessAbort();
}

}  // namespace

// Each round picks a level, writes it to the analog variable, sends command 40 and shows the
// result, until the user chooses End or a code other than 0, 3 or 4 arrives. The abort method on
// the list follows the state of the output: return_to_normal until the first successful fix,
// leave_fixed_current_mode afterwards.
void LoopTest(Ctx& c, std::string_view name, int32_t obj, VBool& inAbort) {
    // The buffers are declared before r, so they are destroyed after it; r gets only raw pointers
    // to them.
    auto status = NewBuffer(3);
    auto disp1 = NewBuffer(60);
    auto disp2 = NewBuffer(60);
    Run r(c, name, obj, inAbort);
    int32_t choice = 0;
    int32_t var_id[1] = {0};
    int32_t use_abort_method = 0;
    int32_t slen1 = 60;
    int32_t slen2 = 60;
    const Local locals[] = {
        Local::Text("status", status.get()),       Local::Int("choice", choice),
        Local::Array("var_id", var_id),            Local::Int("use_abort_method", use_abort_method),
        Local::Text("disp_string1", disp1.get()), Local::Text("disp_string2", disp2.get()),
        Local::Int("slen1", slen1),                Local::Int("slen2", slen2),
    };
    r.SetLocals(locals);

    r.Say(disp1.get(), kLoopWarning);
    r.Acknowledgement(disp1.get());
    // Listed only after the warning is acknowledged, so no abort method has been added yet if the
    // user leaves at that prompt.
    r.AddAbortMethod("return_to_normal");
    // These settings come before the first Send so that they cover each command of the procedure;
    // the code below then judges the response codes itself.
    r.SetAllCodesHandling(0);
    r.SetStatusMaskHandling(255, 0);
    r.SetXmtrStatusMaskHandling(255, 0);
    r.SetXmtrAllCodesHandling(0);
    use_abort_method = 0;

    do {
        r.Say(disp1.get(), kChooseLevel);
        r.Say(disp2.get(), kLevelOptions);
        choice = r.SelectFromList(disp1.get(), {}, disp2.get());

        switch (choice) {
            // The level must be in the analog variable before the Send below, which is shared by
            // the three level choices.
            case 0: r.FAssign(r.AnalogValue(kLoopSet4).name, 4); break;
            case 1: r.FAssign(r.AnalogValue(kLoopSet20).name, 20); break;
            case 2:
                r.Say(disp1.get(), kOutput);
                r.GetDevVarValue(disp1.get(), {}, r.AnalogValue(kLoopEnter).name);
                break;
            default: r.ProcessAbort(); break;
        }

        const std::uint8_t code = r.Send(kFixCurrent, status.get());

        // Runs until the first successful fix. A first code of 5 is shown and ends the method
        // here, a 3 matches neither branch and is reported further down, and a 0 swaps the abort
        // methods.
        if (use_abort_method == 0) {
            if (code != 0 && !Retryable(code)) {
                r.DisplayResponseStatus(kFixCurrent, code);
                AbortOnLastError(r, disp1.get());
            }
            if (code == 0) {
                // The output is now held at a fixed level, so from here on leaving must release
                // it. The flag keeps later rounds from swapping the methods again.
                r.RemoveAbortMethod("return_to_normal");
                r.AddAbortMethod("leave_fixed_current_mode");
                use_abort_method = 1;
            }
        }
        // Reached with a code of 3 or 4 in any round, or with another error once the output has
        // been fixed. A code of 3 is shown and the loop offers the levels again; a 5 ends the
        // method.
        if (code != 0) {
            r.DisplayResponseStatus(kFixCurrent, code);
            if (!Retryable(code)) {
                AbortOnLastError(r, disp1.get());
            }
        }
        if (code == 0) {
            // The id must be in place before the acknowledgement, since the text shows the output
            // level through %0.
            var_id[0] = r.VarId(r.AnalogValue(kLoopVarId).name);
            r.Say(disp1.get(), kFixedAt);
            r.Acknowledgement(disp1.get(), var_id);
        }
    } while (choice < 3);

    r.ProcessAbort();
}

namespace {

// One end point of the trim: the user reads the reference meter and types its value until the
// device accepts it and the user agrees that output and meter match.
void TrimEndPoint(Run& r, int32_t command, float level, const AnalogSite& enterSite, const AnalogSite& resetSite,
                  ht::MethodString* status, ht::MethodString* disp1, ht::MethodString* disp2, int32_t& retry,
                  const int32_t (&var_ids)[2]) {
    // The retry flag belongs to the caller and is set anew in each round, so its value on entry
    // does not matter. The function returns only with retry at 0, after an accepted value and a
    // Yes.
    do {
        r.Say(disp1, kEnterMeter);
        // The typed meter reading goes into the same analog variable that holds the output level,
        // so that the trim command can send it.
        r.GetDevVarValue(disp1, {}, r.AnalogValue(enterSite).name);
        const std::uint8_t code = r.Send(command, status);
        // Puts the nominal level back right after the Send and before the code is examined, so it
        // is restored on each path. If the user types 4.12 at the 4 mA point, the reading is sent,
        // the variable returns to 4, and the question below asks about 4 mA and not 4.12.
        r.FAssign(r.AnalogValue(resetSite).name, level);
        if (Retryable(code)) {
            r.DisplayResponseStatus(command, code);
            // Has the same effect as answering No: the user reads the meter and types a value
            // again.
            retry = 1;
        } else if (code != 0) {
            r.DisplayResponseStatus(command, code);
            AbortOnLastError(r, disp1);
        } else {
            r.Say(disp1, kEqualToMeter);
            r.Say(disp2, kYesNo);
            retry = r.SelectFromList(disp1, var_ids, disp2);
        }
    } while (retry != 0);
}

// Fixes the output at a level with command 40; any non-zero code ends the method.
void FixOutput(Run& r, float level, const AnalogSite& site, ht::MethodString* status, ht::MethodString* disp1) {
    r.FAssign(r.AnalogValue(site).name, level);
    const std::uint8_t code = r.Send(kFixCurrent, status);
    // Codes 3 and 4 end the method too, unlike in LoopTest: the level is a constant of the
    // procedure, so the user has no value to correct.
    if (code != 0) {
        r.DisplayResponseStatus(kFixCurrent, code);
        AbortOnLastError(r, disp1);
    }
}

}  // namespace

// Trims two points in a fixed order: the output is fixed at 4 mA and trimmed with the zero
// command, then fixed at 20 mA and trimmed with the gain command. FixOutput and TrimEndPoint
// return only on success, so each step can rely on the one before it.
void DacTrim(Ctx& c, std::string_view name, int32_t obj, VBool& inAbort) {
    auto status = NewBuffer(3);
    auto disp1 = NewBuffer(60);
    auto disp2 = NewBuffer(60);
    Run r(c, name, obj, inAbort);
    int32_t retry = 0;
    int32_t var_ids[2] = {0, 0};
    int32_t slen1 = 60;
    int32_t slen2 = 60;
    const Local locals[] = {
        Local::Int("retry", retry),                Local::Text("status", status.get()),
        Local::Array("var_ids", var_ids),          Local::Text("disp_string1", disp1.get()),
        Local::Text("disp_string2", disp2.get()), Local::Int("slen1", slen1),
        Local::Int("slen2", slen2),
    };
    r.SetLocals(locals);

    r.Say(disp1.get(), kLoopWarning);
    r.Acknowledgement(disp1.get());
    r.AddAbortMethod("return_to_normal");
    r.Say(disp1.get(), kConnectMeter);
    r.Acknowledgement(disp1.get());
    r.SetStatusMaskHandling(255, 0);
    r.SetAllCodesHandling(0);
    r.SetXmtrStatusMaskHandling(255, 0);
    r.SetXmtrAllCodesHandling(0);

    r.Say(disp1.get(), kSetting4mA);
    r.Acknowledgement(disp1.get());
    // Must succeed before the abort methods are swapped. If the device refuses, return_to_normal
    // is still the one listed, as the output was never fixed.
    FixOutput(r, 4, kTrimSet4, status.get(), disp1.get());
    r.RemoveAbortMethod("return_to_normal");
    r.AddAbortMethod("leave_fixed_current_mode");
    // Looked up once and used for both end points. Only the first entry is filled, which is the
    // one %0 in the question refers to.
    var_ids[0] = r.VarId(r.AnalogValue(kTrimVarId).name);
    TrimEndPoint(r, kTrimZero, 4, kTrimEnterZero, kTrimReset4, status.get(), disp1.get(), disp2.get(), retry, var_ids);

    r.Say(disp1.get(), kSetting20mA);
    r.Acknowledgement(disp1.get());
    // Moves from 4 to 20 mA without releasing the output in between. leave_fixed_current_mode
    // stays listed, so a failure here still releases the loop.
    FixOutput(r, 20, kTrimSet20, status.get(), disp1.get());
    TrimEndPoint(r, kTrimGain, 20, kTrimEnterGain, kTrimReset20, status.get(), disp1.get(), disp2.get(), retry,
                 var_ids);

    // A completed trim leaves this way too, because leave_fixed_current_mode is what releases the
    // output from 20 mA.
    r.ProcessAbort();
}

}  // namespace ddc::methods
