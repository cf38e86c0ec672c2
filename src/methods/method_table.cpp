/*
 * Binds each method's name to its label, help, class flag and body in one constant table, and
 * answers the host's requests from it. A method's index is its row number in kMethods, shared by
 * Names, ComputeAttrs and ExecuteBody, so rows cannot move without changing what an index means. A
 * call by name is first turned into an index and then takes the same path as a call by index. When
 * a body is aborted, the LeaveBody exception ends in ExecuteBody, so the caller sees a normal
 * return.
 */
#include <string_view>

#include "src/framework/item_names.h"
#include "src/framework/names.h"
#include "src/methods/bodies.h"
#include "src/methods/methods.h"
#include "src/methods/run.h"

namespace ddc::methods {
namespace {

// The one class flag a method sets after clearing all eleven; the first five leave the set alone.
constexpr int32_t kClassUntouched = -1;

// The views point into string literals, so a row owns nothing and the whole table can be a
// compile-time constant.
struct MethodDef {
    std::string_view name;
    std::string_view label;
    std::string_view help;  // empty: the procedure sets no help
    // Number of the one class flag left set, or kClassUntouched.
    int32_t cls;
    Body body;
};

// Adjacent literals join with nothing between them, so each piece must bring its own trailing
// space or start with a language mark such as |fr|. Text before the first mark carries no language
// code.
constexpr std::string_view kLoopTestHelp =
    "Loop test- Allows the User to manually manipulate the Analog Output to a selected constant output value."
    "|fr|Test de boucle- Permet à l'utilisateur de donner manuellement à la sortie analogique une valeur constante."
    "|de|Meßkreistest- ermöglicht es, den Analogausgang auf einen gewünschten festen Wert einzustellen."
    "|kt|ru-putesuto - anarogusyuturyokuwo yu-za-gasenntakusita ataide koteisyuturyokusimasu";

constexpr std::string_view kDacTrimHelp =
    "Digital to Analog Trim- Allows the calibration of a selected Analog Output with an external reference at the "
    "operating endpoints of the Analog Output."
    "|fr|Ajustage de sortie analogique- Permet l'étalonnage d'une sortie analogique sélectionnée par rapport à une "
    "référence externe aux limites de la plage de fonctionnement de la sortie analogique."
    "|de|Digital zu Analog Abgleich- ermöglicht die Einstellung eines gewählten Analogausgangs mit einem "
    "Referenznormal an den Endpunkten des analogen Ausgangs."
    "|kt|.b.D/A .e.torimu (dezitaru/anarogu torimu) - opere-thinngu enndopoinntonitaisuru anarogusyuturyokuto "
    "gaibusizikeitono kyaribure-syonnwo okonaimasu.";

constexpr std::string_view kLeaveFixedHelp =
    "Leaving Fixed Current Mode- Takes the Analog Output out of a mode where the output was a constant value, and "
    "returns the output to a mode where the output the tracks the input."
    "|fr|Sortie du mode courant constant- Fait sortir la sortie analogique sélectionnée du mode courant constant "
    "pour la ramener dans un mode où elle suit les variations du signal d'entrée."
    "|de|Fest-Stromausgang beenden- Der analoge Ausgang war auf einen bestimmten Ausgangswert fest eingestellt. Es "
    "erfolgt die Rückkehr zu der Betriebsart, bei der der Ausgang wieder dem Eingangswert folgt.";

constexpr std::string_view kResetCcfHelp =
    "|en|Clear the Configuration Changed Flag of the device. It has to be cleared manually.|de|Zurücksetzen des "
    "Konfigurationsmerkers (Configuration Changed Flag). Es muss vom Anwender manuell zurückgesetzt werden.";

// Several rows may share a body: the tag, descriptor and date rows all run Send<18>, so there only
// the name tells them apart. A body that needs to know which row was called has to look at the
// name it is passed.
constexpr MethodDef kMethods[] = {
    {"loop_test", "Loop test|fr|Test boucle|de|Meßkreistest|kt|ru-putesuto", kLoopTestHelp, kClassUntouched, &LoopTest},
    {"dac_trim", "D/A trim|fr|Ajustage CNA|de|D/A Abgleich|kt|.b.D/A .e.torimu", kDacTrimHelp, kClassUntouched, &DacTrim},
    {"leave_fixed_current_mode",
     "Leaving fixed crnt mode|fr|Stie mde courant cst|de|Ende Fest-Stromausgang|kt|kotei dennryuumo-dowo owarimasu",
     kLeaveFixedHelp, kClassUntouched, &LeaveFixedCurrentMode},
    {"return_to_normal",
     "Aborting return to normal|fr|Abandon retour norm|de|Abbruch Rückk. zu normal|kt|no-marumo-doni modosimasu", {},
     kClassUntouched, &ReturnToNormal},
    {"warning_message",
     "Set loop to manual|fr|Mettre bcle en man|de|Kreis a.Hand nehm.|kt|ru-puwo manyuarunisimasu", {},
     kClassUntouched, &WarningMessage},
    {"method_reread_reset_batch_cycles", "", {}, 1, &RereadResetBatchCycles},
    {"set_local_code", "set local code", {}, 8, &SetLocalCode},
    {"send_polling_address_to_device", "x", {}, 1, &Send<6>},
    {"send_tag_to_device", "x", {}, 1, &Send<18>},
    {"send_descriptor_to_device", "x", {}, 1, &Send<18>},
    {"send_message_to_device", "x", {}, 1, &Send<17>},
    {"send_date_to_device", "x", {}, 1, &Send<18>},
    {"send_burst_command_number_to_device", "x", {}, 1, &Send<108>},
    {"send_burst_mode_select_to_device", "x", {}, 1, &Send<109>},
    {"unlock_prevent_reset", "unlock prevent reset", {}, 4, &UnlockPreventReset},
    {"unlock_prevent_tot", "unlock prevent tot", {}, 4, &UnlockPreventTot},
    {"set_option_nobatch", "set_option_nobatch", {}, 4, &SetOption<kNoBatch>},
    {"set_option_nodenscon", "set_option_nodenscon", {}, 4, &SetOption<kNoDensCon>},
    {"set_option_notestpoint", "set_option_notestpoint", {}, 4, &SetOption<kNoTestPoint>},
    {"set_option_novol", "set_option_novol", {}, 4, &SetOption<kNoVol>},
    {"set_option_nostdvol", "set_option_nostdvol", {}, 4, &SetOption<kNoStdVol>},
    {"set_option_nosolid", "set_option_nosolid", {}, 4, &SetOption<kNoSolid>},
    {"set_option_notot1", "set_option_notot1", {}, 4, &SetOption<kNoTot1>},
    {"set_option_notot2", "set_option_notot2", {}, 4, &SetOption<kNoTot2>},
    {"set_option_iout1_used", "set_option_iout1_used", {}, 4, &SetOption<kIout1Used>},
    {"set_option_iout2_used", "set_option_iout2_used", {}, 4, &SetOption<kIout2Used>},
    {"set_option_err_common", "set_option_err_common", {}, 4, &SetFlag<kErrCommon>},
    {"set_option_err_parameter", "set_option_err_parameter", {}, 4, &SetFlag<kErrParameter>},
    {"set_option_err_totalizer", "set_option_err_totalizer", {}, 4, &SetFlag<kErrTotalizer>},
    {"reset_option_err", "reset_option_err", {}, 4, &ResetOptionErr},
    {"__DDC__ResetCCFMethod", "|en|Clear Configuration Changed Flag|de|Löschen des Konfigurationsmerkers", kResetCcfHelp,
     9, &ResetConfigChangedFlag},
    {"header_status_update", "Updates header Status", {}, 0, &HeaderStatusUpdate},
};
// Compares the table with the separately produced name list at compile time, so a row added or
// renamed on one side alone stops the build.
static_assert(SameNames(NamesOf(kMethods), item_names::methods), "cmake/item_names.cmake misreads this table");

}  // namespace

// The array is static because the returned span only points at it; an ordinary local would be gone
// once the function returns.
std::span<const std::string_view> Names() {
    static constexpr auto names = NamesOf(kMethods);
    return names;
}

// The index is not range-checked here, so it must be below the number of rows.
void ComputeAttrs(Ctx&, std::size_t index, ht::MethodItem* method) {
    const MethodDef& d = kMethods[index];
    method->SetLabel(d.label);
    // With empty help SetHelp is not called at all, which differs from setting an empty text.
    if (!d.help.empty()) method->SetHelp(d.help);
    if (d.cls != kClassUntouched) {
        ht::MethodClassSet* set = NotNothing(method->ClassSet(), "MethodClassSet");
        // Clearing comes first so that a single flag remains: set_local_code, with cls 8, ends
        // with flag 8 alone. After the Set call, clearing would wipe the flag again.
        ClearMethodClasses(set);
        set->Set(d.cls, com::VTrue);
    }
}

// Validity is the host's: no method has a rule.
void ComputeValidity(Ctx&, std::size_t, ht::MethodItem*) {}

// Only LeaveBody is absorbed; any other exception passes on to the caller. Abort methods run
// through here too, each with its own try block, so leaving one of them early does not unwind the
// body that was aborted.
void ExecuteBody(Ctx& c, std::size_t index, std::string_view name, int32_t obj, VBool& inAbort) {
    try {
        kMethods[index].body(c, name, obj, inAbort);
    } catch (const LeaveBody&) {
        // The abort protocol has run the abort methods: the body ends here.
    }
}

// The body receives the caller's name, not the table's copy, and uses it to obtain its method
// environment.
void ExecuteBodyNamed(Ctx& c, std::string_view name, int32_t obj, VBool& inAbort) {
    if (auto i = IndexOf<&Names>().Find(name)) ExecuteBody(c, *i, name, obj, inAbort);
}

}  // namespace ddc::methods
