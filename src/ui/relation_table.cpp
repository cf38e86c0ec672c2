#include "src/ui/relations.h"

#include "src/framework/names.h"

namespace ddc::relations {
namespace {

// Variable lists are blank-separated names, kept as text so the tables stay plain constant data.
struct RefreshDef {
    std::string_view name;
    std::string_view watch;   // the variables whose change triggers the re-read
    std::string_view update;  // the variables to re-read, in list order
};
struct UnitDef {
    std::string_view name;
    std::string_view unit;        // the unit variable
    std::string_view dependents;  // the variables it supplies the unit of
};

constexpr RefreshDef kRefresh[] = {
    {"assign_totalizer_1_refresh",
     "assign_totalizer_1 assign_totalizer_2",
     "reset_totalizers totalizer_1 totalizer_1_overflow totalizer_2 totalizer_2_overflow"},
    {"assign_iout_1_refresh",
     "assign_iout_1",
     "units_scale_1"},
    {"dual_range_mode_1_refresh",
     "dual_range_mode_1",
     "active_range_1 full_scale_value_1_1 full_scale_value_1_2"},
    {"assign_iout_2_refresh",
     "assign_iout_2",
     "units_scale_2 zero_scale_value_2 dual_range_mode_2 active_range_2 timeconst2 current_range_2 "
     "failsafe_mode_2 simulation_current_2 actual_current_2"},
    {"dual_range_mode_2_refresh",
     "dual_range_mode_2",
     "active_range_2 full_scale_value_2_1 full_scale_value_2_2"},
    {"assign_fout_refresh",
     "assign_fout",
     "units_pulse_value units_scale_fout operation_mode output_signal failsafe_mode_frequ "
     "simulation_frequ actual_frequency"},
    {"operation_mode_refresh",
     "operation_mode",
     "pulse_value pulsewidth full_scale_frequency zero_scale_value_frequ full_scale_value_frequ"},
    {"assign_relay_refresh",
     "assign_relay_1 assign_relay_2",
     "on_limit_relay_1 off_limit_relay_1 pickup_delay_relay_1 dropout_delay_relay_1 on_limit_relay_2 "
     "off_limit_relay_2 pickup_delay_relay_2 dropout_delay_relay_2"},
    {"assign_batch_variable_refresh",
     "assign_batch_variable",
     "units_batch batch_qty coarse_qty comp_qty drip_page averaging_drip batching_page batch_time "
     "batch_cycles reset_batch_cycles batch_upwards batch_downwards"},
    {"coarsemode_refresh",
     "coarsemode",
     "coarse_qty"},
    {"code_entry_refresh",
     "code_entry",
     "write_protect"},
    {"adv_functions_refresh",
     "adv_function_select",
     "adv_function_value"},
    {"units_massflow_refresh",
     "units_massflow_local",
     "mass_flow low_flow_cutoff zero_scale_value_1 full_scale_value_1_1 full_scale_value_1_2 "
     "zero_scale_value_2 full_scale_value_2_1 full_scale_value_2_2 on_limit_relay_1 off_limit_relay_1 "
     "on_limit_relay_2 off_limit_relay_2 zero_scale_value_frequ full_scale_value_frequ"},
    {"unit_mass_total_refresh",
     "units_mass_total_local",
     "totalizer_1 totalizer_2 pulse_value units_batch"},
    {"unit_vol_flow_refresh",
     "units_vol_flow_local",
     "volume_flow zero_scale_value_1 full_scale_value_1_1 full_scale_value_1_2 zero_scale_value_2 "
     "full_scale_value_2_1 full_scale_value_2_2 on_limit_relay_1 off_limit_relay_1 on_limit_relay_2 "
     "off_limit_relay_2 zero_scale_value_frequ full_scale_value_frequ"},
    {"unit_vol_total_refresh",
     "units_vol_total_local",
     "totalizer_1 totalizer_2 pulse_value units_batch"},
    {"unit_std_vol_flow_refresh",
     "units_std_vol_flow_local",
     "std_volume_flow zero_scale_value_1 full_scale_value_1_1 full_scale_value_1_2 zero_scale_value_2 "
     "full_scale_value_2_1 full_scale_value_2_2 on_limit_relay_1 off_limit_relay_1 on_limit_relay_2 "
     "off_limit_relay_2 zero_scale_value_frequ full_scale_value_frequ"},
    {"unit_std_vol_total_refresh",
     "units_std_vol_total_local",
     "totalizer_1 totalizer_2 pulse_value units_batch"},
    {"unit_density_refresh",
     "units_density_local",
     "units_density carrier_density target_density zero_scale_value_1 full_scale_value_1_1 "
     "full_scale_value_1_2 zero_scale_value_2 full_scale_value_2_1 full_scale_value_2_2 "
     "on_limit_relay_1 off_limit_relay_1 on_limit_relay_2 off_limit_relay_2 EPD_threshold"},
    {"unit_calc_density_refresh",
     "units_calc_density_local",
     "units_fixdensity std_density_const calc_density zero_scale_value_1 full_scale_value_1_1 "
     "full_scale_value_1_2 zero_scale_value_2 full_scale_value_2_1 full_scale_value_2_2 "
     "on_limit_relay_1 off_limit_relay_1 on_limit_relay_2 off_limit_relay_2"},
    {"unit_temperature_refresh",
     "units_temperature_local",
     "units_temperature temperature ref_temperature DAT_content zero_scale_value_1 "
     "full_scale_value_1_1 full_scale_value_1_2 zero_scale_value_2 full_scale_value_2_1 "
     "full_scale_value_2_2 on_limit_relay_1 off_limit_relay_1 on_limit_relay_2 off_limit_relay_2"},
    {"unit_size_refresh",
     "units_size_local",
     "nominal_diameter"},
    {"density_calculation_refresh",
     "density_calculation",
     "calc_density zero_scale_value_1 full_scale_value_1_1 full_scale_value_1_2 zero_scale_value_2 "
     "full_scale_value_2_1 full_scale_value_2_2 on_limit_relay_1 off_limit_relay_1 on_limit_relay_2 "
     "off_limit_relay_2"},
    {"DAT_content_refresh",
     "DAT_memory_nr",
     "DAT_content"},
};

// Names are the description's own, including one spelled "releation" and one unit relation
// whose name ends in "_refresh".
constexpr UnitDef kUnit[] = {
    {"units_pulse_value_releation",
     "units_pulse_value",
     "pulse_value"},
    {"units_massflow_relation",
     "units_massflow",
     "mass_flow low_flow_cutoff"},
    {"units_vol_flow_relation",
     "units_vol_flow",
     "volume_flow"},
    {"units_std_vol_flow_relation",
     "units_std_vol_flow",
     "std_volume_flow"},
    {"units_totalizer_1_relation",
     "units_totalizer_1",
     "totalizer_1"},
    {"units_totalizer_2_relation",
     "units_totalizer_2",
     "totalizer_2"},
    {"units_density_relation",
     "units_density",
     "density target_density carrier_density density_master_value EPD_threshold"},
    {"units_calc_density_relation",
     "units_calc_density",
     "calc_density"},
    {"units_temperature_relation",
     "units_temperature",
     "temperature ref_temperature"},
    {"units_target_carrier_flow_refresh",
     "units_carrier_target_flow",
     "carrier_flow target_flow"},
    {"units_scale_1_relation",
     "units_scale_1",
     "zero_scale_value_1 full_scale_value_1_1 full_scale_value_1_2"},
    {"units_scale_2_relation",
     "units_scale_2",
     "zero_scale_value_2 full_scale_value_2_1 full_scale_value_2_2"},
    {"units_testpoint_relation",
     "units_testpoint",
     "test_point"},
    {"units_relay_1_relation",
     "units_relay_1",
     "on_limit_relay_1 off_limit_relay_1"},
    {"units_relay_2_relation",
     "units_relay_2",
     "on_limit_relay_2 off_limit_relay_2"},
    {"units_batch_relation",
     "units_batch",
     "batch_qty comp_qty batch_upwards batch_downwards"},
    {"units_coarse_relation",
     "units_coarse",
     "coarse_qty"},
    {"units_invtemperature_relation",
     "units_invtemperature",
     "ref_exp_coeff"},
    {"units_exp_coeff_relation",
     "units_exp_coeff",
     "carrier_exp_coeff target_exp_coeff"},
    {"units_fixdensity_relation",
     "units_fixdensity",
     "std_density_const"},
    {"units_datcontent_relation",
     "units_datcontent",
     "DAT_content"},
    {"units_scale_fout_relation",
     "units_scale_fout",
     "zero_scale_value_frequ full_scale_value_frequ"},
    {"units_frequency_relation",
     "units_frequency",
     "actual_frequency full_scale_frequency"},
    {"units_time_relation",
     "units_time",
     "timeconst1 timeconst2 pulsewidth pickup_delay_relay_1 dropout_delay_relay_1 pickup_delay_relay_2 "
     "dropout_delay_relay_2 batch_time display_damping noisesuppression flowsupptime_page errorignore "
     "smarttime"},
};

// Calls f for each blank-separated name of a list.
template <class F>
void ForEachName(std::string_view list, F f) {
    while (!list.empty()) {
        std::size_t end = list.find(' ');
        f(list.substr(0, end));
        if (end == std::string_view::npos) break;
        list.remove_prefix(end + 1);
    }
}

ComPtr<ht::ItemReferenceList> NewList() {
    auto list = ht::New<ht::ItemReferenceList>();
    NotNothing(list.get(), "ItemReferenceList");
    return list;
}

// Every entry gets a new reference object of its own; the list is read back from the relation
// for each addition.
template <class Rel>
void AddVariables(Rel* rel, ht::ItemReferenceList* (COM_CALL Rel::*list)(), std::string_view names) {
    ForEachName(names, [&](std::string_view name) {
        NotNothing((rel->*list)(), "ItemReferenceList")->Add(Ctx::Ref(name, ht::KindVariable).get());
    });
}

}  // namespace

std::span<const std::string_view> RefreshNames() {
    static constexpr auto names = NamesOf(kRefresh);
    return names;
}
std::span<const std::string_view> UnitNames() {
    static constexpr auto names = NamesOf(kUnit);
    return names;
}

void ComputeRefresh(Ctx&, std::size_t index, ht::RefreshRelation* rel) {
    const RefreshDef& d = kRefresh[index];
    rel->SetUpdateList(NewList().get());
    AddVariables(rel, &ht::RefreshRelation::UpdateList, d.update);
    rel->SetWatchList(NewList().get());
    AddVariables(rel, &ht::RefreshRelation::WatchList, d.watch);
}

void ComputeUnit(Ctx&, std::size_t index, ht::UnitRelation* rel) {
    const UnitDef& d = kUnit[index];
    rel->SetUnitVariable(Ctx::Ref(d.unit, ht::KindVariable).get());
    rel->SetDependentList(NewList().get());
    AddVariables(rel, &ht::UnitRelation::DependentList, d.dependents);
}

}  // namespace ddc::relations
