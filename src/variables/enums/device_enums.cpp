// The device's own enumerations other than units (an entry offered only while a condition holds
// names that condition), the adv_function_value selection, and the host-support lists.
#include "src/rules/conditions.h"
#include "src/variables/enums/entry.h"
#include "src/variables/enums/lists.h"

namespace ddc::variables::enums {
namespace {

// ---- lists ----

constexpr Entry kResetTotalizers[] = {
    {0, "cancel|049abbrechen"},
    When(cond::Tot1Assigned, 1, "Totalizer 1|049Summe 1"),
    When(cond::Tot2Assigned, 2, "Totalizer 2|049Summe 2"),
    When(cond::BothTotsAssigned, 3, "Total. 1&2|049Summen 1&2"),
};

// The codes are shared with kAssignTotalizer2: 1, 4, 5, 10 and 13 mean the same in both. The (+)
// forms sit here at 2, 6, 8, 11 and 14, and the gaps 3, 7, 9, 12 and 15 are the (-) forms of the
// other list. A new entry must not reuse a gap with another meaning.
constexpr Entry kAssignTotalizer1[] = {
    When(cond::Tot1MayBeOff, 0, "off|049aus"),
    {1, "Mass|049Masse"},
    {2, "Mass(+)|049Masse(+)"},
    When(cond::VOL, 4, "Volume|049Volumen"),
    When(cond::STD, 5, "Std.volume|049Normvolumen"),
    When(cond::VOL, 6, "Volume(+)|049Volumen(+)"),
    When(cond::STD, 8, "Std.volume(+)|049Normvolumen(+)"),
    When(cond::CONC, 10, "Target material|049Zielmedium"),
    When(cond::CONC, 11, "Target mat(+)|049Zielmedium(+)"),
    When(cond::CONC, 13, "Carrier fluid|049Traegermedium"),
    When(cond::CONC, 14, "Carrier fluid(+)|049Traegermedium(+)"),
};

// Conditions are evaluated per run of neighbours, not per name. VOL and STD alternate here, so
// each is evaluated twice in one walk, while the four CONC entries form one run and cost one
// evaluation. Regrouping them would also change the order in which the host receives the entries.
constexpr Entry kAssignTotalizer2[] = {
    When(cond::Tot2MayBeOff, 0, "off|049aus"),
    {1, "Mass|049Masse"},
    {3, "Mass(-)|049Masse(-)"},
    When(cond::VOL, 4, "Volume|049Volumen"),
    When(cond::STD, 5, "Std.volume|049Normvolumen"),
    When(cond::VOL, 7, "Volume(-)|049Volumen(-)"),
    When(cond::STD, 9, "Std.volume(-)|049Normvolumen(-)"),
    When(cond::CONC, 10, "Target material|049Zielmedium"),
    When(cond::CONC, 12, "Target mat(-)|049Zielmedium(-)"),
    When(cond::CONC, 13, "Carrier fluid|049Traegermedium"),
    When(cond::CONC, 15, "Carrier fluid(-)|049Traegermedium(-)"),
};

// Entries reach the host in array order, so carrier flow (5) comes before target flow (4) here,
// while kAssignIout2 adds 4 before 5. The codes mean the same in both lists. This list has no 0
// entry, so "off" is not a choice for this output.
constexpr Entry kAssignIout1[] = {
    {1, "Mass flow|de|Massefluss"},
    When(cond::VOL, 2, "Volume flow|de|Volumenfluss"),
    When(cond::STD, 3, "Std.volume flow|de|Normvolumenfluss"),
    When(cond::CONC, 5, "Carrier flow|de|Traegermed.Fluss"),
    When(cond::CONC, 4, "Target flow|de|Zielmedium fluss"),
    {6, "Density|de|Dichte"},
    When(cond::CALC, 7, "calc. density|de|Berechn.Dichte"),
    {8, "Temperature|de|Temperatur"},
    When(cond::TestPointOffered, 11, "Testpoint signal|de|Testpunkt-Signal"),
};

// Four variables use this one array: dual_range_mode_1, active_range_1, dual_range_mode_2 and
// active_range_2. An edit here changes all four; an entry meant for one of them needs an array of
// its own.
constexpr Entry kFullScaleModes[] = {
    {0, "full scale 1|049Endwert 1"},
    {1, "full scale 2|049Endwert 2"},
    {2, "automatic|049automatisch"},
};

// These are the two 4-20 mA entries of kCurrentRange2 under the same codes. The 0-20 mA codes, 0
// and 2, are left out, which is why the numbering starts at 1 and skips a value.
constexpr Entry kCurrentRange1[] = {
    {1, "4-20 mA (25 mA)"},
    {3, "4-20 mA"},
};

// Codes agree with kFailsafeMode2, but the text of 2 differs in its capital letter, so merging the
// two arrays would change a displayed text.
constexpr Entry kFailsafeMode1[] = {
    {0, "min. current|049min. Stromwert"},
    {1, "max. current|049max. Stromwert"},
    {2, "Hold value|049letzter Wert"},
    {3, "actual value|049aktueller Wert"},
};

// The codes are indexes into a series of currents, not milliamperes: 3 is 4 mA and 6 is 20 mA.
// They match kSimulationCurrent2, where 1 (0 mA) and 4 (10 mA) are also offered. The last two
// entries depend on separate conditions, so either can appear without the other.
constexpr Entry kSimulationCurrent1[] = {
    {0, "off|049aus"},
    {2, " 2 mA"},
    {3, " 4 mA"},
    {5, "12 mA"},
    {6, "20 mA"},
    When(cond::Span1Is22mA, 7, "22 mA"),
    When(cond::Span1Is25mA, 8, "25 mA"),
};

// Unlike kAssignIout1, this list offers "off" as 0 unconditionally. Codes 1 to 8 and 11 stand for
// the same quantities in both lists, and 9 and 10 are used in neither.
constexpr Entry kAssignIout2[] = {
    {0, "off|049aus"},
    {1, "Mass flow|049Massefluss"},
    When(cond::VOL, 2, "Volume flow|049Volumenfluss"),
    When(cond::STD, 3, "Std.volume flow|049Normvolumenfluss"),
    When(cond::CONC, 4, "Target flow|049Zielmedium Fluss"),
    When(cond::CONC, 5, "Carrier flow|049Traegermed.Fluss"),
    {6, "Density|049Dichte"},
    When(cond::CALC, 7, "calc. density|049Berechn.Dichte"),
    {8, "Temperature|049Temperatur"},
    When(cond::TestPointOffered, 11, "Testpoint singal|049Testpunkt-Signal"),
};

// Codes 0 and 1 are the ranges marked 25 mA, and adding 2 gives the same range without that mark:
// 0 goes to 2, and 1 goes to 3.
constexpr Entry kCurrentRange2[] = {
    {0, "0-20 mA (25 mA)"},
    {1, "4-20 mA (25 mA)"},
    {2, "0-20 mA"},
    {3, "4-20 mA"},
};

constexpr Entry kFailsafeMode2[] = {
    {0, "min. current|049min. Stromwert"},
    {1, "max. current|049max. Stromwert"},
    {2, "hold value|049letzter Wert"},
    {3, "actual value|049aktueller Wert"},
};

// Two interleaved series share this list: 0 and 10 mA need Span2From0mA, while 2, 4 and 12 mA need
// Span2From4mA; 20 mA belongs to both and is unconditional. With only Span2From0mA holding, the
// host gets codes 0, 1, 4 and 6. The interleaving keeps the currents ascending, at the price of
// evaluating each span condition twice.
constexpr Entry kSimulationCurrent2[] = {
    {0, "off|049aus"},
    When(cond::Span2From0mA, 1, " 0 mA"),
    When(cond::Span2From4mA, 2, " 2 mA"),
    When(cond::Span2From4mA, 3, " 4 mA"),
    When(cond::Span2From0mA, 4, "10 mA"),
    When(cond::Span2From4mA, 5, "12 mA"),
    {6, "20 mA"},
    When(cond::Span2Is22mA, 7, "22 mA"),
    When(cond::Span2Is25mA, 8, "25 mA"),
};

// Codes 1 to 5 and 11 follow the numbering of the current output lists. Density and temperature (6
// to 8 there) are not offered for this output, hence the jump from 5 to 11.
constexpr Entry kAssignFout[] = {
    {0, "off|049aus"},
    {1, "Mass|049Masse"},
    When(cond::VOL, 2, "Volume|049Volumen"),
    When(cond::STD, 3, "Std.volume|049Normvolumen"),
    When(cond::CONC, 4, "Target flow|049Zielmedium Fluss"),
    When(cond::CONC, 5, "Carrier flow|049Traegermed.Fluss"),
    When(cond::TestPointOffered, 11, "Testpoint singal|049Testpunkt-Signal"),
};

constexpr Entry kOperationMode[] = {
    {0, "Pulse|049Impuls"},
    {1, "Frequency|049Frequenz"},
};

// The two active signals form one run under REL, so they appear together or not at all. The
// passive ones remain in either case.
constexpr Entry kOutputSignal[] = {
    {0, "Passive/positive|049Passiv-Positiv"},
    {1, "Passive/negative|049Passiv-Negativ"},
    When(cond::REL, 2, "Active/positive|049Aktiv-Positiv"),
    When(cond::REL, 3, "Active/negative|049Aktiv-Negativ"),
};

// The numbering differs from the failsafe lists of the current outputs: holding the value is 1
// here and 2 there, and the actual value is 2 here and 3 there. A code must not be carried over
// from one kind of output to the other.
constexpr Entry kFailsafeModeFrequ[] = {
    {0, "Fallback value|049Ruhepegel"},
    {1, "Hold value|049letzter Wert"},
    {2, "Actual value|049aktueller Wert"},
};

// "On" is 2 here, whereas kPosZeroReturn uses 1. Code that tests this variable for 1 would never
// match an offered entry.
constexpr Entry kNegcompFrequ[] = {
    {0, "off|049aus"},
    {2, "on|049ein"},
};

// The values are selection codes, not hertz: 4 selects 1 kHz and 5 selects 10 kHz.
constexpr Entry kSimulationFrequ[] = {
    {0, "off|049aus"},
    {1, "0 Hz"},
    {2, "2 Hz"},
    {3, "10 Hz"},
    {4, "1 kHz"},
    {5, "10 kHz"},
};

// The failure entries 0 and 2 exist for this relay only. The two dual range entries hang on
// different conditions, DualRange1Set and DualRange2Offered, so one can be missing while the other
// is offered.
constexpr Entry kAssignRelay1[] = {
    {0, "Failure|049Stoerung"},
    {1, "Empty pipe det.|049MSUe"},
    {2, "Failure & EPD|049Stoerung & EPD"},
    When(cond::DualRange1Set, 3, "Dual range mode|049Endwertumschalt."),
    When(cond::DualRange2Offered, 4, "Dual range mode2|049Endwertumschalt2"),
    {5, "Batch precontact|049Dosiervorkontakt"},
    When(cond::Batching, 6, "Batch precontact|049Dosi.-Vorkontakt"),
    {7, "Flow direction|049Durchfl.Richtung"},
    {8, "Limit mass flow|049Grenzw.Massefl."},
    When(cond::VOL, 9, "Limit vol. flow|049Grenzw.Vol.Fluss"),
    When(cond::STD, 10, "Limit std.vol.fl|049Grzw.Normvol.Fl."),
    When(cond::CONC, 11, "Limit target fl.|049Grenzw.Zielfluss"),
    When(cond::CONC, 12, "Limit carrier fl|049Grenzw.Traegerfl."),
    {13, "Limit density|049Grenzw.Dichte"},
    When(cond::CALC, 14, "Lim.calc.density|049Grzw.ber.Dichte"),
    {15, "Limit temperat.|049Grenzw.Temperat."},
};

// Codes 1, 3, 4 and 7 to 15 match kAssignRelay1 in text and condition, so a change to one of them
// usually belongs in both arrays. This list starts at 1, so 0 is not an offered value for this
// relay.
constexpr Entry kAssignRelay2[] = {
    {1, "Empty pipe det.|049MSUe"},
    When(cond::DualRange1Set, 3, "Dual range mode|049Endwertumschalt."),
    When(cond::DualRange2Offered, 4, "Dual range mode2|049Endwertumschalt2"),
    When(cond::Batching, 5, "Batch contact|049Dosierkontakt"),
    {7, "Flow direction|049Durchfl.Richtung"},
    {8, "Limit mass flow|049Grenzw.Massefl."},
    When(cond::VOL, 9, "Limit vol. flow|049Grenzw.Vol.Fluss"),
    When(cond::STD, 10, "Limit std.vol.fl|049Grzw.Normvol.Fl."),
    When(cond::CONC, 11, "Limit target fl.|049Grenzw.Zielfluss"),
    When(cond::CONC, 12, "Limit carrier fl|049Grenzw.Traegerfl."),
    {13, "Limit density|049Grenzw.Dichte"},
    When(cond::CALC, 14, "Lim.calc.density|049Grzw.ber.Dichte"),
    {15, "Limit temperat.|049Grenzw.Temperat."},
};

// The numbering is not that of the totalizers: volume is 2 here but 4 in kAssignTotalizer1, and
// target material is 4 here but 10 there.
constexpr Entry kAssignBatchVariable[] = {
    When(cond::BatchMayBeOff, 0, "off|049aus"),
    {1, "mass|049Masse"},
    When(cond::VOL, 2, "volume|049Volumen"),
    When(cond::STD, 3, "Std.volume|049Normvolumen"),
    When(cond::CONC, 4, "Target material|049Zielmedium"),
    When(cond::CONC, 5, "Carrier fluid|049Traegermedium"),
};

constexpr Entry kCoarsemode[] = {
    {0, "%"},
    {1, "absolute|049absolut"},
};

constexpr Entry kDripPage[] = {
    {0, "off|049aus"},
    {1, "mode 1|049Modus 1"},
    {2, "mode 2|049Modus 2"},
};

constexpr Entry kBatchingPage[] = {
    {0, "cancel|049abbrechen"},
    {1, "Start"},
    {2, "Stop"},
};

constexpr Entry kResetBatchCycles[] = {
    {0, "cancel|049abbrechen"},
    {1, "yes|049ja"},
};

// Cancel is 3 and comes last here, not 0 as in kResetTotalizers or kSystemReset. Code that tests
// for cancel has to know which list the value came from.
constexpr Entry kStartDensityAdjust[] = {
    {0, "Sample fluid1|049Ausmessen Fluid1"},
    {1, "Sample fluid2|049Ausmessen Fluid2"},
    {2, "Density adjust|049Dichteabgleich"},
    {3, "cancel|049abbrechen"},
};

// Codes 3 to 7 are one run under SolidsAllowed. When it fails, the walk skips all five after a
// single evaluation and continues at 8, leaving 1, 2 and 8 to 11, plus 0 if DensCalcMayBeOff
// holds.
constexpr Entry kDensityCalculation[] = {
    When(cond::DensCalcMayBeOff, 0, "off|049aus"),
    {1, "%-MASS"},
    {2, "%-VOLUME"},
    When(cond::SolidsAllowed, 3, "STD.DENSITY|049NORMDICHTE"),
    When(cond::SolidsAllowed, 4, "BRIX"),
    When(cond::SolidsAllowed, 5, "BAUME > 1.0 SG|049BAUME>1kg/dm3"),
    When(cond::SolidsAllowed, 6, "BAUME < 1.0 SG|049BAUME<1kg/dm3"),
    When(cond::SolidsAllowed, 7, "API"),
    {8, "%-BLACK LIQUOR"},
    {9, "%-ALCOHOL"},
    {10, "PLATO"},
    {11, "BALLING"},
};

// The codes behave like a two-bit set: 1 is volume, 2 is standard volume and 3 is both. An entry
// that leaves a quantity out is tied to a condition on that quantity, so 1 needs StdVolumeUnused
// and 2 needs VolumeUnused. With only StdVolumeUnused holding, the host gets 1 and 3; 3 leaves
// nothing out and needs no condition.
constexpr Entry kVolumeMeasurement[] = {
    When(cond::NeitherVolumeUsed, 0, "off|049aus"),
    When(cond::StdVolumeUnused, 1, "Volume flow|049Volumenfluss"),
    When(cond::VolumeUnused, 2, "Std.volume flow|049Normvolumenfluss"),
    {3, "Volume&std.vol.|049Volumen&Normvol."},
};

constexpr Entry kStdVolCalcMode[] = {
    {0, "Calc.std.dens|049Berchn.N'Dichte"},
    {1, "Fixed std.dens|049Fixe Normdichte"},
};

// The overflow entries 13 and 15 test Tot1OverflowNested and Tot2OverflowNested here, while
// kAssignDispLine2 tests Tot1Overflow and Tot2Overflow. Keep that difference when copying rows
// between the two lists. There is no "off" entry for this line.
constexpr Entry kAssignDispLine1[] = {
    {1, "Mass flow|049Massefluss"},
    When(cond::VOL, 2, "Volume flow|049Volumenfluss"),
    When(cond::STD, 3, "Std.volume flow|049Normvolumenfluss"),
    When(cond::CONC, 4, "Target flow|049Zielmedium fluss"),
    When(cond::CONC, 5, "Carrier flow|049Traegermed.Fluss"),
    {6, "Density|049Dichte"},
    When(cond::CALC, 7, "calc. density|049berechn.Dichte"),
    {8, "Temperature|049Temperatur"},
    When(cond::TestPointOffered, 11, "Testpoint signal|049Testpunkt-Signal"),
    When(cond::Tot1Assigned, 12, "Totalizer 1|049Summe 1"),
    When(cond::Tot1OverflowNested, 13, "Total. 1 overflow|049Summe 1 Ueberlauf"),
    When(cond::Tot2Assigned, 14, "Totalizer 2|049Summe 2"),
    When(cond::Tot2OverflowNested, 15, "Total. 2 overflow|049Summe 2 Ueberlauf"),
    When(cond::Batching, 16, "Batch preset|049Dosiermenge"),
    When(cond::Batching, 17, "Batch upwards|049Batch aufwaerts"),
    When(cond::Batching, 18, "Batch downwards|049Batch abwaerts"),
    When(cond::Batching, 19, "Batch cycle|049Dosierzaehler"),
};

// Codes 1 to 19 match kAssignDispLine1, with 9 and 10 unused in both; 0 is added so that this line
// can be turned off. The four batch entries are neighbours under one condition, so they come and
// go together.
constexpr Entry kAssignDispLine2[] = {
    {0, " Off|049Aus"},
    {1, "Mass flow|049Massefluss"},
    When(cond::VOL, 2, "Volume flow|049Volumenfluss"),
    When(cond::STD, 3, "Std.volume flow|049Normvolumenfluss"),
    When(cond::CONC, 4, "Target flow|049Zielmedium fluss"),
    When(cond::CONC, 5, "Carrier flow|049Traegermed.Fluss"),
    {6, "Density|049Dichte"},
    When(cond::CALC, 7, "calc. density|049berechn.Dichte"),
    {8, "Temperature|049Temperatur"},
    When(cond::TestPointOffered, 11, "Testpoint signal|049Testpunkt-Signal"),
    When(cond::Tot1Assigned, 12, "Totalizer 1|049Summe 1"),
    When(cond::Tot1Overflow, 13, "Total. 1 overflow|049Summe 1 Ueberlauf"),
    When(cond::Tot2Assigned, 14, "Totalizer 2|049Summe 2"),
    When(cond::Tot2Overflow, 15, "Total. 2 overflow|049Summe 2 Ueberlauf"),
    When(cond::Batching, 16, "Batch preset|049Dosiermenge"),
    When(cond::Batching, 17, "Batch upwards|049Batch aufwaerts"),
    When(cond::Batching, 18, "Batch downwards|049Batch abwaerts"),
    When(cond::Batching, 19, "Batch cycle|049Dosierzaehler"),
};

// For 0 to 4 the code equals the number of decimals: 0 is "xxxxx." and 2 is "xxx.xx". Cancel
// follows as 5, so a value must be checked against 5 before it is used as a decimal count.
constexpr Entry kFormatFlowPage[] = {
    {0, "xxxxx."},
    {1, "xxxx.x"},
    {2, "xxx.xx"},
    {3, "xx.xxx"},
    {4, "x.xxxx"},
    {5, "cancel|049abbrechen"},
};

// Entries 0 to 4 carry French, German and kt texts, 5 to 9 only an 049 text, and the last two no
// translation. The accented letters sit in narrow literals, so the encoding used when compiling
// decides which bytes reach the host.
constexpr Entry kLanguage[] = {
    {0, "English|fr|Anglais|de|Englisch|kt|eigo"},
    {1, "German|fr|Allemand|de|Deutsch|kt|doitugo"},
    {2, "French|fr|Français|de|Französisch|kt|hurannsugo"},
    {3, "Spanish|fr|Espagnol|de|Spanisch|kt|supeinngo"},
    {4, "Italian|fr|Italien|de|Italienisch|kt|itariago"},
    {5, "Dutch|049Nederlands"},
    {6, "Danish|049Dansk"},
    {7, "Norwegian|049Norsk"},
    {8, "Swedish|049Svenska"},
    {9, "Finnish|049Suomi"},
    {10, "Bahasa Indonesia"},
    {11, "Japanese"},
};

// Besides noise_suppression and noise_suppress, kAdvFunctionChoices refers to this array, so an
// edit also reaches adv_function_value.
constexpr Entry kFilterLevels[] = {
    {0, "off|049aus"},
    {1, "low|049schwach"},
    {2, "medium|049mittel"},
    {3, "high|049stark"},
};

constexpr Entry kFlowPolarity[] = {
    {0, "unidirectional|049unidirektional"},
    {1, "bidirectional|049bidirektional"},
};

constexpr Entry kFlowDirection[] = {
    {0, "forward|049Forwaerts"},
    {1, "reverse|049Rueckwaerts"},
};

// Codes start at 1, so 0 is not an offered value. The array serves both selfcheck_wert and
// adv_function_value, the latter when function 3 is selected.
constexpr Entry kSelfcheckWert[] = {
    {1, "cyclic|049zyklisch"},
    {2, "smart plus"},
};

constexpr Entry kZeroPointNo[] = {
    {0, "Zeropoint 1|049Nullpunkt 1"},
    {1, "Zeropoint 2|049Nullpunkt 2"},
};

constexpr Entry kZeroAdjustStart[] = {
    {0, "cancel|049abbrechen"},
    {1, "start"},
};

constexpr Entry kPosZeroReturn[] = {
    {0, "off|049aus"},
    {1, "on|049ein"},
};

// Code 1 is not used. The two SC entries form one run, and each of the three error resets has its
// own condition. When no condition holds, cancel is the only entry left.
constexpr Entry kSystemReset[] = {
    {0, "cancel|049abbrechen"},
    When(cond::SC, 2, "Original Calibr.|049Original Kalibr."),
    When(cond::SC, 3, "Default-Param."),
    When(cond::ErrCommon, 4, "Rst HW Data Err"),
    When(cond::ErrParameter, 5, "Rst Para.Data Er"),
    When(cond::ErrTotalizer, 6, "Rst Tot.Data Err"),
};

// Codes 0 to 13 occur twice, once per unit, and the code names the size whatever the unit: 8 is 25
// mm or 1 inch. The walker does not filter duplicates, so the two conditions must exclude each
// other or each code would be added twice. Grouping by unit gives two runs and just two
// evaluations. A new size needs a row in both halves.
constexpr Entry kNominalDiameter[] = {
    When(cond::SizeInMm, 0, "  0.5 mm"),
    When(cond::SizeInMm, 1, "  1 mm"),
    When(cond::SizeInMm, 2, "  2 mm"),
    When(cond::SizeInMm, 3, "  4 mm"),
    When(cond::SizeInMm, 4, "  6 mm"),
    When(cond::SizeInMm, 5, "  8 mm"),
    When(cond::SizeInMm, 6, " 10 mm"),
    When(cond::SizeInMm, 7, " 15 mm"),
    When(cond::SizeInMm, 8, " 25 mm"),
    When(cond::SizeInMm, 9, " 40 mm"),
    When(cond::SizeInMm, 10, " 50 mm"),
    When(cond::SizeInMm, 11, " 80 mm"),
    When(cond::SizeInMm, 12, "100 mm"),
    When(cond::SizeInMm, 13, "150 mm"),
    When(cond::SizeInInch, 0, "  1/50 inch"),
    When(cond::SizeInInch, 1, "  1/25 inch"),
    When(cond::SizeInInch, 2, "  1/12 inch"),
    When(cond::SizeInInch, 3, "  5/32 inch"),
    When(cond::SizeInInch, 4, "  1/4 inch"),
    When(cond::SizeInInch, 5, "  5/16 inch"),
    When(cond::SizeInInch, 6, "  2/5 inch"),
    When(cond::SizeInInch, 7, "  1/2 inch"),
    When(cond::SizeInInch, 8, "  1 inch"),
    When(cond::SizeInInch, 9, "  1 1/2 inch"),
    When(cond::SizeInInch, 10, "  2 inch"),
    When(cond::SizeInInch, 11, "  3 inch"),
    When(cond::SizeInInch, 12, "  4 inch"),
    When(cond::SizeInInch, 13, "  6 inch"),
};

// Codes 1 to 6 are the density coefficients C0 to C5, so the code is the coefficient's index plus
// one.
constexpr Entry kDatMemoryNr[] = {
    {0, "cancel|049abbrechen"},
    {1, "Density coef. C0|049Dichte Koeff. C0"},
    {2, "Density coef. C1|049Dichte Koeff. C1"},
    {3, "Density coef. C2|049Dichte Koeff. C2"},
    {4, "Density coef. C3|049Dichte Koeff. C3"},
    {5, "Density coef. C4|049Dichte Koeff. C4"},
    {6, "Density coef. C5|049Dichte Koeff. C5"},
    {7, "Temp. coef. km|049Temp. Koeff. km"},
    {8, "Temp. coef. kt|049Temp. Koeff. kt"},
    {9, "Kal. coef. Kd1"},
    {10, "Kal. coef. Kd2"},
    {11, "min.temperature|049min.Temperatur"},
    {12, "max.temperature|049max.Temperatur"},
};

// The code is the position in the list, not the test point number: 2 selects TP10 and 4 selects
// TP14.
constexpr Entry kTestPointSelect[] = {
    {0, "off|049aus"},
    {1, "TP5 osc.freq.|049TP5 Schw.Freq."},
    {2, "TP10 ampl.value|049TP10 Ampl.Wert"},
    {3, "TP13 exc.current|049TP13 Erreg.Strom"},
    {4, "TP14 osc.ampl.|049TP14 Schw.Ampl."},
};

// Cancel must stay the first element, because SetAdvFunctionLabel skips one entry by position, not
// by value. The texts of the others double as labels of adv_function_value. A function added here
// gets the inactive/active entries until kAdvFunctionChoices names a list for it.
constexpr Entry kAdvFunctionSelect[] = {
    {0, "cancel|049abbrechen"},
    {1, "Integration time|049Integrationszeit"},
    {2, "Amplitude filter|049Amplitude-Filter"},
    {3, "Self checking|049Selbstausmessen"},
    {4, "Oscillation ampl|049Schw.Amplitude"},
    {5, "Freq.window|049Freq.Fenster"},
    {6, "Temp.indication|049Temp.Anzeige"},
    {7, "PICK-UP check"},
    {8, "Fluid monitor|049Medium Ueberwach."},
    {9, "Drive curr.monit|049Erreg.Stromueberw"},
    {10, "Failsafe mode|049Fehlerverhalten"},
};

// The array order is the order in which entries are added, so 252 comes first although it is the
// largest value; nothing sorts the entries.
constexpr Entry kInterfaceVersion[] = {
    {252, "unknown"},
    {0, "Tavaro IDL"},
    {1, "FDT 1.2"},
};

// 1 is placed before 0 so that the refreshing choice is added first.
constexpr Entry kRefreshOnConnect[] = {
    {1, "Refresh Data Set|de|Datensatz Aktualisieren"},
    {0, "No Refresh|de|keine Aktualisierung "},
};

// The values are the delay in seconds while the texts give minutes: 120 is 2 min and 3600 is 60
// min. 0 means no refresh. A new row needs its minutes multiplied by 60.
constexpr Entry kStaticAvailTime[] = {
    {0, "No Refresh|de|keine Aktualisierung"},
    {120, "after 2 min|de|nach 2 Min."},
    {300, "after 5 min|de|nach 5 Min."},
    {600, "after 10 min|de|nach 10 Min."},
    {1200, "after 20 min|de|nach 20 Min."},
    {1800, "after 30 min|de|nach 30 Min."},
    {3600, "after 60 min|de|nach 60 Min."},
};

// The values are seconds and equal the number in the text, with 0 for no refresh.
constexpr Entry kDynAvailTime[] = {
    {0, "No Refresh|de|keine Aktualisierung"},
    {5, "after 5 sec|de|nach 5 Sek."},
    {10, "after 10 sec|de|nach 10 Sek."},
    {20, "after 20 sec|de|nach 20 Sek."},
    {30, "after 30 sec|de|nach 30 Sek."},
    {60, "after 60 sec|de|nach 60 Sek."},
};

constexpr Entry kHeaderStatus[] = {
    {0, "System OK"},
    {1, "Errors, see menu Diagnosis|de|Fehler, siehe Menü Diagnose"},
};

constexpr Entry kPatchRev[] = {
    {0, "P1"},
};

constexpr Entry kZeroDummy[] = {
    {0, ""},
};

// ---- adv_function_value: label and entries follow adv_function_select ----

constexpr Entry kIntegrationTimes[] = {
    {0, "automatic|049automatisch"},   {1, " 1 Sample|049 1 Messwert"},   {2, " 2 Samples|049 2 Messwerte"},
    {3, " 4 Samples|049 4 Messwerte"}, {4, " 8 Samples|049 8 Messwerte"}, {5, "16 Samples|04916 Messwerte"},
};

// The codes are indexes, not percentages: 2 stands for 100 %. No filler is bound to this array; it
// is reached through kAdvFunctionChoices when function 4 is selected.
constexpr Entry kOscillationAmplitudes[] = {
    {0, "   50 %"}, {1, "   75 %"}, {2, "  100 %"}, {3, "  150 %"},
};

constexpr Entry kTempIndications[] = {
    {0, "Measuring tubes|049Messrohre"}, {1, "Carrier tube|049Traegerrohr"},
};

// The fallback for functions without a row in kAdvFunctionChoices, such as 5, 7, 8 and 9. A
// selection of 0 ends here too, because no row matches it.
constexpr Entry kInactiveActive[] = {
    {0, "inactive|049inaktiv"}, {1, "active|049aktiv"},
};

// Pairs a code of adv_function_select with the entries that adv_function_value then offers.
struct Choice {
    int32_t select;
    // A view, not a copy: the array behind it must outlive the table, which the namespace-scope
    // constexpr arrays do.
    List entries;
};

// Compared in this order; every other function is switched on or off.
constexpr Choice kAdvFunctionChoices[] = {
    {1, kIntegrationTimes},      {2, kFilterLevels},    {3, kSelfcheckWert},
    {4, kOscillationAmplitudes}, {6, kTempIndications}, {10, kFilterLevels},
};

// Fills adv_function_value by first choosing a list and then walking it like a fixed one. With 4
// selected, the rows for 1, 2 and 3 fail, the row for 4 matches and the host gets the four
// percentages. With 7 selected no row matches and it gets inactive and active. The result reflects
// the selection at the time of the call, so it has to be called again after the selection changes.
void AddAdvFunctionEntries(const Ctx& c, ht::VariableType* type) {
    auto select = c.Variable("adv_function_select");
    // Set before the loop so that a selection without a row still gets a list.
    List entries = kInactiveActive;
    for (const Choice& choice : kAdvFunctionChoices) {
        // The variable is looked up once, but Value() is called for each comparison. A value that
        // is not a number already raises the type error at the first row, before any entry is
        // added.
        if (Equals(select->Value(), "adv_function_select", choice.select)) {
            entries = choice.entries;
            // The codes in the table are distinct, so stopping here loses no match and saves
            // further comparisons.
            break;
        }
    }
    // The braces make a one-element list of lists. The arrays that can be chosen carry no
    // conditions, so every entry of the chosen one is added.
    Add(c, type, {entries});
}

}  // namespace

// The lists, each named after its variable; the variable's record names its list.
namespace lists {

// Each Fixed instantiation is a function with its array bound at compile time, and the constant is
// a plain pointer to it. Conditions are evaluated when the filler is called, not when these
// constants are initialised. lists.h is generated from the names, so renaming a constant also
// changes what the variable's record has to refer to.
const Filler reset_totalizers = Fixed<kResetTotalizers>;
const Filler assign_totalizer_1 = Fixed<kAssignTotalizer1>;
const Filler assign_totalizer_2 = Fixed<kAssignTotalizer2>;
const Filler assign_iout_1 = Fixed<kAssignIout1>;
const Filler dual_range_mode_1 = Fixed<kFullScaleModes>;
const Filler active_range_1 = Fixed<kFullScaleModes>;
const Filler current_range_1 = Fixed<kCurrentRange1>;
const Filler failsafe_mode_1 = Fixed<kFailsafeMode1>;
const Filler simulation_current_1 = Fixed<kSimulationCurrent1>;
const Filler assign_iout_2 = Fixed<kAssignIout2>;
const Filler dual_range_mode_2 = Fixed<kFullScaleModes>;
const Filler active_range_2 = Fixed<kFullScaleModes>;
const Filler current_range_2 = Fixed<kCurrentRange2>;
const Filler failsafe_mode_2 = Fixed<kFailsafeMode2>;
const Filler simulation_current_2 = Fixed<kSimulationCurrent2>;
const Filler assign_fout = Fixed<kAssignFout>;
const Filler operation_mode = Fixed<kOperationMode>;
const Filler output_signal = Fixed<kOutputSignal>;
const Filler failsafe_mode_frequ = Fixed<kFailsafeModeFrequ>;
const Filler negcomp_frequ = Fixed<kNegcompFrequ>;
const Filler simulation_frequ = Fixed<kSimulationFrequ>;
const Filler assign_relay_1 = Fixed<kAssignRelay1>;
const Filler assign_relay_2 = Fixed<kAssignRelay2>;
const Filler assign_batch_variable = Fixed<kAssignBatchVariable>;
const Filler coarsemode = Fixed<kCoarsemode>;
const Filler drip_page = Fixed<kDripPage>;
const Filler batching_page = Fixed<kBatchingPage>;
const Filler reset_batch_cycles = Fixed<kResetBatchCycles>;
const Filler start_density_adjust = Fixed<kStartDensityAdjust>;
const Filler density_calculation = Fixed<kDensityCalculation>;
const Filler volume_measurement = Fixed<kVolumeMeasurement>;
const Filler std_vol_calc_mode = Fixed<kStdVolCalcMode>;
const Filler assign_disp_line_1 = Fixed<kAssignDispLine1>;
const Filler assign_disp_line_2 = Fixed<kAssignDispLine2>;
const Filler format_flow_page = Fixed<kFormatFlowPage>;
const Filler language = Fixed<kLanguage>;
const Filler noise_suppression = Fixed<kFilterLevels>;
const Filler flow_polarity = Fixed<kFlowPolarity>;
const Filler flow_direction = Fixed<kFlowDirection>;
// The same instantiation as noise_suppression, so the two pointers are equal and cannot be used to
// tell the variables apart.
const Filler noise_suppress = Fixed<kFilterLevels>;
const Filler selfcheck_wert = Fixed<kSelfcheckWert>;
const Filler zero_point_no = Fixed<kZeroPointNo>;
const Filler zero_adjust_start = Fixed<kZeroAdjustStart>;
const Filler pos_zero_return = Fixed<kPosZeroReturn>;
const Filler system_reset = Fixed<kSystemReset>;
const Filler nominal_diameter = Fixed<kNominalDiameter>;
const Filler DAT_memory_nr = Fixed<kDatMemoryNr>;
const Filler test_point_select = Fixed<kTestPointSelect>;
const Filler adv_function_select = Fixed<kAdvFunctionSelect>;
// Bound to a function of its own, not to Fixed, because its array depends on another variable's
// value at call time.
const Filler adv_function_value = AddAdvFunctionEntries;
const Filler zero_dummy = Fixed<kZeroDummy>;
const Filler __DDC__PatchRev = Fixed<kPatchRev>;
const Filler header_status = Fixed<kHeaderStatus>;
const Filler __DDC__DynAvailTime = Fixed<kDynAvailTime>;
const Filler __DDC__StaticAvailTime = Fixed<kStaticAvailTime>;
const Filler __DDC__RefreshOnConnect = Fixed<kRefreshOnConnect>;
const Filler __DDC__InterfaceVersion = Fixed<kInterfaceVersion>;

}  // namespace lists

// The labels are the texts of adv_function_select's entries 1 to 10; cancel (0) and any other
// value leave the label empty. adv_function_select is read once for the whole chain.
void SetAdvFunctionLabel(const Ctx& c, ht::VariableItem* v) {
    // Cleared first so that a selection without a match does not leave the label of an earlier
    // selection in place.
    v->SetLabel("");
    auto select = c.Variable("adv_function_select");
    // Dropping the first element keeps "cancel" from becoming a label. With 5 selected, the loop
    // passes the entries 1 to 4 and takes the text of the fifth.
    for (const Entry& e : List(kAdvFunctionSelect).subspan(1)) {
        if (Equals(select->Value(), "adv_function_select", e.value)) {
            // The whole text is passed on, including the part after the |049 marker, so the label
            // carries its translation as well.
            v->SetLabel(e.description);
            break;
        }
    }
}

}  // namespace ddc::variables::enums
