#include "src/ui/menus.h"

#include "src/framework/names.h"

namespace ddc::menus {
namespace {

struct MenuDef {
    std::string_view name;
};

constexpr MenuDef kMenus[] = {
    {"flow_root_hart"},
    {"flow_root_status"},
    {"flow_root_device_revisions"},
    {"hot_key"},
    {"offline_root_menu"},
    {"root_menu"},
    {"flow_root_config"},
    {"flow_root_config_offline"},
    {"flow_root_process_variables"},
    {"flow_root_totalizers"},
    {"flow_root_system_units"},
    {"flow_root_current_output_1"},
    {"flow_root_current_output_2"},
    {"flow_root_pulse_frequency_output"},
    {"flow_root_relais"},
    {"flow_root_batching"},
    {"flow_root_density_functions"},
    {"flow_root_display"},
    {"flow_root_processing_parameter"},
    {"flow_root_system_parameter"},
    {"flow_root_sensor_data"},
    {"flow_root_service_analyse"},
    {"strovan_device"},
    {"upload_variables"},
    {"menuObserveTrend"},
    {"UPLOAD_MENU_DTM"},
    {"__DDC__connection_menu"},
    {"menu_Diagnosis"},
    {"menu_Header"},
    {"menu_Print_Online"},
    {"menu_Print_Offline"},
    {"menu_Reset"},
    {"menu_Lock"},
    {"menu_Simulation"},
    {"menu_Simulation_Output_CH_Current_1"},
    {"menu_Simulation_Output_CH_Current_2"},
    {"menu_Simulation_Output_CH_Puls_Frequency"},
};

}  // namespace

std::span<const std::string_view> Names() {
    static constexpr auto names = NamesOf(kMenus);
    return names;
}

void ComputeAttrs(Ctx&, std::size_t, ht::MenuItem*) {}

}  // namespace ddc::menus
