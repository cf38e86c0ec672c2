// The universal and common-practice code tables, the maker's and the device's own codes, and the
// variables that copy their texts from a code table at every call.
#include "src/variables/enums/entry.h"
#include "src/variables/enums/lists.h"
#include "src/variables/enums/hart_tables.h"

namespace ddc::variables::enums {
namespace {

// The four texts that every code table shares for its reserved codes.
constexpr std::string_view kNotUsed = "Not used|fr|Non utilisé|de|Nicht verwendet|kt|siyousinai";
// A text is a single string: a first wording without a language code, then pairs of code and
// wording, all separated by bars. A language can be left out, as several entries below do.
constexpr std::string_view kNone = "None|fr|Néant|de|Kein|kt|nasi";
constexpr std::string_view kUnknown = "Unknown|fr|Inconnu|de|Unbekannt|kt|mikakuninn";
// Also used outside kReserved, by tables that want this text alone: under 253 in
// kUniqueDeviceTypeCode and kTransferFunction, and under 6 in kPhysicalSignalingCodes.
constexpr std::string_view kSpecial = "Spcl|fr|Spécial|de|Sonder|kt|supesyaru";

// Reserved codes close most tables.
constexpr Entry kReserved[] = {{250, kNotUsed}, {251, kNone}, {252, kUnknown}, {253, kSpecial}};

// Has its own entry for 253, so it is listed through Fixed; WithReserved would add 253 a second
// time.
constexpr Entry kUniqueDeviceTypeCode[] = {
    {0, "ASCII Term|fr|Term ASCII|kt|.b.ASCII Term.e."},
    {253, kSpecial},
    {254, "Expansion|fr|Expansion|de|Expansion|kt|kakutyou"},
};

// Each entry carries its value, so the jump from 5 to 231 needs no filler entries and an entry's
// position means nothing. The reserved codes 250 to 253 are not written here because WithReserved
// appends them.
constexpr Entry kTransferFunctionCode[] = {
    {0, "Linear|fr|Linéaire|de|Linear|kt|rinia", "Linear|fr|Linéaire|kt|rinia"},
    {1, "Sq root|fr|Racine carrée|de|Radiziert|kt|sukuwhea ru-to",
     "Square root|fr|Racine carrée|de|Radiziert|kt|sukuwhea ru-to"},
    {2, "Sq root to 3rd powr|de|Rad:3. Potenz|kt|sukuwhearu-to 3zi kinnzi",
     "Square Root to the Third Power|fr|Racine carrée à la puissance 3|de|Radiziert zur dritten Potenz|kt|sukuwhea ru-to 3zi kinnzi"},
    {3, "Sq root to 5th powr|de|Rad:5. Potenz|kt|sukuwhearu-to 5zi kinnzi",
     "Square Root to the Fifth Power|fr|Racine carrée à la puissance 5|de|Radiziert zur fünften Potenz|kt|sukuwhea ru-to 5zi kinnzi"},
    {4, "Spcl curve|fr|Courbe spéc|de|Sonderkurve|kt|supesyaru ka-bu",
     "Special curve|fr|Courbe spéciale|de|Sonderkurve|kt|supesyaru ka-bu"},
    {5, "Square|fr|Carré|de|Quadrat", "Square"},
    {231, "Sq root+ spcl curve|fr|Rac carrée + cs|de|Radiz.+ Sonderkurve|kt|sukuwhea ru-to + supesyaru ka-bu",
     "Square Root Plus Special Curve|fr|Racine carrée plus courbe spéciale|de|Radiziert plus Sonderkurve|kt|sukuwhea ru-to purasu supesyaru ka-bu"},
    {232, "Sq R to 3rd P+SCurv|fr|R carrée p 3 + cs|de|Rad:3.Pot.+Sonderk.|kt|3zi kinnzi + supesyaru ka-bu",
     "Square Root to the Third Power Plus Special Curve|fr|Racine carrée à la puissance 3 plus courbe spéciale|de|Radiziert zur dritten Potenz plus Sonderkurve|kt|sukuwhea ru-to 3zi kinnzi purasu supesyaru ka-bu"},
    {233, "Sq R to 5th P+SC|fr|R carrée p 5 + cs|de|Rad:5.Pot.+Sondk|kt|5zi kinnzi + supesyaru ka-bu",
     "Square Root to the Fifth Power Plus Special Curve|fr|Racine carrée à la puissance 5 plus courbe spéciale|de|Radiziert zur fünften Potenz plus Sonderkurve|kt|sukuwhea ru-to 5zi kinnzi purasu supesyaru ka-bu"},
};

// A table that goes through WithReserved must keep its own values clear of 250 to 253; 239 is
// still outside that range.
constexpr Entry kAlarmSelectionCode[] = {
    {0, "Hi|fr|Haut|de|Hoch", "High|fr|Haut|de|Hoch|kt|hai"},
    {1, "Lo|fr|Bas|de|Tief", "Low|fr|Bas|de|Tief|kt|ro-"},
    {239, "Hold last out valu|fr|Figer der val sortie|de|L.Wert Ausg.geh.|kt|saisinn ho-rudoti",
     "Hold Last Output Value|fr|Conserver la dernière valeur de sortie|de|Letzt.Wert Ausg.gehalt|kt|saigono syuturyokutiwo ho-rudo"},
};

// The variable write_protect copies the descriptions of 0 and 1 by value, so removing or
// renumbering an entry here also breaks that lookup. The same holds for kBurstModeControlCode and
// burst_mode_select.
constexpr Entry kWriteProtectCode[] = {
    {0, "No|fr|Non|de|Nein|kt|.b.No.e.",
     "Not Write Protected|fr|Non protégé en écriture|de|Nicht schreibgesch.|kt|kakikomikinnsini naltuteimasenn"},
    {1, "Yes|fr|Oui|de|Ja|kt|.b.Yes.e.",
     "Write Protected|fr|Protégé en écriture|de|Schreibgeschützt|kt|kakikomikinnsi desu"},
};

constexpr Entry kBurstModeControlCode[] = {
    {0, "Off|fr|Arrêt|de|Aus|kt|.b.Off.e."},
    {1, "On|fr|Marche|de|Ein|kt|.b.On.e."},
};

// Only 0 to 2 are copied into physical_signaling_code, as set by kPhysicalSignalingValues. A code
// added here does not appear there until that range is widened.
constexpr Entry kPhysicalSignalingCodes[] = {
    {0, "Bell 202 current|fr|Courant Bell 202|de|Bell 202 Strom|kt|.b.Bell 202 .e.dennryuu"},
    {1, "Bell 202 voltage|fr|Tension Bell 202|de|Bell 202 Spannung|kt|.b.Bell 202 .e.dennatu"},
    {2, "RS-485|fr|RS 485|kt|.b.RS-485.e."},
    {3, "RS-232|fr|RS 232|de|RS-232|kt|.b.RS-232.e.",
     "Standards designation.|fr|Désignation standard.|de|Standard Schnittstelle.|kt|hyouzyunn meisyou"},
    {6, kSpecial},
};

// device_flags reuses these values as bits, so each is a power of two: 3 would be the first two
// flags together, not a third flag.
constexpr Entry kFlagAssignment[] = {
    {1, "Multisnsr dev|fr|App multicapteur|de|Mehrsensorengerät|kt|marutisennsa- debaisu",
     "Multi Sensor Field Device|fr|Instrument multicapteur|de|Mehrfachsensor Feldgerät|kt|marutisennsa- fwi-rudodebaisu"},
    {2,
     "Command #39, EEPROM cntrl, required|fr|Cde 39, EEPROM req|de|Befehl #39, EEPROM Steuerung benöt.|kt|komanndo #39, .b.EEPROM .e.konntoro-ru, rikuesuto"},
    {4, "Protocol bridge dev|fr|Conv protocole|de|Ger.z.Protokollums.|kt|purotokoru buriltuzi debaisu"},
};

constexpr Entry kOperatingModeCode[] = {
    {0, "Normal|fr|Normal|kt|no-maru"},
};

constexpr Entry kAnalogOutputNumbersCode[] = {
    {1, "AO1|fr|Sortie ana 1|de|Analogausgang 1|kt|.b.AO1.e.",
     "Analog Output 1|fr|Sortie analogique 1|de|Analogausgang 1|kt|anarogusyuturyoku 1"},
    {2, "AO2|fr|Sortie ana 2|de|Analogausgang 2|kt|.b.AO2.e.",
     "Analog Output 2|fr|Sortie analogique 2|de|Analogausgang 2|kt|anarogusyuturyoku 2"},
    {3, "AO3|fr|Sortie ana 3|de|Analogausgang 3|kt|.b.AO3.e.",
     "Analog Output 3|fr|Sortie analogique 3|de|Analogausgang 3|kt|anarogusyuturyoku 3"},
    {4, "AO4|fr|Sortie ana 4|de|Analogausgang 4|kt|.b.AO4.e.",
     "Analog Output 4|fr|Sortie analogique 4|de|Analogausgang 4|kt|anarogusyuturyoku 4"},
};

constexpr Entry kBurstCommandNumber[] = {
    {1, "PV|fr|Variable principale|de|Hauptvariable|kt|.b.PV.e.",
     "Primary Variable|fr|Variable primaire|de|Hauptvariable|kt|itizihennsuu"},
    {2, "% range/current|fr|% échelle & courant|de|% Meßspanne/Strom|kt|% rennzi/dennryuu",
     "Percent of Range of the Primary Variable and Analog Output 1 Current|fr|Pourcentage d'étendue de mesure de la variable primaire et courant de la sortie analogique 1.|de|Prozent der Meßspanne der Hauptvariablen und Strom Analogausgang 1|kt|itizihennsuuno rennzino pa-senntooyobi anarogusyuturyoku 1 dennryuu"},
    {3, "Process vars/crnt|fr|Var proc/courant|de|Proz.variab/Strom|kt|purosesu bariaburu/dennryuu",
     "All Dynamic Process Variables and Analog Output 1 Current|fr|Toutes les variables de procédé dynamiques et courant de la sortie analogique 1.|de|Alle dynamischen Prozeßvariablen und Strom Analogausg. 1|kt|subeteno dainamiltuku purosesu bariaburuoyobi anarogusyuturyoku 1 dennryuu."},
};

// A shorter list than kTransferFunctionCode with its texts written out, not copied, so a wording
// changed in one table has to be changed in the other as well.
constexpr Entry kTransferFunction[] = {
    {0, "Linear|fr|Linéaire|de|Linear|kt|rinia"},
    {1, "Sq root|fr|Racine carrée|de|Radiziert|kt|sukuwhea ru-to"},
    {253, kSpecial},
};

// ---- texts copied from a code table ----

struct Range {
    // Both ends are included; a single value is written with equal ends, such as {100, 100}.
    int32_t first, last;
};

// `source` is the name of a variable, looked up while entries are being added, not the name of an
// array in this code. `values` only points at its ranges, which therefore have to be static data.
struct Copied {
    std::string_view source;
    std::span<const Range> values;
};

constexpr Range kPhysicalSignalingValues[] = {{0, 2}};
// Split in two because 3 is not a single bit: {1, 2} yields 1 and 2, {4, 4} yields 4.
constexpr Range kFlagBits[] = {{1, 2}, {4, 4}};
// Gives six entries, 0, 1 and 250 to 253, which is what WithReserved builds for both source
// tables: two codes of their own plus the four reserved ones.
constexpr Range kProtectAndBurstValues[] = {{0, 1}, {250, 253}};
// Gives 74 + 1 + 4 = 79 entries. Each of these values must exist in the source list, because the
// copy looks every one of them up.
constexpr Range kDistributorValues[] = {{1, 74}, {100, 100}, {250, 253}};

// The source names are plain strings, so the compiler does not catch a misspelled one. Here source
// and target differ by one letter: physical_signaling_codes supplies physical_signaling_code.
constexpr Copied kPhysicalSignalingCode{"physical_signaling_codes", kPhysicalSignalingValues};
constexpr Copied kDeviceFlags{"flag_assignment", kFlagBits};
constexpr Copied kWriteProtect{"write_protect_code", kProtectAndBurstValues};
constexpr Copied kPrivateLabelDistributor{"company_identification_code", kDistributorValues};
constexpr Copied kBurstModeSelect{"burst_mode_control_code", kProtectAndBurstValues};

// One lookup chain per entry: the source variable afresh, its entry, the entry's variable, its type,
// the entry of the same value, its description. The source's help is never copied.
template <class E>
void CopyDescription(const Ctx& c, std::string_view source, int32_t value, E* entry) {
    // Each pointer is checked, under the name of its type, before the next step uses it, so a
    // break in the chain is tied to the link where it occurred.
    auto var = c.Variable(source);
    hc::ItemEntry* item = NotNothing(var->Entry(), "ItemEntry");
    ht::VariableItem* sourceVar = NotNothing(item->Variable(), "VariableItem");
    ht::VariableType* type = NotNothing(sourceVar->Type(), "VariableType");
    // The lookup goes by value, not by position: 250 finds the "Not used" entry that WithReserved
    // appended to the source. It uses EnumValue even when the entry being filled is a bit entry,
    // so flag_assignment is read as a plain enumeration.
    ht::EnumValue* sourceEntry = NotNothing(type->EnumValue(value), "EnumValue");
    entry->SetDescription(sourceEntry->Description());
}

// Values are added range by range in ascending order; for write_protect that is 0, 1, 250, 251,
// 252, 253. Each one costs a full lookup through the source variable, so the source's own entries
// must be available by the time this runs.
void AddCopied(const Ctx& c, ht::VariableType* type, const Copied& copied) {
    for (Range r : copied.values) {
        for (int32_t v = r.first; v <= r.last; ++v) {
            auto e = ht::New<ht::EnumValue>();
            NotNothing(e.get(), "EnumValue");
            e->SetValue(v);
            CopyDescription(c, copied.source, v, e.get());
            // The help is written as an empty text and not left unset, even where the source entry
            // has a longer text.
            e->SetHelp("");
            // The entry goes into the type only after value, description and help are in place.
            // The value is given twice, once inside the entry and once as the key it is added
            // under.
            type->AddEnumValue(v, e.get());
        }
    }
}

// Bit entries carry no action, no class set and no status classes.
void AddCopiedBits(const Ctx& c, ht::VariableType* type, const Copied& copied) {
    // `v` is the bit's value, not its number, and the loop counts in steps of one. A range such as
    // {1, 4} would therefore also produce 3, a combination of two bits, which is why kFlagBits
    // leaves it out.
    for (Range r : copied.values) {
        for (int32_t v = r.first; v <= r.last; ++v) {
            auto e = ht::New<ht::BitEnumValue>();
            NotNothing(e.get(), "BitEnumValue");
            e->SetValue(v);
            CopyDescription(c, copied.source, v, e.get());
            e->SetHelp("");
            e->SetActions(nullptr);
            e->SetClasses(nullptr);
            e->SetStatusClasses(nullptr);
            type->AddBitEnumValue(v, e.get());
        }
    }
}

// Takes the text from the shared manufacturer list so that it is not written a second time. If no
// entry there has kManufacturerCode, the type receives no entry at all.
void AddManufacturer(ht::VariableType* type) {
    for (const Entry& e : HartManufacturers())
        if (e.value == kManufacturerCode) AddEnum(type, e.value, e.description, "");
}

// A code table closed by the reserved codes.
template <const auto& kEntries>
void WithReserved(const Ctx& c, ht::VariableType* type) {
    // The table is a template argument, so each table gets a function of its own that needs no
    // captured data and can be stored as a Filler. Own entries come first and the reserved ones
    // last: write_protect_code ends up with 2 + 4 = 6.
    Add(c, type, {List(kEntries), List(kReserved)});
}

using T = ht::VariableType;

}  // namespace

// The lists, each named after its variable; the variable's record names its list.
namespace lists {

const Filler unique_device_type_code = Fixed<kUniqueDeviceTypeCode>;
// The unit list is passed alone; no reserved codes are appended to it here.
const Filler units_code = [](const Ctx& c, T* t) { Add(c, t, {HartUnits()}); };
const Filler transfer_function_code = WithReserved<kTransferFunctionCode>;
const Filler alarm_selection_code = WithReserved<kAlarmSelectionCode>;
const Filler write_protect_code = WithReserved<kWriteProtectCode>;
// The manufacturer list is the result of a call and not a constant array, so it cannot be an
// argument of WithReserved and the reserved codes are joined by hand. They must stay, because
// private_label_distributor copies 250 to 253 from this variable.
const Filler company_identification_code = [](const Ctx& c, T* t) { Add(c, t, {HartManufacturers(), kReserved}); };
const Filler burst_mode_control_code = WithReserved<kBurstModeControlCode>;
const Filler physical_signaling_codes = Fixed<kPhysicalSignalingCodes>;
const Filler flag_assignment = Fixed<kFlagAssignment>;
const Filler operating_mode_code = WithReserved<kOperatingModeCode>;
const Filler analog_output_numbers_code = Fixed<kAnalogOutputNumbersCode>;
// The list has one entry at most, the manufacturer's own; private_label_distributor below offers
// the wider choice.
const Filler manufacturer_id = [](const Ctx&, T* t) { AddManufacturer(t); };
const Filler device_type = [](const Ctx&, T* t) { AddEnum(t, kDeviceTypeCode, kDeviceTypeText, ""); };
const Filler physical_signaling_code = [](const Ctx& c, T* t) { AddCopied(c, t, kPhysicalSignalingCode); };
// The one copied list that has to go through AddCopiedBits, since its entries are bit entries; the
// other copied lists add plain ones.
const Filler device_flags = [](const Ctx& c, T* t) { AddCopiedBits(c, t, kDeviceFlags); };
const Filler write_protect = [](const Ctx& c, T* t) { AddCopied(c, t, kWriteProtect); };
const Filler private_label_distributor = [](const Ctx& c, T* t) { AddCopied(c, t, kPrivateLabelDistributor); };
const Filler burst_command_number = Fixed<kBurstCommandNumber>;
const Filler burst_mode_select = [](const Ctx& c, T* t) { AddCopied(c, t, kBurstModeSelect); };
const Filler transfer_function = Fixed<kTransferFunction>;

}  // namespace lists

}  // namespace ddc::variables::enums
