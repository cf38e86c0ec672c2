/*
 * Re-expresses values and carries a unit change through everything tied to it, working from two
 * fixed tables: the quantity and scale of a 16-bit code, and the 16-bit codes behind the display's
 * local codes. Values and codes are read and written through the UnitValues passed in, and nothing
 * is kept here between calls. A change of a measured unit runs outward: the values held in it, the
 * unit itself, the units that showed the same code, then the display code. A change at the display
 * runs inward and ends in the same ChangeUnit. ChangeUnit does not test that its own variable
 * offers the code, so that must be settled before the call.
 */
#include "host/device/unit_convert.h"

#include <algorithm>
#include <iterator>

namespace host::device {
namespace {

// Masses are in kg, volumes in m3 and times in s, the bases of UnitScale, so a flow factor is an
// amount over a time: 19712 is 1e3 / kMinute, about 16.67 kg/s.
constexpr double kPound = 0.45359237, kShortTon = 907.18474, kGallon = 3.785411784e-3, kImpGallon = 4.54609e-3,
                 kBarrel = 42 * kGallon, kLitre = 1e-3, kMinute = 60, kHour = 3600, kDay = 86400;

struct Scale {
    int code;
    UnitScale scale;
};

using Q = Quantity;
// The 16-bit codes of the unit lists in units.cpp whose scale is plain; the densities of a reference
// condition (SD, SG), the concentrations and the per-pulse units keep their number on a change.
constexpr Scale kScales[] = {
    // mass flow, kg/s
    {17920, {Q::MassFlow, 1e-3}}, {18176, {Q::MassFlow, 1e-3 / kMinute}}, {18432, {Q::MassFlow, 1e-3 / kHour}},
    {18688, {Q::MassFlow, 1}}, {18944, {Q::MassFlow, 1 / kMinute}}, {19200, {Q::MassFlow, 1 / kHour}},
    {19712, {Q::MassFlow, 1e3 / kMinute}}, {19968, {Q::MassFlow, 1e3 / kHour}}, {20224, {Q::MassFlow, 1e3 / kDay}},
    {20480, {Q::MassFlow, kPound}}, {20736, {Q::MassFlow, kPound / kMinute}}, {20992, {Q::MassFlow, kPound / kHour}},
    {21504, {Q::MassFlow, kShortTon / kMinute}}, {21760, {Q::MassFlow, kShortTon / kHour}},
    {22016, {Q::MassFlow, kShortTon / kDay}},
    // volume flow, m3/s
    {4096, {Q::VolumeFlow, kGallon / kMinute}}, {4352, {Q::VolumeFlow, kLitre / kMinute}},
    {4608, {Q::VolumeFlow, kImpGallon / kMinute}}, {4864, {Q::VolumeFlow, 1 / kHour}}, {6144, {Q::VolumeFlow, kLitre}},
    {7168, {Q::VolumeFlow, 1}}, {7680, {Q::VolumeFlow, kGallon / kHour}}, {7936, {Q::VolumeFlow, kGallon / kDay}},
    {33536, {Q::VolumeFlow, 1 / kMinute}}, {34048, {Q::VolumeFlow, kBarrel / kMinute}},
    {34304, {Q::VolumeFlow, kBarrel / kHour}}, {34560, {Q::VolumeFlow, kBarrel / kDay}},
    {34816, {Q::VolumeFlow, kImpGallon / kHour}}, {35328, {Q::VolumeFlow, kLitre / kHour}},
    {61441, {Q::VolumeFlow, kLitre / kMinute}}, {61444, {Q::VolumeFlow, kLitre}}, {61477, {Q::VolumeFlow, kLitre / kHour}},
    {61478, {Q::VolumeFlow, 1e-6 / kMinute}}, {61479, {Q::VolumeFlow, 1e-6 / kHour}},
    {61480, {Q::VolumeFlow, 0.1 / kMinute}}, {61481, {Q::VolumeFlow, 0.1 / kHour}},
    {61482, {Q::VolumeFlow, 1e-6 / kMinute}}, {61483, {Q::VolumeFlow, 1e-6 / kHour}},
    // standard volume flow, Nm3/s
    {7424, {Q::StdVolumeFlow, 1 / kDay}}, {30976, {Q::StdVolumeFlow, 1 / kHour}}, {31232, {Q::StdVolumeFlow, kLitre / kHour}},
    {61442, {Q::StdVolumeFlow, kLitre / kMinute}}, {61445, {Q::StdVolumeFlow, kLitre}}, {61446, {Q::StdVolumeFlow, 1}},
    {61475, {Q::StdVolumeFlow, kLitre / kDay}}, {61476, {Q::StdVolumeFlow, 1 / kMinute}},
    // density, kg/m3
    {23296, {Q::Density, 1e3}}, {23552, {Q::Density, 1}}, {24064, {Q::Density, kPound / 0.028316846592}},
    {24576, {Q::Density, 1e3}}, {61457, {Q::Density, 1e3}}, {61459, {Q::Density, 1e3}},
    {61458, {Q::StdDensity, 1}}, {61460, {Q::StdDensity, 1e3}},
    // temperature, K
    {8192, {Q::Temperature, 1, 273.15}}, {8448, {Q::Temperature, 5.0 / 9, 459.67 * 5 / 9}},
    {8704, {Q::Temperature, 5.0 / 9}}, {8960, {Q::Temperature, 1}},
    // totals
    {15360, {Q::Mass, 1e-3}}, {15616, {Q::Mass, 1}}, {15872, {Q::Mass, 1e3}}, {16128, {Q::Mass, kPound}},
    {16384, {Q::Mass, kShortTon}}, {10240, {Q::Volume, kGallon}}, {10496, {Q::Volume, kLitre}},
    {10752, {Q::Volume, kImpGallon}}, {11008, {Q::Volume, 1}}, {11776, {Q::Volume, kBarrel}},
    {61450, {Q::Volume, kLitre}}, {61456, {Q::Volume, 1e-6}}, {61488, {Q::Volume, 0.1}}, {61489, {Q::Volume, 1e-6}},
    {42496, {Q::StdVolume, 1}}, {42752, {Q::StdVolume, kLitre}},
    // time and frequency
    {61455, {Q::Time, 1e-3}}, {13056, {Q::Time, 1}}, {12800, {Q::Time, kMinute}}, {13312, {Q::Time, kHour}},
    {61453, {Q::Frequency, 1e3}}, {9728, {Q::Frequency, 1}}, {61454, {Q::Frequency, 1e6}},
};

// Local-display code k stands for codes[k]; 0 marks a code with no 16-bit counterpart.
struct LocalList {
    const char* local;
    Quantity quantity;
    // The position is the local code, so dropping or inserting an entry renumbers those after it.
    // The list does not own its elements; their array lasts because kLocals has static storage.
    std::initializer_list<int> codes;
};

// Each quantity has one list and no 16-bit code other than 0 occurs twice, so LocalFor has one
// answer, and a code found by FromLocal leads back through ToLocal to the same local code.
const LocalList kLocals[] = {
    {"units_massflow_local", Q::MassFlow,
     {0, 18176, 18432, 18688, 18944, 19200, 19712, 19968, 20224, 20480, 20736, 20992, 21504, 21760, 22016}},
    {"units_mass_total_local", Q::Mass, {15360, 15616, 15872, 16128, 16384}},
    {"units_vol_flow_local", Q::VolumeFlow,
     {61478, 61479, 61444, 61441, 61477, 6144, 4352, 35328, 61480, 61481, 0, 33536, 4864, 61482, 61483}},
    {"units_vol_total_local", Q::Volume, {61456, 61450, 10496, 61488, 11008, 61489}},
    {"units_std_vol_flow_local", Q::StdVolumeFlow, {61445, 61442, 31232, 61475, 61446, 61476, 30976, 7424}},
    {"units_std_vol_total_local", Q::StdVolume, {42496, 42752}},
    {"units_density_local", Q::Density, {23296, 61459, 24576, 23552, 0, 0, 0, 61457, 24064}},
    {"units_calc_density_local", Q::StdDensity, {61458, 61460}},
    {"units_temperature_local", Q::Temperature, {8192, 8960, 8448, 8704}},
};

// The unit variables a measured quantity is set by, and those that show whatever unit is assigned
// to an output or limit: these follow a change of the first kind when they showed the same unit.
constexpr const char* kMeasuredUnits[] = {"units_massflow",     "units_vol_flow",    "units_std_vol_flow",
                                          "units_density",      "units_calc_density", "units_temperature",
                                          "units_totalizer_1", "units_totalizer_2"};
// None of these is also in kMeasuredUnits, which is why the recursion in ChangeUnit ends after one
// level.
constexpr const char* kFollowingUnits[] = {"units_scale_1", "units_scale_2", "units_scale_fout", "units_relay_1",
                                           "units_relay_2", "units_carrier_target_flow", "units_batch", "units_coarse"};

const LocalList* FindLocal(std::string_view local) {
    for (const auto& l : kLocals)
        if (local == l.local) return &l;
    return nullptr;
}

}  // namespace

std::optional<UnitScale> ScaleOf(int code16) {
    auto it = std::find_if(std::begin(kScales), std::end(kScales), [&](const Scale& s) { return s.code == code16; });
    if (it == std::end(kScales)) return std::nullopt;
    return it->scale;
}

std::optional<double> Convert(double value, int from, int to) {
    // Tested before the scales are looked up, so a unit without a scale still converts to itself,
    // and without rounding.
    if (from == to) return value;
    auto a = ScaleOf(from), b = ScaleOf(to);
    // Density and StdDensity are different quantities: 23552 to 61458 gives nullopt although both
    // factors are 1.
    if (!a || !b || a->quantity != b->quantity) return std::nullopt;
    // Into the base and out again: 212 in 8448 is 117.78 + 255.37 = 373.15 K, and less 273.15 that
    // is 100 in 8192. No factor in kScales is 0.
    return (value * a->factor + a->offset - b->offset) / b->factor;
}

std::optional<int> FromLocal(std::string_view local, int localCode) {
    const LocalList* l = FindLocal(local);
    if (!l || localCode < 0 || localCode >= static_cast<int>(l->codes.size())) return std::nullopt;
    int code = l->codes.begin()[localCode];
    // Under units_massflow_local, local code 3 gives 18688, while 0 meets a placeholder and has no
    // answer.
    if (code == 0) return std::nullopt;
    return code;
}

std::optional<int> ToLocal(std::string_view local, int code16) {
    const LocalList* l = FindLocal(local);
    if (!l) return std::nullopt;
    auto it = std::find(l->codes.begin(), l->codes.end(), code16);
    // Without the test for 0 a placeholder would match: under units_vol_flow_local, 0 would come
    // back as local code 10.
    if (code16 == 0 || it == l->codes.end()) return std::nullopt;
    return static_cast<int>(it - l->codes.begin());
}

const char* LocalFor(Quantity q) {
    for (const auto& l : kLocals)
        if (l.quantity == q) return l.local;
    // Reached for Time and Frequency, which have no display list.
    return nullptr;
}

bool IsLocalUnit(std::string_view name) { return FindLocal(name) != nullptr; }

void ChangeUnit(UnitValues& v, std::string_view unitVariable, int code) {
    // Kept because the followers are compared with the old code after SetCode has already replaced
    // it.
    const int old = v.Code(unitVariable);
    if (old == code) return;
    // Where Convert has no answer the number stays and only its unit changes: a total of 5 going
    // from 15616 (mass) to 11008 (volume) is still 5.
    for (const auto& name : v.HeldIn(unitVariable))
        if (auto x = Convert(v.Number(name), old, code)) v.SetNumber(name, *x);
    v.SetCode(unitVariable, code);
    if (std::find(std::begin(kMeasuredUnits), std::end(kMeasuredUnits), unitVariable) != std::end(kMeasuredUnits)) {
        // A follower goes through ChangeUnit itself so that the values held in it are re-expressed
        // too. One that showed another unit, or does not offer the new code, stays as it is.
        for (const char* f : kFollowingUnits)
            if (v.Code(f) == old && v.Offered(f, code)) ChangeUnit(v, f, code);
        // The display is left alone when the new unit has no scale or no local code; 17920, for
        // one, has a scale but no entry in units_massflow_local.
        if (auto scale = ScaleOf(code))
            if (const char* local = LocalFor(scale->quantity))
                if (auto localCode = ToLocal(local, code)) v.SetCode(local, *localCode);
    }
    // units_code holds the one-byte HART form: 19200 becomes 75.
    if (unitVariable == "units_massflow") v.SetCode("units_code", HartCode(code));
}

void ChangeLocalUnit(UnitValues& v, std::string_view local, int localCode) {
    // Stored before the lookup, so a local code without a 16-bit counterpart is still kept.
    v.SetCode(local, localCode);
    auto code = FromLocal(local, localCode);
    auto scale = code ? ScaleOf(*code) : std::nullopt;
    if (!scale) return;  // a display unit with no counterpart: the display's own business
    for (const char* u : kMeasuredUnits) {
        // Comparing quantities spares a totalizer that counts volume when the mass total display
        // changes. With units_density at 23296, local code 3 of units_density_local means 23552,
        // and a held 0.998 becomes 998.
        auto current = ScaleOf(v.Code(u));
        if (current && current->quantity == scale->quantity && v.Offered(u, *code)) ChangeUnit(v, u, *code);
    }
}

}  // namespace host::device
