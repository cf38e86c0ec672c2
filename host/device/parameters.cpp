/*
 * Holds the device's fixed knowledge of its variables as constant tables and answers two questions
 * from them: which member has a given index, and how a named value is laid out on the wire. kTable
 * serves both, while kOthers adds names that have no index. FindIndex searches kTable directly and
 * relies on its ascending order. DeviceWireType merges both tables, the status byte names and the
 * unit names into one map on its first call. The tables are constant, so pointers and spans into
 * kTable stay valid for the whole run.
 */
#include "host/device/parameters.h"

#include <algorithm>
#include <map>
#include <string>

namespace host::device {
namespace {

using hart::Encoding;
constexpr Encoding F = Encoding::Float, I = Encoding::Integer, U = Encoding::Unsigned, E = Encoding::Enumerated,
                   P = Encoding::PackedAscii;
// These fill the last column, Parameter::writable. The two columns before it may be kNone, which
// is NaN, and an ordering comparison with NaN is false. A test written as value < min therefore
// lets a row without limits pass, whereas !(value >= min) would refuse any number for it. A new
// row must go in at the place of its index, since FindIndex depends on the order; gaps such as the
// one from 7 to 16 are fine.
constexpr bool R = false, RW = true;

// Measured values, totals, output readings and version texts are the device's to set: writing them
// is refused.
constexpr Parameter kTable[] = {
    {0, "mass_flow", F, 4, "units_massflow", kNone, kNone, R},
    {1, "volume_flow", F, 4, "units_vol_flow", kNone, kNone, R},
    {2, "std_volume_flow", F, 4, "units_std_vol_flow", kNone, kNone, R},
    {3, "target_flow", F, 4, "units_carrier_target_flow", kNone, kNone, R},
    {4, "carrier_flow", F, 4, "units_carrier_target_flow", kNone, kNone, R},
    {5, "density", F, 4, "units_density", kNone, kNone, R},
    {6, "calc_density", F, 4, "units_calc_density", kNone, kNone, R},
    {7, "temperature", F, 4, "units_temperature", kNone, kNone, R},
    {16, "totalizer_1", F, 4, "units_totalizer_1", kNone, kNone, R},
    {17, "totalizer_1_overflow", I, 2, "unit_0", kNone, kNone, R},
    {18, "totalizer_2", F, 4, "units_totalizer_2", kNone, kNone, R},
    {19, "totalizer_2_overflow", I, 2, "unit_0", kNone, kNone, R},
    {20, "reset_totalizers", E, 1, "unit_0", 0, 3, RW},
    {21, "assign_totalizer_1", E, 1, "unit_0", 0, 14, RW},
    {22, "assign_totalizer_2", E, 1, "unit_0", 0, 15, RW},
    {32, "units_massflow_local", E, 1, "unit_0", 0, 14, RW},
    {33, "units_mass_total_local", E, 1, "unit_0", 0, 4, RW},
    {34, "units_vol_flow_local", E, 1, "unit_0", 0, 74, RW},
    {35, "units_vol_total_local", E, 1, "unit_0", 0, 17, RW},
    {36, "definition_bbl", E, 1, "unit_0", 0, 5, RW},
    {37, "units_std_vol_flow_local", E, 1, "unit_0", 0, 15, RW},
    {38, "units_std_vol_total_local", E, 1, "unit_0", 0, 3, RW},
    {39, "units_density_local", E, 1, "unit_0", 0, 26, RW},
    {40, "units_calc_density_local", E, 1, "unit_0", 0, 4, RW},
    {41, "units_temperature_local", E, 1, "unit_0", 0, 3, RW},
    {44, "units_size_local", E, 1, "unit_0", 0, 1, RW},
    {48, "assign_iout_1", E, 1, "unit_0", 0, 11, RW},
    {49, "zero_scale_value_1", F, 4, "units_scale_1", kNone, kNone, RW},
    {50, "full_scale_value_1_1", F, 4, "units_scale_1", kNone, kNone, RW},
    {51, "dual_range_mode_1", E, 1, "unit_0", 0, 2, RW},
    {52, "full_scale_value_1_2", F, 4, "units_scale_1", kNone, kNone, RW},
    {53, "active_range_1", E, 1, "unit_0", 0, 2, R},
    {54, "timeconst1", F, 4, "units_time", 0.01, 100, RW},
    {55, "current_range_1", E, 1, "unit_0", 0, 3, RW},
    {56, "failsafe_mode_1", E, 1, "unit_0", 0, 3, RW},
    {57, "simulation_current_1", E, 1, "unit_0", 0, 8, RW},
    {58, "current_cali_1_mA_1", U, 2, "unit_0", 0, 4095, RW},
    {59, "current_cali_24_mA_1", U, 2, "unit_0", 0, 4095, RW},
    {60, "actual_current_1", F, 4, "unit_0", kNone, kNone, R},
    {64, "assign_iout_2", E, 1, "unit_0", 0, 11, RW},
    {65, "zero_scale_value_2", F, 4, "units_scale_2", kNone, kNone, RW},
    {66, "full_scale_value_2_1", F, 4, "units_scale_2", kNone, kNone, RW},
    {67, "dual_range_mode_2", E, 1, "unit_0", 0, 2, RW},
    {68, "full_scale_value_2_2", F, 4, "units_scale_2", kNone, kNone, RW},
    {69, "active_range_2", E, 1, "unit_0", 0, 2, R},
    {70, "timeconst2", F, 4, "units_time", 0.01, 100, RW},
    {71, "current_range_2", E, 1, "unit_0", 0, 3, RW},
    {72, "failsafe_mode_2", E, 1, "unit_0", 0, 3, RW},
    {73, "simulation_current_2", E, 1, "unit_0", 0, 8, RW},
    {74, "current_cali_1_mA_2", U, 2, "unit_0", 0, 4095, RW},
    {75, "current_cali_24_mA_2", U, 2, "unit_0", 0, 4095, RW},
    {76, "actual_current_2", F, 4, "unit_0", kNone, kNone, R},
    {80, "assign_fout", E, 1, "unit_0", 0, 11, RW},
    {81, "operation_mode", E, 1, "unit_0", 0, 1, RW},
    {82, "pulse_value", F, 4, "units_pulse_value", kNone, kNone, RW},
    {83, "pulsewidth", F, 4, "units_time", 0.05, 10, RW},
    {84, "full_scale_frequency", U, 2, "units_frequency", 2, 10000, RW},
    {85, "zero_scale_value_frequ", F, 4, "units_scale_fout", kNone, kNone, RW},
    {86, "full_scale_value_frequ", F, 4, "units_scale_fout", kNone, kNone, RW},
    {87, "output_signal", E, 1, "unit_0", 0, 3, RW},
    {88, "failsafe_mode_frequ", E, 1, "unit_0", 0, 2, RW},
    {89, "negcomp_frequ", E, 1, "unit_0", 0, 2, RW},
    {90, "simulation_frequ", E, 1, "unit_0", 0, 5, RW},
    {91, "actual_frequency", F, 4, "units_frequency", kNone, kNone, R},
    {96, "assign_relay_1", E, 1, "unit_0", 0, 15, RW},
    {97, "on_limit_relay_1", F, 4, "units_relay_1", kNone, kNone, RW},
    {98, "off_limit_relay_1", F, 4, "units_relay_1", kNone, kNone, RW},
    {99, "pickup_delay_relay_1", F, 4, "units_time", 0, 100, RW},
    {100, "dropout_delay_relay_1", F, 4, "units_time", 0, 100, RW},
    {101, "assign_relay_2", E, 1, "unit_0", 0, 15, RW},
    {102, "on_limit_relay_2", F, 4, "units_relay_2", kNone, kNone, RW},
    {103, "off_limit_relay_2", F, 4, "units_relay_1", kNone, kNone, RW},
    {104, "pickup_delay_relay_2", F, 4, "units_time", 0, 100, RW},
    {105, "dropout_delay_relay_2", F, 4, "units_time", 0, 100, RW},
    {112, "assign_batch_variable", E, 1, "unit_0", 0, 5, RW},
    {113, "batch_qty", F, 4, "units_batch", kNone, kNone, RW},
    {114, "coarsemode", E, 1, "unit_0", 0, 1, RW},
    {115, "coarse_qty", F, 4, "units_coarse", kNone, kNone, RW},
    {116, "comp_qty", F, 4, "units_batch", kNone, kNone, RW},
    {117, "drip_page", E, 1, "unit_0", 0, 2, RW},
    {118, "averaging_drip", I, 1, "unit_0", 1, 100, RW},
    {119, "batching_page", E, 1, "unit_0", 0, 2, RW},
    {120, "batch_time", I, 2, "units_time", kNone, kNone, RW},
    {121, "batch_cycles", F, 4, "unit_0", kNone, kNone, R},
    {122, "reset_batch_cycles", E, 1, "unit_0", 0, 1, RW},
    {123, "batch_upwards", F, 4, "unit_0", kNone, kNone, R},
    {124, "batch_downwards", F, 4, "unit_0", kNone, kNone, R},
    {128, "density_master_value", F, 4, "units_density", kNone, kNone, RW},
    {129, "start_density_adjust", E, 1, "unit_0", 0, 3, RW},
    {131, "density_calculation", E, 1, "unit_0", 0, 11, RW},
    {132, "volume_measurement", E, 1, "unit_0", 0, 3, RW},
    {133, "std_vol_calc_mode", E, 1, "unit_0", 0, 1, RW},
    {134, "ref_temperature", F, 4, "units_temperature", kNone, kNone, RW},
    {135, "ref_exp_coeff", F, 4, "units_invtemperature", kNone, kNone, RW},
    {136, "std_density_const", F, 4, "units_fixdensity", kNone, kNone, RW},
    {137, "carrier_density", F, 4, "units_density", kNone, kNone, RW},
    {138, "carrier_exp_coeff", F, 4, "units_exp_coeff", kNone, kNone, RW},
    {139, "target_density", F, 4, "units_density", kNone, kNone, RW},
    {140, "target_exp_coeff", F, 4, "units_exp_coeff", kNone, kNone, RW},
    {160, "assign_disp_line_1", E, 1, "unit_0", 0, 19, RW},
    {161, "assign_disp_line_2", E, 1, "unit_0", 0, 19, RW},
    {162, "display_damping", U, 2, "unit_0", 0, 99, RW},
    {163, "format_flow_page", E, 1, "unit_0", 0, 5, RW},
    {165, "LCD_contrast", I, 1, "unit_0", 0, 32, RW},
    {166, "language", E, 1, "unit_0", 0, 11, RW},
    {192, "low_flow_cutoff", F, 4, "units_massflow", kNone, kNone, RW},
    {193, "noisesuppression", F, 4, "units_time", 0, 2, RW},
    {194, "flow_polarity", E, 1, "unit_0", 0, 1, RW},
    {195, "flow_direction", E, 1, "unit_0", 0, 1, RW},
    {196, "EPD_threshold", F, 4, "units_density", kNone, kNone, RW},
    {197, "noise_suppress", E, 1, "unit_0", 0, 3, RW},
    {198, "selfcheck_wert", E, 1, "unit_0", 0, 2, RW},
    {199, "flowsupptime_page", F, 4, "units_time", 0, 10, RW},
    {200, "smarttime", F, 4, "units_time", 0.1, 600, RW},
    {208, "zero_point_no", E, 1, "unit_0", 0, 1, RW},
    {209, "zero_adjust_start", E, 1, "unit_0", 0, 1, RW},
    {212, "pos_zero_return", E, 1, "unit_0", 0, 1, RW},
    {217, "sw_version_com", P, 12, "unit_0", kNone, kNone, R},
    {218, "system_reset", E, 1, "unit_0", 0, 6, RW},
    {219, "code_entry", I, 2, "unit_0", -1, 9999, RW},
    {220, "errorignore", I, 2, "units_time", 0, 100, RW},
    {224, "K_factor", F, 4, "unit_0", kNone, kNone, RW},
    {225, "zero_point_pipe", I, 2, "unit_0", kNone, kNone, RW},
    {227, "nominal_diameter", E, 1, "unit_0", 0, 13, RW},
    {228, "DAT_memory_nr", E, 1, "unit_0", 0, 12, RW},
    {229, "DAT_content", F, 4, "units_datcontent", kNone, kNone, RW},
    {230, "sensor_serial_number", F, 4, "unit_0", kNone, kNone, RW},
    {231, "sw_version_amp", P, 9, "unit_0", kNone, kNone, R},
    {240, "test_point_select", E, 1, "unit_0", 0, 4, RW},
    {241, "test_point", F, 4, "units_testpoint", kNone, kNone, R},
    {242, "adv_function_select", E, 1, "unit_0", 0, 10, RW},
    {243, "adv_function_value", E, 1, "unit_0", 0, 5, RW},
};

// A variable with a wire type but no index, unit or limits in these tables. FindIndex cannot reach
// it; only DeviceWireType knows it.
struct Fixed {
    const char* name;
    Encoding encoding;
    int size;
};

// The order of these rows does not matter, but their names must not repeat one from kTable: this
// table enters the map first, and the first entry for a name wins. Sizes are bytes on the wire, so
// with six bits a character the tag has 8 characters, the descriptor 16 and the message 32. The
// three bytes of device_id match the 24 bits to which the multiplexer masks its ids.
constexpr Fixed kOthers[] = {
    {"response_code", E, 1},          {"device_status", Encoding::BitEnumerated, 1},
    {"comm_status", Encoding::BitEnumerated, 1},
    {"manufacturer_id", E, 1},        {"device_type", E, 1},
    {"request_preambles", U, 1},      {"universal_revision", U, 1},
    {"transmitter_revision", U, 1},   {"software_revision", U, 1},
    {"hardware_revision", U, 1},      {"physical_signaling_code", E, 1},
    {"device_flags", Encoding::BitEnumerated, 1},
    {"device_id", U, 3},              {"polling_address", U, 1},
    {"tag", P, 6},                    {"message", P, 24},
    {"descriptor", P, 12},            {"date", Encoding::Date, 3},
    {"write_protect", E, 1},          {"private_label_distributor", E, 1},
    {"final_assembly_number", U, 3},  {"response_preambles", U, 1},
    {"burst_command_number", E, 1},   {"burst_mode_select", E, 1},
    {"transfer_function", E, 1},      {"units_code", E, 1},
    {"float_dummy", F, 4},            {"flow_percent_range", F, 4},
    {"variable_array_index", U, 1},  // the device reads its index unsigned
};

}  // namespace

// The span views the constant table itself, so nothing is copied and the caller may keep it. Its
// positions are not the indexes: position 8 holds index 16.
std::span<const Parameter> IndexTable() { return kTable; }

// The number is not checked against kTransmitterStatusBytes. DeviceWireType builds its keys with
// this same function, so a name made here for 0 to 8 is found there, and one made for 9 is not.
std::string TransmitterStatusName(int byte) { return "xmtr_specific_status_" + std::to_string(byte); }

const Parameter* FindIndex(int index) {
    // Binary search for the first row whose index is not below the one asked for. It works only
    // while kTable ascends; a row out of place could hide itself or its neighbours without any
    // error.
    auto it = std::lower_bound(std::begin(kTable), std::end(kTable), index, [](const Parameter& p, int i) { return p.index < i; });
    // The row found may be a later one, so its index has to be compared: asking for 8 lands on
    // totalizer_1 with index 16 and gives nullptr. Above 243 the search reaches the end, which
    // must be tested before the row is read. A negative index lands on the first row and fails the
    // comparison in the same way.
    return it != std::end(kTable) && it->index == index ? &*it : nullptr;
}

// One lookup covers members, unit variables, status bytes and the names without an index, so a
// caller need not know which group a name belongs to.
std::optional<hart::WireType> DeviceWireType(std::string_view name) {
    // Built once, on the first call; the language makes that initialisation safe between threads,
    // and afterwards the map is only read. std::less<> lets find take the string_view as it is,
    // without making a std::string for each lookup.
    static const std::map<std::string, hart::WireType, std::less<>> types = [] {
        std::map<std::string, hart::WireType, std::less<>> m;
        // emplace leaves an existing entry alone, so the order of these three loops decides which
        // type a repeated name would keep.
        for (const auto& f : kOthers) m.emplace(f.name, hart::WireType{f.encoding, f.size});
        // Adds xmtr_specific_status_0 to xmtr_specific_status_8, one byte of bits each.
        for (int i = 0; i < kTransmitterStatusBytes; ++i)
            m.emplace(TransmitterStatusName(i), hart::WireType{Encoding::BitEnumerated, 1});
        for (const auto& p : kTable) {
            m.emplace(p.name, hart::WireType{p.encoding, p.size});
            // The unit variable of a row is a two-byte enumeration. Many rows share one,
            // units_time for instance, and the repeated emplace calls change nothing. The local
            // display codes are members in their own right with one byte: units_massflow has two
            // bytes on the wire, units_massflow_local one. units_code also stays at one byte,
            // because no row names it as its unit.
            m.emplace(p.unit, hart::WireType{E, 2});
        }
        return m;
    }();
    auto it = types.find(name);
    // An unknown name is an ordinary answer here, not an error; the caller decides what it means.
    if (it == types.end()) return std::nullopt;
    return it->second;
}

}  // namespace host::device
