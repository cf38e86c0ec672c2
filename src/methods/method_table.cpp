#include "src/methods/methods.h"

#include "src/framework/names.h"

namespace ddc::methods {
namespace {

struct MethodDef {
    std::string_view name;
};

constexpr MethodDef kMethods[] = {
    {"loop_test"},
    {"dac_trim"},
    {"leave_fixed_current_mode"},
    {"return_to_normal"},
    {"warning_message"},
    {"method_reread_reset_batch_cycles"},
    {"set_local_code"},
    {"send_polling_address_to_device"},
    {"send_tag_to_device"},
    {"send_descriptor_to_device"},
    {"send_message_to_device"},
    {"send_date_to_device"},
    {"send_burst_command_number_to_device"},
    {"send_burst_mode_select_to_device"},
    {"unlock_prevent_reset"},
    {"unlock_prevent_tot"},
    {"set_option_nobatch"},
    {"set_option_nodenscon"},
    {"set_option_notestpoint"},
    {"set_option_novol"},
    {"set_option_nostdvol"},
    {"set_option_nosolid"},
    {"set_option_notot1"},
    {"set_option_notot2"},
    {"set_option_iout1_used"},
    {"set_option_iout2_used"},
    {"set_option_err_common"},
    {"set_option_err_parameter"},
    {"set_option_err_totalizer"},
    {"reset_option_err"},
    {"__DDC__ResetCCFMethod"},
    {"header_status_update"},
};

}  // namespace

std::span<const std::string_view> Names() {
    static constexpr auto names = NamesOf(kMethods);
    return names;
}

void ComputeAttrs(Ctx&, std::size_t, ht::MethodItem*) {}
void ComputeValidity(Ctx&, std::size_t, ht::MethodItem*) {}
void ExecuteBody(Ctx&, std::size_t, std::string_view, int32_t, VBool&) {}

}  // namespace ddc::methods
