// The two arrays of the variable-array access (read and write of one parameter by index): one row
// per index, the parameter and the variable that holds its unit code. Indexes not listed have no
// element.
#pragma once

#include <array>
#include <cstddef>

#include "src/ui/array_defs.h"

namespace ddc::arrays {

// Both element lists are cut from the same row, so a parameter and its unit stay under one index:
// the row for 5 gives density in kVariableArray and units_density in kUnitArray.
struct AccessRow {
    // The index is stored, not derived from the row's position. After 7 the next index is 16, so
    // the ninth row (position 8) answers to 16, and code must not use one number for the other.
    int32_t index;
    std::string_view variable;
    // Names a variable in each row, also where several parameters share one: indexes 49, 50 and 52
    // all point to units_scale_1. Rows such as language use unit_0, so they too have an element in
    // the unit list rather than a hole.
    std::string_view unit;
};

// Rows stand in ascending index order with gaps, for example 8 to 15 and 23 to 31. AccessColumn
// copies them as they come: it neither sorts nor looks for duplicates, so a new row needs a free
// index and belongs at its ordered place. One added row lengthens both arrays by one element.
inline constexpr AccessRow kAccessRows[] = {
    {0, "mass_flow", "units_massflow"},
    {1, "volume_flow", "units_vol_flow"},
    {2, "std_volume_flow", "units_std_vol_flow"},
    {3, "target_flow", "units_carrier_target_flow"},
    {4, "carrier_flow", "units_carrier_target_flow"},
    {5, "density", "units_density"},
    {6, "calc_density", "units_calc_density"},
    {7, "temperature", "units_temperature"},
    {16, "totalizer_1", "units_totalizer_1"},
    {17, "totalizer_1_overflow", "unit_0"},
    {18, "totalizer_2", "units_totalizer_2"},
    {19, "totalizer_2_overflow", "unit_0"},
    {20, "reset_totalizers", "unit_0"},
    {21, "assign_totalizer_1", "unit_0"},
    {22, "assign_totalizer_2", "unit_0"},
    {32, "units_massflow_local", "unit_0"},
    {33, "units_mass_total_local", "unit_0"},
    {34, "units_vol_flow_local", "unit_0"},
    {35, "units_vol_total_local", "unit_0"},
    {36, "definition_bbl", "unit_0"},
    {37, "units_std_vol_flow_local", "unit_0"},
    {38, "units_std_vol_total_local", "unit_0"},
    {39, "units_density_local", "unit_0"},
    {40, "units_calc_density_local", "unit_0"},
    {41, "units_temperature_local", "unit_0"},
    {44, "units_size_local", "unit_0"},
    {48, "assign_iout_1", "unit_0"},
    {49, "zero_scale_value_1", "units_scale_1"},
    {50, "full_scale_value_1_1", "units_scale_1"},
    {51, "dual_range_mode_1", "unit_0"},
    {52, "full_scale_value_1_2", "units_scale_1"},
    {53, "active_range_1", "unit_0"},
    {54, "timeconst1", "units_time"},
    {55, "current_range_1", "unit_0"},
    {56, "failsafe_mode_1", "unit_0"},
    {57, "simulation_current_1", "unit_0"},
    {58, "current_cali_1_mA_1", "unit_0"},
    {59, "current_cali_24_mA_1", "unit_0"},
    {60, "actual_current_1", "unit_0"},
    {64, "assign_iout_2", "unit_0"},
    {65, "zero_scale_value_2", "units_scale_2"},
    {66, "full_scale_value_2_1", "units_scale_2"},
    {67, "dual_range_mode_2", "unit_0"},
    {68, "full_scale_value_2_2", "units_scale_2"},
    {69, "active_range_2", "unit_0"},
    {70, "timeconst2", "units_time"},
    {71, "current_range_2", "unit_0"},
    {72, "failsafe_mode_2", "unit_0"},
    {73, "simulation_current_2", "unit_0"},
    {74, "current_cali_1_mA_2", "unit_0"},
    {75, "current_cali_24_mA_2", "unit_0"},
    {76, "actual_current_2", "unit_0"},
    {80, "assign_fout", "unit_0"},
    {81, "operation_mode", "unit_0"},
    {82, "pulse_value", "units_pulse_value"},
    {83, "pulsewidth", "units_time"},
    {84, "full_scale_frequency", "units_frequency"},
    {85, "zero_scale_value_frequ", "units_scale_fout"},
    {86, "full_scale_value_frequ", "units_scale_fout"},
    {87, "output_signal", "unit_0"},
    {88, "failsafe_mode_frequ", "unit_0"},
    {89, "negcomp_frequ", "unit_0"},
    {90, "simulation_frequ", "unit_0"},
    {91, "actual_frequency", "units_frequency"},
    {96, "assign_relay_1", "unit_0"},
    {97, "on_limit_relay_1", "units_relay_1"},
    {98, "off_limit_relay_1", "units_relay_1"},
    {99, "pickup_delay_relay_1", "units_time"},
    {100, "dropout_delay_relay_1", "units_time"},
    {101, "assign_relay_2", "unit_0"},
    {102, "on_limit_relay_2", "units_relay_2"},
    {103, "off_limit_relay_2", "units_relay_1"},
    {104, "pickup_delay_relay_2", "units_time"},
    {105, "dropout_delay_relay_2", "units_time"},
    {112, "assign_batch_variable", "unit_0"},
    {113, "batch_qty", "units_batch"},
    {114, "coarsemode", "unit_0"},
    {115, "coarse_qty", "units_coarse"},
    {116, "comp_qty", "units_batch"},
    {117, "drip_page", "unit_0"},
    {118, "averaging_drip", "unit_0"},
    {119, "batching_page", "unit_0"},
    {120, "batch_time", "units_time"},
    {121, "batch_cycles", "unit_0"},
    {122, "reset_batch_cycles", "unit_0"},
    {123, "batch_upwards", "unit_0"},
    {124, "batch_downwards", "unit_0"},
    {128, "density_master_value", "units_density"},
    {129, "start_density_adjust", "unit_0"},
    {131, "density_calculation", "unit_0"},
    {132, "volume_measurement", "unit_0"},
    {133, "std_vol_calc_mode", "unit_0"},
    {134, "ref_temperature", "units_temperature"},
    {135, "ref_exp_coeff", "units_invtemperature"},
    {136, "std_density_const", "units_fixdensity"},
    {137, "carrier_density", "units_density"},
    {138, "carrier_exp_coeff", "units_exp_coeff"},
    {139, "target_density", "units_density"},
    {140, "target_exp_coeff", "units_exp_coeff"},
    {160, "assign_disp_line_1", "unit_0"},
    {161, "assign_disp_line_2", "unit_0"},
    {162, "display_damping", "unit_0"},
    {163, "format_flow_page", "unit_0"},
    {165, "LCD_contrast", "unit_0"},
    {166, "language", "unit_0"},
    {192, "low_flow_cutoff", "units_massflow"},
    {193, "noisesuppression", "units_time"},
    {194, "flow_polarity", "unit_0"},
    {195, "flow_direction", "unit_0"},
    {196, "EPD_threshold", "units_density"},
    {197, "noise_suppress", "unit_0"},
    {198, "selfcheck_wert", "unit_0"},
    {199, "flowsupptime_page", "units_time"},
    {200, "smarttime", "units_time"},
    {208, "zero_point_no", "unit_0"},
    {209, "zero_adjust_start", "unit_0"},
    {212, "pos_zero_return", "unit_0"},
    {217, "sw_version_com", "unit_0"},
    {218, "system_reset", "unit_0"},
    {219, "code_entry", "unit_0"},
    {220, "errorignore", "units_time"},
    {224, "K_factor", "unit_0"},
    {225, "zero_point_pipe", "unit_0"},
    {227, "nominal_diameter", "unit_0"},
    {228, "DAT_memory_nr", "unit_0"},
    {229, "DAT_content", "units_datcontent"},
    {230, "sensor_serial_number", "unit_0"},
    {231, "sw_version_amp", "unit_0"},
    {240, "test_point_select", "unit_0"},
    {241, "test_point", "units_testpoint"},
    {242, "adv_function_select", "unit_0"},
    {243, "adv_function_value", "unit_0"},
};

// One column of the rows as an element list.
template <std::size_t N>
constexpr std::array<ElementDef, N> AccessColumn(const AccessRow (&rows)[N], std::string_view AccessRow::*column) {
    // N is deduced from the array reference, so the result has exactly one slot per row and grows
    // with the table. The braces give each slot a value before the loop, which keeps the function
    // usable in constant expressions.
    std::array<ElementDef, N> out{};
    // The member pointer picks the text while the index is always copied from the row. At i = 8
    // the element gets index 16 and item totalizer_1 for the variable column, or units_totalizer_1
    // for the unit column. Fields of ElementDef not named here keep their defaults.
    for (std::size_t i = 0; i < N; ++i) out[i] = ElementDef{.index = rows[i].index, .item = rows[i].*column};
    return out;
}

// Built at compile time, so there is no start-up order to respect. Positions match those of
// kUnitArray one for one, because both calls walk the same rows.
inline constexpr auto kVariableArray = AccessColumn(kAccessRows, &AccessRow::variable);
// To find the unit of a parameter, look up the same index here: 82 is pulse_value in the variable
// list and units_pulse_value in this one. The reverse does not work, as a unit name may occur
// under many indexes.
inline constexpr auto kUnitArray = AccessColumn(kAccessRows, &AccessRow::unit);

}  // namespace ddc::arrays
