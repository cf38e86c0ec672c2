/*
 * Fills the host's refresh and unit relations from two constant tables whose rows hold variable
 * names. The position of a row is its index: the name functions list the rows in that order, and
 * the same index selects the row when a relation is filled. Each fill procedure first attaches
 * new, empty lists to the relation, then adds one reference per name through the relation's own
 * getter. No variable's value is read, and nothing is kept between calls.
 */
#include "src/ui/relations.h"

#include <array>
#include <cstddef>

#include "src/framework/item_names.h"
#include "src/framework/item_refs.h"
#include "src/framework/names.h"

namespace ddc::relations {
namespace {

// A list of variable names, in list order, as constant data: one literal per name.
struct Vars {
    // A fixed capacity lets a row be plain constant data without allocation. The longest lists
    // today hold 14 names, for instance the update list of unit_density_refresh; a list beyond 16
    // needs this number raised, together with the text of the assertion in Of.
    static constexpr std::size_t kCapacity = 16;
    // Places from `size` onward are empty views, so a reader has to stop at `size` and not at the
    // end of the array.
    std::array<std::string_view, kCapacity> names{};
    std::size_t size = 0;
};
// Runs at compile time only. Each literal passes through VariableName, and the view it yields is
// stored, so a row points at constant text and owns nothing. Of("totalizer_1", "totalizer_2")
// gives size 2 and leaves 14 empty places.
template <std::size_t... N>
consteval Vars Of(const char (&... names)[N]) {
    // Without the lower bound an empty list would compile and produce a relation side with no
    // variables. Above the upper bound the array initializer would fail anyway, with a less direct
    // message.
    static_assert(sizeof...(N) >= 1 && sizeof...(N) <= Vars::kCapacity, "a relation lists 1 to 16 variables");
    return {{VariableName(names).name...}, sizeof...(N)};
}

// Rows are filled by position, and both lists have the same type: exchanging them in a row still
// compiles but turns the relation round, watching what should be re-read.
struct RefreshDef {
    std::string_view name;
    Vars watch;   // the variables whose change triggers the re-read
    Vars update;  // the variables to re-read, in list order
};
// The unit side is a single VariableName, so a row gives it as a bare literal, while the
// dependents need Of even when there is just one.
struct UnitDef {
    std::string_view name;
    VariableName unit;      // the unit variable
    Vars dependents;        // the variables it supplies the unit of
};

// Inserting or moving a row shifts the index of the rows after it. Rows may overlap:
// assign_iout_2_refresh re-reads dual_range_mode_2, which dual_range_mode_2_refresh watches in
// turn, and both re-read active_range_2. Each row states its own list in full; nothing here merges
// or follows such chains.
constexpr RefreshDef kRefresh[] = {
    {"assign_totalizer_1_refresh",
     Of("assign_totalizer_1", "assign_totalizer_2"),
     Of("reset_totalizers", "totalizer_1", "totalizer_1_overflow", "totalizer_2", "totalizer_2_overflow")},
    {"assign_iout_1_refresh",
     Of("assign_iout_1"),
     Of("units_scale_1")},
    {"dual_range_mode_1_refresh",
     Of("dual_range_mode_1"),
     Of("active_range_1", "full_scale_value_1_1", "full_scale_value_1_2")},
    {"assign_iout_2_refresh",
     Of("assign_iout_2"),
     Of("units_scale_2", "zero_scale_value_2", "dual_range_mode_2", "active_range_2", "timeconst2",
        "current_range_2", "failsafe_mode_2", "simulation_current_2", "actual_current_2")},
    {"dual_range_mode_2_refresh",
     Of("dual_range_mode_2"),
     Of("active_range_2", "full_scale_value_2_1", "full_scale_value_2_2")},
    {"assign_fout_refresh",
     Of("assign_fout"),
     Of("units_pulse_value", "units_scale_fout", "operation_mode", "output_signal", "failsafe_mode_frequ",
        "simulation_frequ", "actual_frequency")},
    {"operation_mode_refresh",
     Of("operation_mode"),
     Of("pulse_value", "pulsewidth", "full_scale_frequency", "zero_scale_value_frequ", "full_scale_value_frequ")},
    {"assign_relay_refresh",
     Of("assign_relay_1", "assign_relay_2"),
     Of("on_limit_relay_1", "off_limit_relay_1", "pickup_delay_relay_1", "dropout_delay_relay_1", "on_limit_relay_2",
        "off_limit_relay_2", "pickup_delay_relay_2", "dropout_delay_relay_2")},
    {"assign_batch_variable_refresh",
     Of("assign_batch_variable"),
     Of("units_batch", "batch_qty", "coarse_qty", "comp_qty", "drip_page", "averaging_drip", "batching_page",
        "batch_time", "batch_cycles", "reset_batch_cycles", "batch_upwards", "batch_downwards")},
    {"coarsemode_refresh",
     Of("coarsemode"),
     Of("coarse_qty")},
    {"code_entry_refresh",
     Of("code_entry"),
     Of("write_protect")},
    {"adv_functions_refresh",
     Of("adv_function_select"),
     Of("adv_function_value")},
    {"units_massflow_refresh",
     Of("units_massflow_local"),
     Of("mass_flow", "low_flow_cutoff", "zero_scale_value_1", "full_scale_value_1_1", "full_scale_value_1_2",
        "zero_scale_value_2", "full_scale_value_2_1", "full_scale_value_2_2", "on_limit_relay_1",
        "off_limit_relay_1", "on_limit_relay_2", "off_limit_relay_2", "zero_scale_value_frequ",
        "full_scale_value_frequ")},
    {"unit_mass_total_refresh",
     Of("units_mass_total_local"),
     Of("totalizer_1", "totalizer_2", "pulse_value", "units_batch")},
    {"unit_vol_flow_refresh",
     Of("units_vol_flow_local"),
     Of("volume_flow", "zero_scale_value_1", "full_scale_value_1_1", "full_scale_value_1_2", "zero_scale_value_2",
        "full_scale_value_2_1", "full_scale_value_2_2", "on_limit_relay_1", "off_limit_relay_1", "on_limit_relay_2",
        "off_limit_relay_2", "zero_scale_value_frequ", "full_scale_value_frequ")},
    {"unit_vol_total_refresh",
     Of("units_vol_total_local"),
     Of("totalizer_1", "totalizer_2", "pulse_value", "units_batch")},
    {"unit_std_vol_flow_refresh",
     Of("units_std_vol_flow_local"),
     Of("std_volume_flow", "zero_scale_value_1", "full_scale_value_1_1", "full_scale_value_1_2",
        "zero_scale_value_2", "full_scale_value_2_1", "full_scale_value_2_2", "on_limit_relay_1",
        "off_limit_relay_1", "on_limit_relay_2", "off_limit_relay_2", "zero_scale_value_frequ",
        "full_scale_value_frequ")},
    {"unit_std_vol_total_refresh",
     Of("units_std_vol_total_local"),
     Of("totalizer_1", "totalizer_2", "pulse_value", "units_batch")},
    {"unit_density_refresh",
     Of("units_density_local"),
     Of("units_density", "carrier_density", "target_density", "zero_scale_value_1", "full_scale_value_1_1",
        "full_scale_value_1_2", "zero_scale_value_2", "full_scale_value_2_1", "full_scale_value_2_2",
        "on_limit_relay_1", "off_limit_relay_1", "on_limit_relay_2", "off_limit_relay_2", "EPD_threshold")},
    {"unit_calc_density_refresh",
     Of("units_calc_density_local"),
     Of("units_fixdensity", "std_density_const", "calc_density", "zero_scale_value_1", "full_scale_value_1_1",
        "full_scale_value_1_2", "zero_scale_value_2", "full_scale_value_2_1", "full_scale_value_2_2",
        "on_limit_relay_1", "off_limit_relay_1", "on_limit_relay_2", "off_limit_relay_2")},
    {"unit_temperature_refresh",
     Of("units_temperature_local"),
     Of("units_temperature", "temperature", "ref_temperature", "DAT_content", "zero_scale_value_1",
        "full_scale_value_1_1", "full_scale_value_1_2", "zero_scale_value_2", "full_scale_value_2_1",
        "full_scale_value_2_2", "on_limit_relay_1", "off_limit_relay_1", "on_limit_relay_2", "off_limit_relay_2")},
    {"unit_size_refresh",
     Of("units_size_local"),
     Of("nominal_diameter")},
    {"density_calculation_refresh",
     Of("density_calculation"),
     Of("calc_density", "zero_scale_value_1", "full_scale_value_1_1", "full_scale_value_1_2", "zero_scale_value_2",
        "full_scale_value_2_1", "full_scale_value_2_2", "on_limit_relay_1", "off_limit_relay_1", "on_limit_relay_2",
        "off_limit_relay_2")},
    {"DAT_content_refresh",
     Of("DAT_memory_nr"),
     Of("DAT_content")},
};
// The names also exist in a second list, which, as the message says, a CMake script reads out of
// this table. The build stops when the two differ, so a change in how rows are laid out can fail
// here even though the C++ itself is valid.
static_assert(SameNames(NamesOf(kRefresh), item_names::refresh), "cmake/item_names.cmake misreads this table");

// Names are the description's own, including one spelled "releation" and one unit relation
// whose name ends in "_refresh".
constexpr UnitDef kUnit[] = {
    {"units_pulse_value_releation",
     "units_pulse_value",
     Of("pulse_value")},
    {"units_massflow_relation",
     "units_massflow",
     Of("mass_flow", "low_flow_cutoff")},
    {"units_vol_flow_relation",
     "units_vol_flow",
     Of("volume_flow")},
    {"units_std_vol_flow_relation",
     "units_std_vol_flow",
     Of("std_volume_flow")},
    {"units_totalizer_1_relation",
     "units_totalizer_1",
     Of("totalizer_1")},
    {"units_totalizer_2_relation",
     "units_totalizer_2",
     Of("totalizer_2")},
    {"units_density_relation",
     "units_density",
     Of("density", "target_density", "carrier_density", "density_master_value", "EPD_threshold")},
    {"units_calc_density_relation",
     "units_calc_density",
     Of("calc_density")},
    {"units_temperature_relation",
     "units_temperature",
     Of("temperature", "ref_temperature")},
    {"units_target_carrier_flow_refresh",
     "units_carrier_target_flow",
     Of("carrier_flow", "target_flow")},
    {"units_scale_1_relation",
     "units_scale_1",
     Of("zero_scale_value_1", "full_scale_value_1_1", "full_scale_value_1_2")},
    {"units_scale_2_relation",
     "units_scale_2",
     Of("zero_scale_value_2", "full_scale_value_2_1", "full_scale_value_2_2")},
    {"units_testpoint_relation",
     "units_testpoint",
     Of("test_point")},
    {"units_relay_1_relation",
     "units_relay_1",
     Of("on_limit_relay_1", "off_limit_relay_1")},
    {"units_relay_2_relation",
     "units_relay_2",
     Of("on_limit_relay_2", "off_limit_relay_2")},
    {"units_batch_relation",
     "units_batch",
     Of("batch_qty", "comp_qty", "batch_upwards", "batch_downwards")},
    {"units_coarse_relation",
     "units_coarse",
     Of("coarse_qty")},
    {"units_invtemperature_relation",
     "units_invtemperature",
     Of("ref_exp_coeff")},
    {"units_exp_coeff_relation",
     "units_exp_coeff",
     Of("carrier_exp_coeff", "target_exp_coeff")},
    {"units_fixdensity_relation",
     "units_fixdensity",
     Of("std_density_const")},
    {"units_datcontent_relation",
     "units_datcontent",
     Of("DAT_content")},
    {"units_scale_fout_relation",
     "units_scale_fout",
     Of("zero_scale_value_frequ", "full_scale_value_frequ")},
    {"units_frequency_relation",
     "units_frequency",
     Of("actual_frequency", "full_scale_frequency")},
    {"units_time_relation",
     "units_time",
     Of("timeconst1", "timeconst2", "pulsewidth", "pickup_delay_relay_1", "dropout_delay_relay_1",
        "pickup_delay_relay_2", "dropout_delay_relay_2", "batch_time", "display_damping", "noisesuppression",
        "flowsupptime_page", "errorignore", "smarttime")},
};
// The same check for the unit rows. Correcting an odd spelling such as
// "units_pulse_value_releation" on one side only would stop the build.
static_assert(SameNames(NamesOf(kUnit), item_names::units), "cmake/item_names.cmake misreads this table");

// The caller owns the returned list just until the end of its statement and passes on the raw
// pointer. From then on the list lives through the reference that the relation holds, which is why
// later steps fetch it from the relation again.
ComPtr<ht::ItemReferenceList> NewList() {
    auto list = ht::New<ht::ItemReferenceList>();
    NotNothing(list.get(), "ItemReferenceList");
    return list;
}

// Every entry gets a new reference object of its own; the list is read back from the relation
// for each addition.
template <class Rel>
void AddVariables(Rel* rel, ht::ItemReferenceList* (COM_CALL Rel::*list)(), const Vars& vars) {
    // `list` is a pointer to the relation's getter, so this one loop serves update, watch and
    // dependent lists alike. The matching setter must have run before, because the getter's result
    // is checked and used at once. A row with five names calls the getter five times.
    for (std::size_t i = 0; i < vars.size; ++i)
        NotNothing((rel->*list)(), "ItemReferenceList")->Add(Ctx::Ref(vars.names[i], ht::KindVariable).get());
}

}  // namespace

// The array is static because the span only points at it; a plain local would be gone when the
// caller reads the names. A name's position is the index that ComputeRefresh expects.
std::span<const std::string_view> RefreshNames() {
    static constexpr auto names = NamesOf(kRefresh);
    return names;
}
// These positions belong to ComputeUnit and are not interchangeable with those of RefreshNames:
// index 9 is units_target_carrier_flow_refresh here but coarsemode_refresh there.
std::span<const std::string_view> UnitNames() {
    static constexpr auto names = NamesOf(kUnit);
    return names;
}

// `index` is not checked and must be below the size of RefreshNames(). For index 2 the update list
// receives active_range_1, full_scale_value_1_1 and full_scale_value_1_2, and the watch list
// receives dual_range_mode_1.
void ComputeRefresh(Ctx&, std::size_t index, ht::RefreshRelation* rel) {
    const RefreshDef& d = kRefresh[index];
    // The list is attached while still empty, since AddVariables reaches it only through the
    // relation. The update side is completed before the watch side, the reverse of the field order
    // in RefreshDef.
    rel->SetUpdateList(NewList().get());
    AddVariables(rel, &ht::RefreshRelation::UpdateList, d.update);
    rel->SetWatchList(NewList().get());
    AddVariables(rel, &ht::RefreshRelation::WatchList, d.watch);
}

// As with the refresh relations, `index` must lie within UnitNames(). Index 10 makes units_scale_1
// the unit variable and adds three dependents: zero_scale_value_1, full_scale_value_1_1 and
// full_scale_value_1_2.
void ComputeUnit(Ctx&, std::size_t index, ht::UnitRelation* rel) {
    const UnitDef& d = kUnit[index];
    // The unit is one reference set directly, with no list around it; the dependents need their
    // list attached first.
    rel->SetUnitVariable(Ctx::Ref(d.unit, ht::KindVariable).get());
    rel->SetDependentList(NewList().get());
    AddVariables(rel, &ht::UnitRelation::DependentList, d.dependents);
}

}  // namespace ddc::relations
