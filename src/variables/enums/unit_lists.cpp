// The unit lists: the 16-bit unit codes of the device-specific commands (high byte a HART unit
// code, or 240 with the device's own unit number in the low byte) and the small unit codes of the
// local display. Descriptions are single texts; no entry carries help.
#include "src/variables/enums/entry.h"
#include "src/variables/enums/lists.h"

namespace ddc::variables::enums {
namespace {

// ---- base lists ----

constexpr Entry kMassFlow[] = {
    {17920, "g/s"},    {18176, "g/min"}, {18432, "g/h"},     {18688, "kg/s"},   {18944, "kg/min"},
    {19200, "kg/h"},   {19712, "t/min"}, {19968, "t/h"},     {20224, "t/d"},    {20480, "lb/s"},
    {20736, "lb/min"}, {20992, "lb/hr"}, {21504, "ton/min"}, {21760, "ton/hr"}, {22016, "ton/day"},
};

// The code, not the text, tells units apart: gal/min stands at both 4096 and 4608, and bbl/min at
// 34048 and at 61497 to 61501. A search by text is therefore ambiguous. A code splits as high *
// 256 + low: 4352 is 17 * 256 + 0, a HART unit, while 61441 is 240 * 256 + 1, the device's own
// unit 1.
constexpr Entry kVolumeFlow[] = {
    {4096, "gal/min"},  {4352, "l/min"},    {4608, "gal/min"},  {4864, "m3/h"},     {6144, "l/s"},
    {7168, "m3/s"},     {7680, "gal/hr"},   {7936, "gal/day"},  {33536, "m3/min"},  {34048, "bbl/min"},
    {34304, "bbl/hr"},  {34560, "bbl/day"}, {34816, "gal/hr"},  {35328, "l/h"},     {61441, "dm3/min"},
    {61443, "gpm"},     {61444, "dm3/s"},   {61447, "gph"},     {61448, "gpd"},     {61477, "dm3/h"},
    {61478, "cm3/min"}, {61479, "cm3/h"},   {61480, "hl/min"},  {61481, "hl/h"},    {61482, "cc/min"},
    {61483, "cc/hr"},   {61484, "gal/day"}, {61485, "gpd"},     {61486, "mgd"},     {61487, "mgd"},
    {61497, "bbl/min"}, {61498, "bbl/min"}, {61499, "bbl/min"}, {61500, "bbl/min"}, {61501, "bbl/min"},
    {61502, "bbl/hr"},  {61503, "bbl/hr"},  {61504, "bbl/hr"},  {61505, "bbl/hr"},  {61507, "bbl/day"},
    {61508, "bbl/day"}, {61509, "bbl/day"}, {61510, "bbl/day"}, {61560, "gpm"},     {61561, "gph"},
};

// Unlike the volume flow list, no text repeats here. Both kinds of code still mix: 7424 is 29 *
// 256 + 0, and 61475 is 240 * 256 + 35.
constexpr Entry kStdVolumeFlow[] = {
    {7424, "Nm3/d"},  {30976, "Nm3/h"},   {31232, "Nl/h"},   {61442, "Nl/min"},  {61445, "Nl/s"},   {61446, "Nm3/s"},
    {61475, "Nl/d"},  {61476, "Nm3/min"}, {61533, "scm/s"},  {61534, "scm/min"}, {61535, "scm/hr"}, {61536, "scm/day"},
    {61537, "scf/s"}, {61538, "scf/min"}, {61539, "scf/hr"}, {61540, "scf/day"},
};

// lb/gal has two codes and lb/bbl has six, so a chosen density has to be kept as its code; the
// text alone cannot bring the right one back.
constexpr Entry kDensity[] = {
    {23296, "g/cm3"},   {23552, "kg/m3"},   {24064, "lb/cf"},   {24576, "kg/l"},    {61457, "g/cc"},
    {61459, "kg/dm3"},  {61465, "SD_4_C"},  {61466, "SD_15_C"}, {61490, "SD_20_C"}, {61491, "SG_59_F"},
    {61492, "SG_60_F"}, {61493, "SG_68_F"}, {61494, "SG_4_C"},  {61495, "SG_15_C"}, {61496, "SG_20_C"},
    {61543, "lb/gal"},  {61544, "lb/gal"},  {61545, "lb/bbl"},  {61546, "lb/bbl"},  {61547, "lb/bbl"},
    {61548, "lb/bbl"},  {61549, "lb/bbl"},  {61550, "lb/bbl"},
};

// The first five are the standard densities that units_fixdensity offers.
constexpr Entry kCalcDensity[] = {
    {61458, "kg/Nm3"},  {61460, "kg/Nl"}, {61551, "g/scc"}, {61552, "kg/scm"}, {61553, "lb/scf"},
    {26880, "%mass"},   {27136, "%vol"},  {25856, "Brix"},  {26112, "Baume"},  {26624, "API"},
    {61461, "%Bl.Liq"}, {61462, "%alc"},  {61569, "Plato"}, {27392, "Ball"},
};

// The order differs from kTemperatureLocal, where K comes second, so a position here must not be
// used as a local display code.
constexpr Entry kTemperature[] = {
    {8192, "°C"},
    {8448, "°F"},
    {8704, "°R"},
    {8960, "K"},
};

// Hz and mA carry the same codes as in kFrequency and kCurrentActual. The composite scale lists
// include these units, the relay lists do not.
constexpr Entry kTestPoint[] = {
    {14848, "Vp"},
    {9728, "Hz"},
    {9984, "mA"},
};

// Serves both totalizers and, through kBatchParts, the batch and coarse lists, so an entry added
// here shows up in all four. gal occurs twice and bbl six times, told apart by code only.
constexpr Entry kTotals[] = {
    {15360, "g"},   {15616, "kg"},  {15872, "t"},   {16128, "lb"},  {16384, "ton"}, {10240, "gal"},
    {10496, "l"},   {10752, "gal"}, {11008, "m3"},  {11776, "bbl"}, {61450, "dm3"}, {61456, "cm3"},
    {61488, "hl"},  {61489, "cc"},  {61512, "bbl"}, {61513, "bbl"}, {61514, "bbl"}, {61515, "bbl"},
    {61516, "bbl"}, {42496, "Nm3"}, {42752, "Nl"},  {61463, "scm"}, {61464, "scf"},
};

// ---- pieces of the composite lists ----

// 64000 is the HART code "Not used", offered here as a rate.
constexpr Entry kBatchTail[] = {
    {14592, "%"},
    {64000, "1/s"},
    {13056, "s"},
};

// Three of the four texts are bare powers of ten with no physical unit; kDatContentParts puts the
// temperatures behind them.
constexpr Entry kDatCoefficients[] = {
    {61562, "e-1"},
    {61563, "e5"},
    {61564, "e2"},
    {61565, "ppm/K"},
};

// The composite lists refer to the base arrays instead of repeating their entries, so an edit to a
// base array reaches each composite that names it. The parts share no code, which keeps a code
// tied to one text within the joined list.
constexpr List kCarrierTargetParts[] = {kMassFlow, kVolumeFlow};
// The parts have no code in common; keep it so when adding a base list or entry, or one code would
// be offered with two texts.
constexpr List kRelayParts[] = {kMassFlow, kVolumeFlow, kStdVolumeFlow, kDensity, kCalcDensity, kTemperature};
// The relay parts plus kTestPoint. Both are written out separately, so a base list added to one
// does not reach the other.
constexpr List kScaleParts[] = {kMassFlow,    kVolumeFlow,  kStdVolumeFlow, kDensity,
                                kCalcDensity, kTemperature, kTestPoint};
// Totals come first, then percent, rate and time. 64000 means 1/s here but has another text in
// kNoUnit, so a code can be turned into text only with its own list at hand.
constexpr List kBatchParts[] = {kTotals, kBatchTail};
// Takes the first five entries by position, not by code. Inserting or moving an entry near the top
// of kCalcDensity changes this list without any compile error.
constexpr List kFixDensityParts[] = {List(kCalcDensity).first(5)};
constexpr List kDatContentParts[] = {kDatCoefficients, kTemperature};

// ---- lists of their own ----

constexpr Entry kPulseValue[] = {
    {61470, "g/p"},   {61471, "kg/p"},  {61472, "t/p"},   {61473, "lb/p"},  {61474, "ton/p"}, {61517, "cm3/p"},
    {61518, "dm3/p"}, {61519, "l/p"},   {61521, "hl/p"},  {61522, "m3/p"},  {61524, "cc/p"},  {61525, "gal/p"},
    {61526, "gal/p"}, {61527, "bbl/p"}, {61528, "bbl/p"}, {61529, "bbl/p"}, {61530, "bbl/p"}, {61531, "bbl/p"},
    {61532, "bbl/p"}, {61523, "Nm3/p"}, {61520, "Nl/p"},  {61541, "scm/p"}, {61542, "scf/p"}, {61467, "Vp/p"},
    {61468, "Hz/p"},  {61469, "mA/p"},
};

// 9728 is 38 * 256, a HART code, while kHz and MHz are the device's own units 13 and 14.
constexpr Entry kFrequency[] = {
    {61453, "kHz"},
    {9728, "Hz"},
    {61454, "MHz"},
};

// Two codes, one text.
constexpr Entry kCurrentActual[] = {
    {9984, "mA"},
    {61449, "mA"},
};

// Ordered by duration, not by code: min (12800) has a lower code than s (13056).
constexpr Entry kTime[] = {
    {61455, "ms"},
    {13056, "s"},
    {12800, "min"},
    {13312, "h"},
};

// The factor is part of the unit text: a shown value of 2 stands for 0.002 1/K. Both
// units_invtemperature and units_exp_coeff use this array.
constexpr Entry kInverseTemperature[] = {
    {61452, "e-3 1/K"},
};

// Reuses code 64000, which kBatchTail offers as 1/s.
constexpr Entry kNoUnit[] = {
    {64000, ""},
};

// ---- units of the local display ----

constexpr Entry kMassFlowLocal[] = {
    {1, "g/min"}, {2, "g/h"},  {3, "kg/s"},    {4, "kg/min"}, {5, "kg/h"},     {6, "t/min"},   {7, "t/h"},
    {8, "t/d"},   {9, "lb/s"}, {10, "lb/min"}, {11, "lb/hr"}, {12, "ton/min"}, {13, "ton/hr"}, {14, "ton/day"},
};

// Counts from 0, whereas kMassFlowLocal starts at 1.
constexpr Entry kMassTotalLocal[] = {
    {0, "g"}, {1, "kg"}, {2, "t"}, {3, "lb"}, {4, "ton"},
};

// These codes double as the offset k that AddBarrelList adds to the base codes, so they must stay
// 0 to 5 without gaps and match kBarrelDefinitions.
constexpr Entry kBarrelDefinition[] = {
    {0, "US: 31.0 gal/bbl"}, {1, "US: 31.5 gal/bbl"},  {2, "US: 42.0 gal/bbl"},
    {3, "US: 55.0 gal/bbl"}, {4, "Imp: 36.0 gal/bbl"}, {5, "Imp: 42.0 gal/bbl"},
};

// Codes run in groups of four: Nl, Nm3, scm, scf, each per second, minute, hour and day. scm/hr is
// 2 * 4 + 2 = 10.
constexpr Entry kStdVolumeFlowLocal[] = {
    {0, "Nl/s"},   {1, "Nl/min"},   {2, "Nl/h"},    {3, "Nl/d"},     {4, "Nm3/s"},   {5, "Nm3/min"},
    {6, "Nm3/h"},  {7, "Nm3/d"},    {8, "scm/s"},   {9, "scm/min"},  {10, "scm/hr"}, {11, "scm/day"},
    {12, "scf/s"}, {13, "scf/min"}, {14, "scf/hr"}, {15, "scf/day"},
};

// Nm3 precedes Nl here, the reverse of the flow list above, so a group number from there does not
// select the matching total.
constexpr Entry kStdVolumeTotalLocal[] = {
    {0, "Nm3"},
    {1, "Nl"},
    {2, "scm"},
    {3, "scf"},
};

// The same five texts in the same order as the head of kCalcDensity, but with codes 0 to 4.
constexpr Entry kCalcDensityLocal[] = {
    {0, "kg/Nm3"}, {1, "kg/Nl"}, {2, "g/scc"}, {3, "kg/scm"}, {4, "lb/scf"},
};

constexpr Entry kTemperatureLocal[] = {
    {0, "°C (Celsius)"},
    {1, "K (Kelvin)"},
    {2, "°F (Fahrenheit)"},
    {3, "°R (Rankine)"},
};

constexpr Entry kSizeLocal[] = {
    {0, "mm"},
    {1, "inch"},
};

// The gallon and barrel entries of the local display take their codes from the barrel definition:
// a base code plus k, where definition_bbl = k (0 to 5).
struct BarrelList {
    List leading;    // always offered, before the selection
    List perBarrel;  // base codes, offered only while definition_bbl is 0 to 5
    List trailing;   // always offered, after the selection
};

// Code 10 is not offered, so from m3/min on an entry's position is one less than its code.
constexpr Entry kVolumeFlowLocal[] = {
    {0, "cm3/min"}, {1, "cm3/h"},  {2, "dm3/s"}, {3, "dm3/min"}, {4, "dm3/h"}, {5, "l/s"},     {6, "l/min"},
    {7, "l/h"},     {8, "hl/min"}, {9, "hl/h"},  {11, "m3/min"}, {12, "m3/h"}, {13, "cc/min"}, {14, "cc/hr"},
};
// Bases lie six apart, leaving one code for each barrel definition: gal/min takes 15 to 20 and
// gal/hr starts at 21. A closer base would make two units collide.
constexpr Entry kVolumeFlowPerBarrel[] = {
    {15, "gal/min"}, {21, "gal/hr"}, {27, "gal/day"}, {33, "gpm"},    {39, "gph"},
    {45, "gpd"},     {51, "mgd"},    {57, "bbl/min"}, {63, "bbl/hr"}, {69, "bbl/day"},
};

constexpr Entry kVolumeTotalLocal[] = {
    {0, "cm3"}, {1, "dm3"}, {2, "l"}, {3, "hl"}, {4, "m3"}, {5, "cc"},
};
// gal covers 6 to 11 and bbl 12 to 17, directly after the fixed codes 0 to 5.
constexpr Entry kVolumeTotalPerBarrel[] = {
    {6, "gal"},
    {12, "bbl"},
};

constexpr Entry kDensityLocal[] = {
    {0, "g/cm3"},   {1, "kg/dm3"},  {2, "kg/l"}, {3, "kg/m3"}, {4, "SD_4_C"},
    {5, "SD_15_C"}, {6, "SD_20_C"}, {7, "g/cc"}, {8, "lb/cf"},
};
// lb/gal covers 9 to 14 and lb/bbl 15 to 20, which is why the specific gravities resume at 21.
constexpr Entry kDensityPerBarrel[] = {
    {9, "lb/gal"},
    {15, "lb/bbl"},
};
constexpr Entry kSpecificGravityLocal[] = {
    {21, "SG_59_F"}, {22, "SG_60_F"}, {23, "SG_68_F"}, {24, "SG_4_C"}, {25, "SG_15_C"}, {26, "SG_20_C"},
};

constexpr BarrelList kVolumeFlowBarrel{kVolumeFlowLocal, kVolumeFlowPerBarrel, {}};
constexpr BarrelList kVolumeTotalBarrel{kVolumeTotalLocal, kVolumeTotalPerBarrel, {}};
constexpr BarrelList kDensityBarrel{kDensityLocal, kDensityPerBarrel, kSpecificGravityLocal};

// Number of loop steps in AddBarrelList, and also the spacing of the base codes; a seventh
// definition would need the bases renumbered.
constexpr int32_t kBarrelDefinitions = 6;

// definition_bbl is read once, after the leading entries, and compared with 0 to 5 in turn.
void AddBarrelList(const Ctx& c, ht::VariableType* type, const BarrelList& list) {
    Add(c, type, {list.leading});
    auto bbl = c.Variable("definition_bbl");
    // If no k matches, no gallon or barrel entry is added, and the leading and trailing entries
    // are still offered.
    for (int32_t k = 0; k < kBarrelDefinitions; ++k) {
        if (!Equals(bbl->Value(), "definition_bbl", k)) continue;
        // With definition_bbl = 2, gal/min gets 15 + 2 = 17 and bbl/day 69 + 2 = 71. The text
        // stays the same for each k, so only the code shows which barrel applies.
        for (const Entry& e : list.perBarrel) AddEnum(type, e.value + k, e.description, e.help);
        break;
    }
    Add(c, type, {list.trailing});
}

using T = ht::VariableType;

}  // namespace

// The lists, each named after its variable; the variable's record names its list.
namespace lists {

// A namespace-scope const is local to its file unless declared extern beforehand, so a new list
// needs such a declaration to be usable elsewhere.
const Filler units_massflow_local = Fixed<kMassFlowLocal>;
const Filler units_mass_total_local = Fixed<kMassTotalLocal>;
// A lambda instead of Fixed, because the codes depend on definition_bbl at the time the filler
// runs.
const Filler units_vol_flow_local = [](const Ctx& c, T* t) { AddBarrelList(c, t, kVolumeFlowBarrel); };
const Filler units_vol_total_local = [](const Ctx& c, T* t) { AddBarrelList(c, t, kVolumeTotalBarrel); };
const Filler definition_bbl = Fixed<kBarrelDefinition>;
const Filler units_std_vol_flow_local = Fixed<kStdVolumeFlowLocal>;
const Filler units_std_vol_total_local = Fixed<kStdVolumeTotalLocal>;
const Filler units_density_local = [](const Ctx& c, T* t) { AddBarrelList(c, t, kDensityBarrel); };
const Filler units_calc_density_local = Fixed<kCalcDensityLocal>;
const Filler units_temperature_local = Fixed<kTemperatureLocal>;
const Filler units_size_local = Fixed<kSizeLocal>;
const Filler unit_0 = Fixed<kNoUnit>;
const Filler units_massflow = Fixed<kMassFlow>;
const Filler units_vol_flow = Fixed<kVolumeFlow>;
const Filler units_std_vol_flow = Fixed<kStdVolumeFlow>;
const Filler units_density = Fixed<kDensity>;
const Filler units_calc_density = Fixed<kCalcDensity>;
const Filler units_temperature = Fixed<kTemperature>;
const Filler units_totalizer_1 = Fixed<kTotals>;
const Filler units_totalizer_2 = Fixed<kTotals>;
const Filler units_carrier_target_flow = FixedParts<kCarrierTargetParts>;
const Filler units_scale_1 = FixedParts<kScaleParts>;
const Filler units_scale_2 = FixedParts<kScaleParts>;
const Filler units_time = Fixed<kTime>;
const Filler units_current_actual = Fixed<kCurrentActual>;
const Filler units_pulse_value = Fixed<kPulseValue>;
const Filler units_frequency = Fixed<kFrequency>;
const Filler units_scale_fout = FixedParts<kScaleParts>;
const Filler units_relay_1 = FixedParts<kRelayParts>;
const Filler units_relay_2 = FixedParts<kRelayParts>;
const Filler units_invtemperature = Fixed<kInverseTemperature>;
const Filler units_exp_coeff = Fixed<kInverseTemperature>;
const Filler units_fixdensity = FixedParts<kFixDensityParts>;
const Filler units_testpoint = Fixed<kTestPoint>;
const Filler units_batch = FixedParts<kBatchParts>;
const Filler units_coarse = FixedParts<kBatchParts>;
const Filler units_datcontent = FixedParts<kDatContentParts>;

}  // namespace lists

}  // namespace ddc::variables::enums
