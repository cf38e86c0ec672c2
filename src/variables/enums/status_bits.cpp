// The status variables: response_code's single entry and the bit entries of the status bytes,
// each telling the host how to classify its condition and which outputs it makes doubtful.
#include "src/variables/enums/entry.h"
#include "src/variables/enums/lists.h"

namespace ddc::variables::enums {
namespace {

// Status class indexes.
enum StatusClass : int32_t {
    // Each enumerator is used twice: as a bit position in S() and as the index passed to the
    // host's class set. The numbers must therefore stay as they are; 3, 4, 8, 11 and 14 have no
    // name here.
    HARDWARE = 0,
    SOFTWARE = 1,
    PROCESS = 2,
    MISC = 5,
    EVENT = 6,
    STATE = 7,
    CORRECTABLE = 9,
    UNCORRECTABLE = 10,
    DETAIL = 12,
    MORE = 13,
    IGNORE_IN_TEMPORARY_MASTER = 15,
};
// Bounds the loop in AddBits, so it must be larger than the highest index above, 15. It also
// equals the width of the 16-bit mask; a class with index 16 would need a wider type in S() and in
// Bit.
constexpr int32_t kStatusClassCount = 16;

// Turns an index into a mask bit: PROCESS (2) gives 0x0004 and MORE (13) gives 0x2000. Masks are
// joined with |, so HARDWARE and CORRECTABLE together give 0x0201. The join has type int, and it
// can initialise a 16-bit field in braces because the value is a constant that fits.
constexpr std::uint16_t S(StatusClass c) { return static_cast<std::uint16_t>(1u << c); }

// Output classes: the outputs concerned and the MANUAL (index 0) and BAD (index 1) flags.
enum OutputKind : int32_t { kNoOutputKind = -1, kDv = 0, kAo = 2, kAll = 3 };
// Describes one output class to be attached to a bit. The two flags count only when kind names an
// output; with kNoOutputKind AddBits does not look at them.
struct Out {
    OutputKind kind;
    bool manual;
    bool bad;
};
// For conditions that make no output doubtful: the bit is still added, but with an empty output
// list.
constexpr Out kNoOutput{kNoOutputKind, false, false};

// One row per status bit, holding what AddBits needs to build the host object.
struct Bit {
    // The mask of the bit within its byte, not its position: the fourth bit is 0x08. It is also
    // the key under which the entry is added to the type.
    int32_t value;
    std::string_view description;
    std::uint16_t statusClasses;  // one bit per status class index
    Out output;
    std::string_view action = {};  // method run for the bit; empty: nothing
};

// The table has two halves. Bits 0x01 to 0x08 concern outputs and have no status class, so their
// mask is 0. Bits 0x10 to 0x80 have classes and no output. For 0x40 the mask is 0x0020 | 0x8000 =
// 0x8020. Of the output bits only 0x08, the fixed mode, is MANUAL; the other three are BAD.
constexpr Bit kDeviceStatus[] = {
    {0x01,
     "Process applied to the primary variable is outside the operating limits of the field device|fr|Variable primaire hors limites|de|Prozeß der Hauptvariablen ist außerhalb des Arbeitsbereiches des Feldgeräts|kt|purosesuno itizinyuuryokuga fwi-rudodebaisuno opere-thinngurimiltutowo koeteimasu",
     0, Out{kDv, false, true}},
    {0x02,
     "Process applied to the non-primary variable is outside the operating limits of the field device|fr|Variable non primaire hors lim.|de|Prozeß der Nebenvariablen ist außerhalb des Arbeitsbereiches des Feldgeräts|kt|purosesuno itiziigainonyuuryokuga fwi-rudodebaisuno opere-thinngurimiltutowo koeteimasu",
     0, Out{kDv, false, true}},
    {0x04,
     "Analog output 1 and its digital representation are outside the operating range limits, and not responding to input|fr|Var prim & sortie analog 1 sat|de|Analogausgang 1 und der digitale Wert sind außerhalb Meßbereich, keine Reaktion auf Eingangswert|kt|anarogusyuturyoku1to dezitaruhyouziga opere-thinngurennzirimiltutowo koeteimasu, nyuuryokuni outousimasenn",
     0, Out{kAo, false, true}},
    {0x08,
     "Analog output 1 and its digital representation are in fixed mode, and not responsive to input changes|fr|Var prim & sortie analog 1 const|de|Analogausgang 1 und der digitale Wert sind auf Festwert, keine Uebereinstimmung mit Eingangswert|kt|anarogusyuturyoku1to dezitaruhyouziga koteimo-doni naltuteimasu, nyuuryokuga hennkasitemo outousimasenn",
     0, Out{kAo, true, false}},
    {0x10,
     "Field device has more status available|fr|Il y a d'autres infos d'état|de|Feldgerät hat mehr Statusinformationen|kt|fwi-rudodebaisuniha madasute-tasuga nokoltuteimasu",
     S(MORE), kNoOutput},
    {0x20,
     "A reset or self test of the field device has occurred, or power has been removed and reapplied|fr|Démarrage initial|de|Feldgerät Kaltstart oder Selbsttest erfolgt, bzw.Energiezufuhr war unterbrochen|kt|fwi-rudodebaisuwo riseltutomataha seruhutesutosuruka, denngennwo irenaositekudasai",
     S(MISC), kNoOutput},
    {0x40,
     "A modification has been made to the configuration of the field device|fr|La configuration a changé|de|Feldgerät Konfiguration wurde verändert",
     S(MISC) | S(IGNORE_IN_TEMPORARY_MASTER), kNoOutput},
    {0x80,
     "Field device has malfunctioned due to a hardware error or failure|fr|Mauvais fonctionnement instr.|de|Fehlfunktion Feldgerät: Gerätefehler oder Ausfall|kt|fwi-rudodebaisuha ha-dowheaera- mataha kosyounotame seizyounidousasimasenn",
     S(MORE), kNoOutput},
};

// Every row has the classes HARDWARE and CORRECTABLE, mask 0x0201, and no output. Bits 0x01, 0x04
// and 0x80 have no row, so no entry is added to the type for them.
constexpr Bit kCommStatus[] = {
    {0x02, "Buffer overflow|fr|Débordement tampon|de|Pufferüberlauf|kt|baltufwa- o-ba-huro-",
     S(HARDWARE) | S(CORRECTABLE), kNoOutput},
    {0x08, "Longitudinal parity error|fr|Erreur parité longitudinale|de|Längsparitätsfehler",
     S(HARDWARE) | S(CORRECTABLE), kNoOutput},
    {0x10, "Framing error|fr|Erreur trame|de|Formfehler|kt|hure-mu era-", S(HARDWARE) | S(CORRECTABLE), kNoOutput},
    {0x20, "Overrun error|fr|Erreur cadence|de|Ueberlauffehler|kt|o-ba-rann era-", S(HARDWARE) | S(CORRECTABLE),
     kNoOutput},
    {0x40, "Vertical parity error|fr|Erreur parité verticale|de|Vertikalparitätsfehl", S(HARDWARE) | S(CORRECTABLE),
     kNoOutput},
};

// All rows carry DETAIL. The DAT (0x08) and PICK-UP (0x40) rows leave the outputs alone, and the
// other five mark all of them BAD. For 0x02 the mask is 0x0001 | 0x0080 | 0x0200 | 0x1000 =
// 0x1281.
constexpr Bit kXmtrSpecificStatus0[] = {
    {0x02, "System error amplifier: Low voltage detected|049Systemfehler Verstaerker: Unterspannung detektiert",
     S(HARDWARE) | S(STATE) | S(CORRECTABLE) | S(DETAIL), Out{kAll, false, true}},
    {0x04, "Tubes not oscillating|049Messrohre schwingen nicht", S(HARDWARE) | S(STATE) | S(CORRECTABLE) | S(DETAIL),
     Out{kAll, false, true}},
    {0x08, "System error amplifier: DAT failure|049Systemfehler Verstaerker: DAT Fehler",
     S(HARDWARE) | S(CORRECTABLE) | S(DETAIL), kNoOutput},
    {0x10, "System error amplifier :EEPROM failure|049Systemfehler Verstaerker: EEPROM Fehler",
     S(HARDWARE) | S(UNCORRECTABLE) | S(DETAIL), Out{kAll, false, true}},
    {0x20, "System error amplifier: RAM failure|049Systemfehler Verstaerker: RAM Fehler",
     S(HARDWARE) | S(UNCORRECTABLE) | S(DETAIL), Out{kAll, false, true}},
    {0x40, "PICK-UP failure|049Elektrodyn. Sensor", S(HARDWARE) | S(STATE) | S(CORRECTABLE) | S(DETAIL), kNoOutput},
    {0x80, "System error amplifier: EC_AMPLIFIER set|049Systemfehler Verstaerker: EC_AMPLIFIER gesetzt",
     S(SOFTWARE) | S(STATE) | S(CORRECTABLE) | S(DETAIL), Out{kAll, false, true}},
};

// Only the ASIC row (0x02) marks the outputs BAD. The temperature rows name no output, so they are
// reported without making a measured value doubtful.
constexpr Bit kXmtrSpecificStatus1[] = {
    {0x01, "System error amplifier: Temp. circuit failure|049Systemfehler Verstaerker: Temp. Messkreis Fehler",
     S(HARDWARE) | S(UNCORRECTABLE) | S(DETAIL), kNoOutput},
    {0x02, "System error amplifier: ASIC failure|049Systemfehler Verstaerker: ASIC Fehler",
     S(HARDWARE) | S(UNCORRECTABLE) | S(DETAIL), Out{kAll, false, true}},
    {0x04,
     "System error amplifier: Temperature sensor measuring tubes|049Systemfehler Verstaerker: Temperatursensor Messrohre",
     S(HARDWARE) | S(CORRECTABLE) | S(DETAIL), kNoOutput},
    {0x08,
     "System error amplifier: Temperature sensor carrier tube|049Systemfehler Verstaerker: Temperatursensor Traegerrohr",
     S(HARDWARE) | S(CORRECTABLE) | S(DETAIL), kNoOutput},
    {0x10, "System error amplifier: EC_IOUT_CAL_DATA set|049Systemfehler Verstaerker: EC_IOUT_CAL_DATA gesetzt",
     S(HARDWARE) | S(STATE) | S(CORRECTABLE) | S(DETAIL), kNoOutput},
};

// Value not accepted (0x02) is an EVENT, while the other rows are a STATE. The row for 0x80 names
// a method, which AddBits resolves and attaches as the bit's action; the name must match an
// existing method exactly, since it is only a string here.
constexpr Bit kXmtrSpecificStatus2[] = {
    {0x01, "No amplifier response|049Kein Datenempfang", S(HARDWARE) | S(STATE) | S(CORRECTABLE) | S(DETAIL),
     Out{kAll, false, true}},
    {0x02, "Value not accepted|049Wert nicht uebernommen", S(HARDWARE) | S(EVENT) | S(DETAIL), kNoOutput},
    {0x04, "System error COM-Module: EEPROM failure|049Systemfehler COM-Modul: EEPROM Fehler",
     S(HARDWARE) | S(STATE) | S(CORRECTABLE) | S(DETAIL), Out{kAll, false, true}},
    {0x08, "System error COM-Module: RAM failure|049Systemfehler COM-Modul: RAM Fehler",
     S(HARDWARE) | S(STATE) | S(CORRECTABLE) | S(DETAIL), Out{kAll, false, true}},
    {0x10, "System error COM-Module: ROM failure|049Systemfehler COM-Modul: ROM Fehler",
     S(HARDWARE) | S(STATE) | S(UNCORRECTABLE) | S(DETAIL), Out{kAll, false, true}},
    {0x20, "System error COM-Module: Low voltage detected|049Systemfehler COM-Modul: Unterspannung detektiert",
     S(HARDWARE) | S(STATE) | S(CORRECTABLE) | S(DETAIL), kNoOutput},
    {0x40, "System error COM-Module: Voltage reference|049Systemfehler COM-Modul: Spannungsreferenz",
     S(HARDWARE) | S(STATE) | S(CORRECTABLE) | S(DETAIL), kNoOutput},
    {0x80, "System error COM-Module: EEPROM HW data error|049Systemfehler COM-Modul: EEPROM-HW-Daten Fehler",
     S(HARDWARE) | S(STATE) | S(CORRECTABLE) | S(DETAIL), Out{kAll, false, true}, "set_option_err_common"},
};

// The first two rows name a method to run for their bit. The four incompatibility rows, 0x04,
// 0x08, 0x40 and 0x80, are UNCORRECTABLE and mark all outputs BAD; the remaining rows are
// CORRECTABLE.
constexpr Bit kXmtrSpecificStatus3[] = {
    {0x01,
     "System error COM-Module: EEPROM parameter data error|049Systemfehler COM-Modul: EEPROM-Parameter-Daten Fehler",
     S(HARDWARE) | S(EVENT) | S(CORRECTABLE) | S(DETAIL), Out{kAll, false, true}, "set_option_err_parameter"},
    {0x02,
     "System error COM-Module:EEPROM totalisator data error|049Systemfehler COM-Modul: EEPROM-Totalisator-Daten Fehler",
     S(HARDWARE) | S(STATE) | S(CORRECTABLE) | S(DETAIL), kNoOutput, "set_option_err_totalizer"},
    {0x04,
     "System error amplifier: Software version incompatible|049Systemfehler Verstaerker: Software Version inkompatibel",
     S(HARDWARE) | S(STATE) | S(UNCORRECTABLE) | S(DETAIL), Out{kAll, false, true}},
    {0x08,
     "System error amplifier: Hardware version incompatble|049Systemfehler Verstaerker: Hardware Version incompatibel",
     S(HARDWARE) | S(UNCORRECTABLE) | S(DETAIL), Out{kAll, false, true}},
    {0x10, "System error amplifier: Software typ changed|049Systemfehler Verstaerker: Software Typ ausgetauscht",
     S(HARDWARE) | S(EVENT) | S(CORRECTABLE) | S(DETAIL), kNoOutput},
    {0x20, "System error COM-Module: EEPROM default values|049Systemfehler COM-Modul: EEPROM-Default Werte",
     S(HARDWARE) | S(STATE) | S(CORRECTABLE) | S(DETAIL), kNoOutput},
    {0x40, "System error COM-Module: Hardware typ incompatible|049Systemfehler COM-Modul: Hardware Typ inkompatibel",
     S(HARDWARE) | S(UNCORRECTABLE) | S(DETAIL), Out{kAll, false, true}},
    {0x80,
     "System error COM-Module: Hardware version incompatible|049Systemfehler COM-Modul: Hardware Version incompatibel",
     S(HARDWARE) | S(UNCORRECTABLE) | S(DETAIL), Out{kAll, false, true}},
};

// Only the downgrade row (0x02) marks the outputs BAD. The power supply row (0x04) is the one
// without DETAIL.
constexpr Bit kXmtrSpecificStatus4[] = {
    {0x01, "System error COM-Module: Software typ changed|049Systemfehler COM-Modul: Software Typ ausgetauscht",
     S(SOFTWARE) | S(EVENT) | S(CORRECTABLE) | S(DETAIL), kNoOutput},
    {0x02,
     "System error COM-Module: Software downgrade not possible|049Systemfehler COM-Modul: Software Downgrade nicht moeglich",
     S(SOFTWARE) | S(UNCORRECTABLE) | S(DETAIL), Out{kAll, false, true}},
    {0x04, "System error power-supply: Low voltage detected|049Systemfehler Netzteil: Unterspannung detektiert",
     S(HARDWARE) | S(UNCORRECTABLE), kNoOutput},
};

// All eight bits have a row, and only 0x20 marks the outputs BAD. The rows for 0x08, 0x10 and 0x20
// describe the PROCESS rather than the device. These three and 0x01 have neither CORRECTABLE nor
// UNCORRECTABLE, so code must not assume that one of the two is set.
constexpr Bit kXmtrSpecificStatus5[] = {
    {0x01,
     "System warning amplifier: WC_SENSOR_DEFAULT_PRO_PARAM set|049Systemwarnung Verstaerker: WC_SENSOR_DEFAULT_PRO_PARAM gesetzt",
     S(SOFTWARE) | S(STATE) | S(DETAIL), kNoOutput},
    {0x02, "DAT contains default daten|049DAT enthaelt Default Daten", S(SOFTWARE) | S(CORRECTABLE) | S(DETAIL),
     kNoOutput},
    {0x04, "Excite. current limt|049Erregerstrom am Anschlag", S(HARDWARE) | S(STATE) | S(CORRECTABLE) | S(DETAIL),
     kNoOutput},
    {0x08, "Slug flow conditions|049Medium inhomogen", S(PROCESS) | S(STATE), kNoOutput},
    {0x10, "Empty pipe|049Leeres Messrohr", S(PROCESS) | S(STATE), kNoOutput},
    {0x20, "Flow to high|049Durchfluss zu gross", S(PROCESS) | S(STATE) | S(DETAIL), Out{kAll, false, true}},
    {0x40, "Zero adjust not possible|049Nullpunktabgleich nicht moeglich",
     S(SOFTWARE) | S(EVENT) | S(CORRECTABLE) | S(DETAIL), kNoOutput},
    {0x80, "System warning amplifier:  WC_PULSE_OVERFLOW set|049Systemwarnung Verstaerker: WC_PULSE_OVERFLOW gesetzt",
     S(SOFTWARE) | S(CORRECTABLE) | S(DETAIL), kNoOutput},
};

constexpr Bit kXmtrSpecificStatus6[] = {
    {0x01,
     "System warning amplifier: WC_CURRENT_OVERFLOW set|049Systemwarnung Verstaerker: WC_CURRENT_OVERFLOW gesetzt",
     S(SOFTWARE) | S(EVENT) | S(CORRECTABLE), kNoOutput},
};

// The three output overflows mark every output BAD, not just the one that overflowed, because
// their kind is kAll. The last two rows name no hardware, software or process class, only STATE
// and CORRECTABLE.
constexpr Bit kXmtrSpecificStatus7[] = {
    {0x01, "Current output overflow|049Stromausgang am Anschlag", S(SOFTWARE) | S(STATE) | S(CORRECTABLE),
     Out{kAll, false, true}},
    {0x02, "Current output 2 overflow|049Stromausgang 2 am Anschlag", S(SOFTWARE) | S(STATE) | S(CORRECTABLE),
     Out{kAll, false, true}},
    {0x04, "Frequency output overflow|049Frequenzausgang am Anschlag", S(SOFTWARE) | S(STATE) | S(CORRECTABLE),
     Out{kAll, false, true}},
    {0x08, "Density adjust failure|049Dichteabgleichfehler", S(STATE) | S(CORRECTABLE), kNoOutput},
    {0x10, "Batch time exceeded|049Dosierzeit ueberschritten", S(STATE) | S(CORRECTABLE), kNoOutput},
};

// Zero return and the three simulations set MANUAL and BAD together, a combination the other
// tables do not use. Batching (0x08) and the calibration row (0x10) leave the outputs alone. Bits
// 0x02 and 0x80 have no row.
constexpr Bit kXmtrSpecificStatus8[] = {
    {0x01, "Positive zero return active|049Messwertunterdrueckung aktiv",
     S(SOFTWARE) | S(STATE) | S(CORRECTABLE) | S(DETAIL), Out{kAll, true, true}},
    {0x04, "Frequence output output simulation active|049Frequenzausgang Simulation aktiv",
     S(SOFTWARE) | S(STATE) | S(CORRECTABLE) | S(DETAIL), Out{kAll, true, true}},
    {0x08, "Batching is running|049Abfuellvorgang laeuft", S(SOFTWARE) | S(STATE) | S(CORRECTABLE) | S(DETAIL),
     kNoOutput},
    {0x10, "Original calibration data not possible|049Orginal Kalibrierdaten nicht moeglich",
     S(SOFTWARE) | S(UNCORRECTABLE) | S(DETAIL), kNoOutput},
    {0x20, "Current output 1 simulation active|049Stromausgang 1 Simulation aktiv",
     S(SOFTWARE) | S(STATE) | S(CORRECTABLE) | S(DETAIL), Out{kAll, true, true}},
    {0x40, "Current output 2 simulation acitve|049Stromausgang 2 Simulation aktiv",
     S(SOFTWARE) | S(STATE) | S(CORRECTABLE) | S(DETAIL), Out{kAll, true, true}},
};

// Builds one host object per row, in table order: the value itself, a class set hanging on it and
// an output list hanging on the set. Each new object is checked before use. Rows added before a
// failure stay on the type, as nothing is rolled back.
void AddBits(ht::VariableType* type, std::span<const Bit> bits) {
    // Checked before the loop, so a missing type is reported even for an empty table.
    NotNothing(type, "VariableType");
    for (const Bit& b : bits) {
        auto e = ht::New<ht::BitEnumValue>();
        NotNothing(e.get(), "BitEnumValue");
        e->SetValue(b.value);
        e->SetDescription(b.description);
        e->SetHelp("");
        // Ctx::Ref looks the method up by name. Its result is a temporary that lives to the end of
        // this statement, so the call has to stay in one expression; a raw pointer taken from it
        // beforehand would dangle.
        e->SetActions(b.action.empty() ? nullptr : Ctx::Ref(b.action, ht::KindMethod).get());
        e->SetClasses(nullptr);
        auto set = ht::New<ht::StatusClassSet>();
        NotNothing(set.get(), "StatusClassSet");
        // The set is handed over while still empty, and the calls below go on filling this same
        // object. The output list is attached to the set in the same way before it gets its
        // element.
        e->SetStatusClasses(set.get());
        auto list = ht::New<ht::OutputClassList>();
        NotNothing(list.get(), "OutputClassList");
        set->SetOutputClasses(list.get());
        // Only the classes present in the mask are written; the others keep the state of a new
        // set. For the mask 0x1281 this sets the indexes 0, 7, 9 and 12.
        for (int32_t i = 0; i < kStatusClassCount; ++i)
            if (b.statusClasses & (1u << i)) set->Set(i, com::VTrue);
        // Without an output the list stays attached but empty, so no class object with kind -1
        // reaches the host.
        if (b.output.kind != kNoOutputKind) {
            auto oc = ht::New<ht::OutputClass>();
            NotNothing(oc.get(), "OutputClass");
            oc->SetKind(b.output.kind);
            // Both flags are written even when false, so the result does not rest on the defaults
            // of a new object. Index 0 is MANUAL and 1 is BAD, and swapping them would turn a
            // fixed output into a doubtful one.
            oc->Set(0, b.output.manual ? com::VTrue : com::VFalse);
            oc->Set(1, b.output.bad ? com::VTrue : com::VFalse);
            list->Add(oc.get());
        }
        // Comes last, so the type receives an entry whose classes and outputs are already filled
        // in.
        type->AddBitEnumValue(b.value, e.get());
    }
}

// Binds a table at compile time and so yields a function with the signature of Filler. The context
// goes unused because bit entries have no conditions: the same rows are added on every call.
template <const auto& kBits>
void Bits(const Ctx&, ht::VariableType* type) {
    AddBits(type, kBits);
}

// The response code is a plain value, not a set of bits, so its entry is an Entry and goes through
// Fixed. A new code would be another element in this array.
constexpr Entry kResponseCode[] = {{0, "Success|fr|Succès|de|Erfolg|kt|seikou"}};

}  // namespace

// The lists, each named after its variable; the variable's record names its list.
namespace lists {

const Filler response_code = Fixed<kResponseCode>;
const Filler comm_status = Bits<kCommStatus>;
const Filler device_status = Bits<kDeviceStatus>;
// The digit in the name links each of these nine variables to the table with the same digit. The
// tables share one type, so a mismatched pair would compile and show the texts of another status
// byte.
const Filler xmtr_specific_status_0 = Bits<kXmtrSpecificStatus0>;
const Filler xmtr_specific_status_1 = Bits<kXmtrSpecificStatus1>;
const Filler xmtr_specific_status_2 = Bits<kXmtrSpecificStatus2>;
const Filler xmtr_specific_status_3 = Bits<kXmtrSpecificStatus3>;
const Filler xmtr_specific_status_4 = Bits<kXmtrSpecificStatus4>;
const Filler xmtr_specific_status_5 = Bits<kXmtrSpecificStatus5>;
const Filler xmtr_specific_status_6 = Bits<kXmtrSpecificStatus6>;
const Filler xmtr_specific_status_7 = Bits<kXmtrSpecificStatus7>;
const Filler xmtr_specific_status_8 = Bits<kXmtrSpecificStatus8>;

}  // namespace lists

}  // namespace ddc::variables::enums
