#include "src/ui/relations.h"

#include "src/framework/names.h"

namespace ddc::relations {
namespace {

struct RefreshDef {
    std::string_view name;
};
struct UnitDef {
    std::string_view name;
};

constexpr RefreshDef kRefresh[] = {
    {"assign_totalizer_1_refresh"},
    {"assign_iout_1_refresh"},
    {"dual_range_mode_1_refresh"},
    {"assign_iout_2_refresh"},
    {"dual_range_mode_2_refresh"},
    {"assign_fout_refresh"},
    {"operation_mode_refresh"},
    {"assign_relay_refresh"},
    {"assign_batch_variable_refresh"},
    {"coarsemode_refresh"},
    {"code_entry_refresh"},
    {"adv_functions_refresh"},
    {"units_massflow_refresh"},
    {"unit_mass_total_refresh"},
    {"unit_vol_flow_refresh"},
    {"unit_vol_total_refresh"},
    {"unit_std_vol_flow_refresh"},
    {"unit_std_vol_total_refresh"},
    {"unit_density_refresh"},
    {"unit_calc_density_refresh"},
    {"unit_temperature_refresh"},
    {"unit_size_refresh"},
    {"density_calculation_refresh"},
    {"DAT_content_refresh"},
};

constexpr UnitDef kUnit[] = {
    {"units_pulse_value_releation"},
    {"units_massflow_relation"},
    {"units_vol_flow_relation"},
    {"units_std_vol_flow_relation"},
    {"units_totalizer_1_relation"},
    {"units_totalizer_2_relation"},
    {"units_density_relation"},
    {"units_calc_density_relation"},
    {"units_temperature_relation"},
    {"units_target_carrier_flow_refresh"},
    {"units_scale_1_relation"},
    {"units_scale_2_relation"},
    {"units_testpoint_relation"},
    {"units_relay_1_relation"},
    {"units_relay_2_relation"},
    {"units_batch_relation"},
    {"units_coarse_relation"},
    {"units_invtemperature_relation"},
    {"units_exp_coeff_relation"},
    {"units_fixdensity_relation"},
    {"units_datcontent_relation"},
    {"units_scale_fout_relation"},
    {"units_frequency_relation"},
    {"units_time_relation"},
};

}  // namespace

std::span<const std::string_view> RefreshNames() {
    static constexpr auto names = NamesOf(kRefresh);
    return names;
}
std::span<const std::string_view> UnitNames() {
    static constexpr auto names = NamesOf(kUnit);
    return names;
}

void ComputeRefresh(Ctx&, std::size_t, ht::RefreshRelation*) {}
void ComputeUnit(Ctx&, std::size_t, ht::UnitRelation*) {}

}  // namespace ddc::relations
