// The 22 HART commands as data, in declaration order.
#include "src/commands/command_defs.h"
#include "src/commands/commands.h"
#include "src/commands/response_codes.h"
#include "src/framework/item_names.h"
#include "src/framework/names.h"

namespace ddc::commands {
namespace {

using namespace rc;

// Source positions of the references resolved at each call.
inline constexpr std::string_view kCommon7Source = "00\\\\03\\\\0701\\\\COMMON7.DDL";
// The line and column point into the named source text, not into this table. They travel in
// `ItemDef::pos` and come into play when a reference cannot be resolved and Fill's helpers report
// it; they have no influence on which item is found.
constexpr Pos Univ(int line, int col) { return {kUniversalSource, line, col}; }
constexpr Pos Common(int line, int col) { return {kCommon7Source, line, col}; }
constexpr Pos Device(int line, int col) { return {kDeviceSource, line, col}; }

// ---- layouts (wire order; replies without the leading response_code and device_status) ----

constexpr ItemDef kIdentityReply[] = {
    kConstant254,
    Var("manufacturer_id"),
    Var("device_type"),
    Var("request_preambles"),
    Var("universal_revision"),
    Var("transmitter_revision"),
    Var("software_revision"),
    Var("hardware_revision", 0xF8),
    Var("physical_signaling_code", 0x07),  // shares the byte with hardware_revision
    Var("device_flags"),
    Var("device_id"),
};
constexpr ItemDef kTag[] = {Var("tag")};
// These entries hold just a member name. Fill looks it up in `dynamic_variables[1]` on each call,
// so the reply follows whatever that element refers to at the time. A member that resolves to
// something other than a variable is reported at the position given here.
constexpr ItemDef kPvCurrentAndPercent[] = {
    PvMember("ANALOG_VALUE", Univ(694, 94)),
    PvMember("PERCENT_RANGE", Univ(694, 131)),
};
constexpr ItemDef kPollingAddress[] = {Var("polling_address")};
constexpr ItemDef kMessage[] = {Var("message")};
// Serves as the reply of command 13 and as both request and reply of command 18, so a change of
// order or content here alters three layouts at once.
constexpr ItemDef kTagDescriptorDate[] = {Var("tag"), Var("descriptor"), Var("date")};
// `float_dummy` stands here twice on purpose of position: Fill makes a separate data item for each
// entry, and dropping one would move `timeconst1` and the items after it forward in the reply.
constexpr ItemDef kPvOutputInfo[] = {
    Var("failsafe_mode_1"), Var("transfer_function"), Var("units_code"),    Var("float_dummy"),
    Var("float_dummy"),     Var("timeconst1"),        Var("write_protect"), Var("private_label_distributor"),
};
constexpr ItemDef kFinalAssemblyNumber[] = {Var("final_assembly_number")};
// Request and reply name the same member but stay separate arrays because their positions differ
// (331 against 335). Sharing one would make a failed reply lookup report the request's position.
// The two DAC trims follow the same pattern.
constexpr ItemDef kFixedCurrentRequest[] = {PvMember("ANALOG_VALUE", Common(331, 48))};
constexpr ItemDef kFixedCurrentReply[] = {PvMember("ANALOG_VALUE", Common(335, 78))};
constexpr ItemDef kDacZeroRequest[] = {PvMember("ANALOG_VALUE", Common(470, 48))};
constexpr ItemDef kDacZeroReply[] = {PvMember("ANALOG_VALUE", Common(475, 78))};
constexpr ItemDef kDacGainRequest[] = {PvMember("ANALOG_VALUE", Common(503, 48))};
constexpr ItemDef kDacGainReply[] = {PvMember("ANALOG_VALUE", Common(508, 78))};
constexpr ItemDef kAdditionalStatus[] = {
    Var("xmtr_specific_status_0"), Var("xmtr_specific_status_1"), Var("xmtr_specific_status_2"),
    Var("xmtr_specific_status_3"), Var("xmtr_specific_status_4"), Var("xmtr_specific_status_5"),
    Var("xmtr_specific_status_6"), Var("xmtr_specific_status_7"), Var("xmtr_specific_status_8"),
};
constexpr ItemDef kResponsePreambles[] = {Var("response_preambles")};
constexpr ItemDef kBurstCommandNumber[] = {Var("burst_command_number")};
constexpr ItemDef kBurstModeSelect[] = {Var("burst_mode_select")};

// Variable-array access: the index selects the elements when the host asks for the command.
constexpr ItemDef kReadMemberRequest[] = {IndexFlagged("variable_array_index")};
// The index comes back as a plain variable, without the info and index flags it has in the
// request. Both elements use the index value read while Fill runs: with `variable_array_index` at
// 3 they are `unit_array[3]` and `variable_array[3]`. Since lists are built last item first,
// `variable_array` is resolved, and any failure reported, before `unit_array`.
constexpr ItemDef kReadMemberReply[] = {
    Var("variable_array_index"),
    Element("unit_array", Device(398, 17)),
    Element("variable_array", Device(399, 21)),
};
constexpr ItemDef kWriteMemberRequest[] = {
    IndexFlagged("variable_array_index"),
    Element("unit_array", Device(419, 17)),
    Element("variable_array", Device(420, 21)),
};
// Same items as `kReadMemberReply`, kept apart so that a failed lookup is reported at this
// command's own position.
constexpr ItemDef kWriteMemberReply[] = {
    Var("variable_array_index"),
    Element("unit_array", Device(427, 17)),
    Element("variable_array", Device(428, 21)),
};

// ---- response codes ----

constexpr ResponseCodeDef kCodesRead[] = {kNoError, kDeviceSpecific, kAccessRestricted};
// Fill adds codes in array order and does not sort them, so a new code has to be placed by its
// value. `kUpdateFail` therefore sits between two codes of `kCodesRead` instead of at the end.
constexpr ResponseCodeDef kCodesPvCurrent[] = {kNoError, kDeviceSpecific, kUpdateFail, kAccessRestricted};
constexpr ResponseCodeDef kCodesWriteSelection[] = {kNoError,        kInvalidSelection, kTooFewBytes,
                                                    kDeviceSpecific, kWriteProtect,     kAccessRestricted};
// `kTooFewBytes` appears in exactly those lists whose commands send request items; here the
// request is the tag. Commands with an empty request use lists without it.
constexpr ResponseCodeDef kCodesWithTag[] = {kNoError, kTooFewBytes, kDeviceSpecific, kAccessRestricted};
constexpr ResponseCodeDef kCodesWrite[] = {kNoError, kTooFewBytes, kDeviceSpecific, kWriteProtect, kAccessRestricted};
constexpr ResponseCodeDef kCodesResetFlag[] = {kNoError, kDeviceSpecific, kWriteProtect, kAccessRestricted};
constexpr ResponseCodeDef kCodesFixedCurrent[] = {kNoError,        kTooHigh,      kTooLow,    kTooFewBytes,
                                                  kDeviceSpecific, kWriteProtect, kMultidrop, kAccessRestricted};
// The codes of `kCodesFixedCurrent` plus `kNotFixedCurrent`, inserted ahead of `kMultidrop` to
// keep the values ascending. Both trim commands share this list.
constexpr ResponseCodeDef kCodesDacTrim[] = {kNoError,         kTooHigh,        kTooLow,
                                             kTooFewBytes,     kDeviceSpecific, kWriteProtect,
                                             kNotFixedCurrent, kMultidrop,      kAccessRestricted};
constexpr ResponseCodeDef kCodesAdditionalStatus[] = {kNoError, kDeviceSpecific, kUpdateInProgress, kAccessRestricted};
constexpr ResponseCodeDef kCodesWriteRange[] = {kNoError,        kTooHigh,      kTooLow,          kTooFewBytes,
                                                kDeviceSpecific, kWriteProtect, kAccessRestricted};
constexpr ResponseCodeDef kCodesReadMember[] = {kNoError, kInvalidSelectionMode, kTooFewBytes};
constexpr ResponseCodeDef kCodesWriteMember[] = {kNoError,     kInvalidSelection,      kTooHigh,     kTooLow,
                                                 kTooFewBytes, kInvalidValueSelection, kWriteProtect};

// ---- the commands ----

constexpr CommandDef kCommands[] = {
    {"read_unique_identifier", 0, kRead, 0, {}, kIdentityReply, kCodesRead},
    {"read_pv_current_and_percent_range", 2, kRead, 0, {}, kPvCurrentAndPercent, kCodesPvCurrent},
    {"write_polling_address", 6, kWrite, 0, kPollingAddress, kPollingAddress, kCodesWriteSelection},
    {"read_unique_identifier_with_tag", 11, kCommand, 0, kTag, kIdentityReply, kCodesWithTag},
    {"read_message", 12, kRead, 0, {}, kMessage, kCodesRead},
    {"read_tag_descriptor_date", 13, kRead, 0, {}, kTagDescriptorDate, kCodesRead},
    {"read_pv_output_info", 15, kRead, 0, {}, kPvOutputInfo, kCodesRead},
    {"read_final_assembly_number", 16, kRead, 0, {}, kFinalAssemblyNumber, kCodesRead},
    {"write_message", 17, kWrite, 0, kMessage, kMessage, kCodesWrite},
    {"write_tag_descriptor_date", 18, kWrite, 0, kTagDescriptorDate, kTagDescriptorDate, kCodesWrite},
    {"write_final_assembly_number", 19, kWrite, 0, kFinalAssemblyNumber, kFinalAssemblyNumber, kCodesWrite},
    {"reset_configuration_change_flag", 38, kCommand, 0, {}, {}, kCodesResetFlag},
    {"enter_exit_fixed_pv_current_mode", 40, kCommand, 0, kFixedCurrentRequest, kFixedCurrentReply, kCodesFixedCurrent},
    {"perform_master_reset", 42, kCommand, 0, {}, {}, kCodesRead},
    {"trim_pv_current_dac_zero", 45, kCommand, 0, kDacZeroRequest, kDacZeroReply, kCodesDacTrim},
    {"trim_pv_current_dac_gain", 46, kCommand, 0, kDacGainRequest, kDacGainReply, kCodesDacTrim},
    {"read_additional_transmitter_status", 48, kRead, 0, {}, kAdditionalStatus, kCodesAdditionalStatus},
    {"write_number_of_response_preambles", 59, kWrite, 0, kResponsePreambles, kResponsePreambles, kCodesWriteRange},
    {"write_burst_command_number", 108, kWrite, 0, kBurstCommandNumber, kBurstCommandNumber, kCodesWriteSelection},
    {"burst_mode_control", 109, kWrite, 0, kBurstModeSelect, kBurstModeSelect, kCodesWriteSelection},
    {"read_member_of_variable_array", 144, kRead, 1, kReadMemberRequest, kReadMemberReply, kCodesReadMember},
    {"write_member_of_variable_array", 145, kWrite, 1, kWriteMemberRequest, kWriteMemberReply, kCodesWriteMember},
};
// Compares the command names in this table with the list in `item_names` at compile time. Adding,
// removing or renaming a row without the same change reaching that list stops the build.
static_assert(SameNames(NamesOf(kCommands), item_names::commands), "cmake/item_names.cmake misreads this table");

}  // namespace

// Names come in table order, so position i here is the row that `ComputeAttrs` fills for index i.
std::span<const std::string_view> Names() {
    // Static storage keeps the array alive after the return; the span handed out merely points
    // into it.
    static constexpr auto names = NamesOf(kCommands);
    return names;
}

// `index` is the row in `kCommands`, not the HART command number: index 2 fills
// `write_polling_address`, whose number is 6. It must be below the row count, 22. References are
// resolved again on each call, so rows 20 and 21 (commands 144 and 145) pick up the current
// `variable_array_index`.
void ComputeAttrs(Ctx& c, std::size_t index, ht::CommandItem* cmd) { Fill(c, kCommands[index], cmd); }

}  // namespace ddc::commands
