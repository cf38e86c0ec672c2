/*
 * Decides which unit codes each unit variable accepts. The codes are grouped by quantity in
 * constant arrays, and a table built from them on the first call gives each variable the sorted
 * union of its groups. Command 145 asks here before it changes a unit, so a code missing from a
 * variable's groups is refused there. Whether a code can be converted is a separate matter,
 * settled by the scales in unit_convert.cpp: many codes offered here have none, and values then
 * keep their numbers.
 */
#include "host/device/units.h"

#include <algorithm>
#include <initializer_list>
#include <span>
#include <map>
#include <string>
#include <vector>

namespace host::device {
namespace {

// The device's 16-bit unit codes: a HART unit code in the high byte, or 240 with the device's own
// unit number in the low byte. 64000 is "not used".
using Codes = std::span<const int>;

// Each of these has a scale, so a change within this group always re-expresses the values. They
// are plain HART codes with a low byte of 0: 18688 is 73 * 256.
constexpr int kMassFlow[] = {17920, 18176, 18432, 18688, 18944, 19200, 19712, 19968,
                             20224, 20480, 20736, 20992, 21504, 21760, 22016};
// Both kinds of code occur here: 4096 is HART code 16, and 61441 is 240 * 256 + 1, the device's
// own unit 1.
constexpr int kVolumeFlow[] = {4096,  4352,  4608,  4864,  6144,  7168,  7680,  7936,  33536, 34048, 34304, 34560,
                               34816, 35328, 61441, 61443, 61444, 61447, 61448, 61477, 61478, 61479, 61480, 61481,
                               61482, 61483, 61484, 61485, 61486, 61487, 61497, 61498, 61499, 61500, 61501, 61502,
                               61503, 61504, 61505, 61507, 61508, 61509, 61510, 61560, 61561};
constexpr int kStdVolumeFlow[] = {7424,  30976, 31232, 61442, 61445, 61446, 61475, 61476,
                                  61533, 61534, 61535, 61536, 61537, 61538, 61539, 61540};
constexpr int kDensity[] = {23296, 23552, 24064, 24576, 61457, 61459, 61465, 61466, 61490, 61491, 61492, 61493,
                            61494, 61495, 61496, 61543, 61544, 61545, 61546, 61547, 61548, 61549, 61550};
constexpr int kStdDensity[] = {61458, 61460, 61551, 61552, 61553};
// None of these has a scale, so a change to or from one leaves the number as it was.
constexpr int kConcentration[] = {26880, 27136, 25856, 26112, 26624, 61461, 61462, 61569, 27392};
constexpr int kTemperature[] = {8192, 8448, 8704, 8960};
constexpr int kTestPoint[] = {14848, 9728, 9984};
// Mass, volume and standard volume share this list, so a totalizer can be switched to another
// quantity.
constexpr int kTotals[] = {15360, 15616, 15872, 16128, 16384, 10240, 10496, 10752, 11008, 11776, 61450, 61456,
                           61488, 61489, 61512, 61513, 61514, 61515, 61516, 42496, 42752, 61463, 61464};
constexpr int kBatchRest[] = {14592, 64000, 13056};
constexpr int kCoefficients[] = {61562, 61563, 61564, 61565};
constexpr int kPulseValue[] = {61470, 61471, 61472, 61473, 61474, 61517, 61518, 61519, 61521,
                               61522, 61524, 61525, 61526, 61527, 61528, 61529, 61530, 61531,
                               61532, 61523, 61520, 61541, 61542, 61467, 61468, 61469};
constexpr int kFrequency[] = {61453, 9728, 61454};
constexpr int kTime[] = {61455, 13056, 12800, 13312};
constexpr int kInverseTemperature[] = {61452};

// The spans only view the arrays above, which have static storage; the result is a copy.
std::vector<int> Join(std::initializer_list<Codes> parts) {
    std::vector<int> out;
    for (const Codes& p : parts) out.insert(out.end(), p.begin(), p.end());
    // UnitOffered searches by halves and needs ascending order, which the groups lack: kTotals
    // goes from 16384 back to 10240.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

bool UnitOffered(std::string_view unitVariable, int code) {
    // Built once, on the first call, and only read afterwards. The transparent std::less<> lets
    // find take the string_view without making a std::string.
    static const std::map<std::string, std::vector<int>, std::less<>> offered = [] {
        const std::vector<int> scale = Join({kMassFlow, kVolumeFlow, kStdVolumeFlow, kDensity, kStdDensity,
                                             kConcentration, kTemperature, kTestPoint});
        // The scale list without kTestPoint, so a relay refuses 9728 where a scale unit accepts
        // it.
        const std::vector<int> relay =
            Join({kMassFlow, kVolumeFlow, kStdVolumeFlow, kDensity, kStdDensity, kConcentration, kTemperature});
        const std::vector<int> batch = Join({kTotals, kBatchRest});
        return std::map<std::string, std::vector<int>, std::less<>>{
            {"units_massflow", Join({kMassFlow})},
            {"units_vol_flow", Join({kVolumeFlow})},
            {"units_std_vol_flow", Join({kStdVolumeFlow})},
            {"units_carrier_target_flow", Join({kMassFlow, kVolumeFlow})},
            {"units_density", Join({kDensity})},
            {"units_calc_density", Join({kStdDensity, kConcentration})},
            {"units_fixdensity", Join({kStdDensity})},
            {"units_temperature", Join({kTemperature})},
            {"units_totalizer_1", Join({kTotals})},
            {"units_totalizer_2", Join({kTotals})},
            {"units_scale_1", scale},
            {"units_scale_2", scale},
            {"units_scale_fout", scale},
            {"units_relay_1", relay},
            {"units_relay_2", relay},
            {"units_batch", batch},
            {"units_coarse", batch},
            {"units_time", Join({kTime})},
            {"units_pulse_value", Join({kPulseValue})},
            {"units_frequency", Join({kFrequency})},
            {"units_invtemperature", Join({kInverseTemperature})},
            {"units_exp_coeff", Join({kInverseTemperature})},
            {"units_testpoint", Join({kTestPoint})},
            {"units_datcontent", Join({kCoefficients, kTemperature})},
        };
    }();
    auto it = offered.find(unitVariable);
    // The end test must come first, since an unknown variable has no list to search. "unit_0", the
    // mark of a parameter without a unit, is unknown here too, so ByIndex skips the question for
    // it.
    return it != offered.end() && std::binary_search(it->second.begin(), it->second.end(), code);
}

}  // namespace host::device
