// HART response codes as the commands carry them. Most share value, class and text; the few that
// differ per command (2 as a mode error, 6 in plain text, the two texts of 8) get their own name.
#pragma once

#include "src/commands/command_defs.h"

namespace ddc::commands::rc {

// Response-code classes.
enum Type : int32_t { kSuccess = 0, kWarning = 2, kDataEntry = 3, kMode = 4, kMisc = 6 };

// The text holds all languages in one string split by bars: the untagged default first, then pairs
// of language tag and text. A new language is added as another pair at the end.
inline constexpr ResponseCodeDef kNoError{
    0, kSuccess, "No specific error|fr|Pas d'erreur spécifique|de|Kein spez.Fehler|kt|tokuteino era-ha arimasenn"};
inline constexpr std::string_view kInvalidSelectionText =
    "Invalid selection|fr|Mauvaise sélection|de|Ungültige Wahl|kt|mukouna senntakudesu";
// Same number and text as the next definition but another class, so a command must name the one it
// means; the number 2 alone does not tell them apart.
inline constexpr ResponseCodeDef kInvalidSelection{2, kDataEntry, kInvalidSelectionText};
inline constexpr ResponseCodeDef kInvalidSelectionMode{2, kMode, kInvalidSelectionText};
// LoopTest and the trim step let the user try again on 3 and 4. They compare the literal numbers,
// so a change here does not reach them.
inline constexpr ResponseCodeDef kTooHigh{
    3, kDataEntry, "Value was too high|fr|Val trop haute|de|Wert war zu hoch|kt|suutiga takasugimasu"};
inline constexpr ResponseCodeDef kTooLow{
    4, kDataEntry, "Value was too low|fr|Val trop basse|de|Wert w.z.niedrig|kt|suutiga hikusugimasu"};
// The compiler joins the adjacent literals with nothing between them, so the space that ends the
// first piece is part of the text.
inline constexpr ResponseCodeDef kTooFewBytes{
    5, kMisc,
    "Too few data bytes received|fr|Trop peu d'octets reçus|de|Zu wenig Datenbytes empfang|kt|tadasiku "
    "tuusinnsaremasenndesita"};
inline constexpr ResponseCodeDef kDeviceSpecific{
    6, kMisc,
    "Field device specific error|fr|Erreur spécifique instrument|de|Feldgeräte-spez.Fehler|kt|fwi-rudodebaisu era-"};
inline constexpr ResponseCodeDef kInvalidValueSelection{6, kDataEntry, "INVALID VALUE SELECTION"};
inline constexpr ResponseCodeDef kWriteProtect{
    7, kMode, "In write protect mode|fr|En mode protection d'écriture|de|Schreibschutz aktiv|kt|kakikomikinnsi mo-do"};
// A warning by class, yet the loop procedures judge by number alone: 8 is neither 0, 3 nor 4, so
// it ends them like an error.
inline constexpr ResponseCodeDef kUpdateFail{
    8, kWarning, "Update fail|fr|La mise à jour a échoué|de|Fehlerbehebung|kt|altupude-toni siltupaisimasita"};
inline constexpr ResponseCodeDef kUpdateInProgress{
    8, kWarning, "Update In progress|fr|Mise à jour en cours|de|Aktualis.in Arbeit|kt|altupude-to ziltukoutyuudesu"};
inline constexpr ResponseCodeDef kNotFixedCurrent{
    9, kMode,
    "Not in fixed current mode|fr|Pas en mode courant constant|de|Stromausg.ni.auf Festwert|kt|kotei dennryuumo-doni "
    "naltuteimasenn"};
inline constexpr ResponseCodeDef kMultidrop{
    11, kMode, "In multidrop mode|fr|En mode multipoint|de|Multikommunikat.|kt|marutidoroltupu mo-doni naltuteimasu"};
inline constexpr ResponseCodeDef kAccessRestricted{
    16, kMode, "Access restricted|fr|Accès limité|de|Zugriff eingeschr|kt|siyouseigennsareteimasu"};

}  // namespace ddc::commands::rc
