#include "src/commands/commands.h"

#include "src/framework/names.h"

namespace ddc::commands {
namespace {

struct CommandDef {
    std::string_view name;
};

constexpr CommandDef kCommands[] = {
    {"read_unique_identifier"},
    {"read_pv_current_and_percent_range"},
    {"write_polling_address"},
    {"read_unique_identifier_with_tag"},
    {"read_message"},
    {"read_tag_descriptor_date"},
    {"read_pv_output_info"},
    {"read_final_assembly_number"},
    {"write_message"},
    {"write_tag_descriptor_date"},
    {"write_final_assembly_number"},
    {"reset_configuration_change_flag"},
    {"enter_exit_fixed_pv_current_mode"},
    {"perform_master_reset"},
    {"trim_pv_current_dac_zero"},
    {"trim_pv_current_dac_gain"},
    {"read_additional_transmitter_status"},
    {"write_number_of_response_preambles"},
    {"write_burst_command_number"},
    {"burst_mode_control"},
    {"read_member_of_variable_array"},
    {"write_member_of_variable_array"},
};

}  // namespace

std::span<const std::string_view> Names() {
    static constexpr auto names = NamesOf(kCommands);
    return names;
}

void ComputeAttrs(Ctx&, std::size_t, ht::CommandItem*) {}

}  // namespace ddc::commands
