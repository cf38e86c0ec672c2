/*
 * Holds the device's menus as constant tables and turns one of them into host objects on request.
 * A menu row gives a name, an optional label and a span of entry records; ComputeAttrs writes the
 * label, attaches a new entry list and hands the records to AddEntry in table order. AddEntry
 * resolves a record by its source, using a fixed name, a condition or a lookup in the current
 * context, and Append adds the finished entry. Conditions and lookups run again at each fill, so
 * one table can yield different menus. The list must be attached first, because Append fetches it
 * back from the menu.
 */
#include "src/ui/menus.h"

#include <cstdint>
#include <optional>

#include "src/rules/conditions.h"
#include "src/framework/item_names.h"
#include "src/framework/item_refs.h"
#include "src/framework/names.h"

namespace ddc::menus {
namespace {

using cond::Cond;

// Qualifier bits of an entry: V sets qualifier 0 (display value), R qualifier 1 (read-only).
enum Qual : std::uint8_t { None = 0, V = 1, R = 2, VR = V | R };

// Where an entry's reference comes from.
enum class Source : std::uint8_t {
    Item,          // a fixed item; left out when `cond` is given and fails
    Either,        // `name` when `cond` holds, else `alt`
    DigitalValue,  // dynamic_variables[assign_iout_1].DIGITAL_VALUE
    SecondOutput,  // second_output[hardware_revision]
    DtmMember,     // member `name` of DTMData, looked up without any check
};

// Plain data without host objects, so whole menus can be constexpr. The source decides which
// fields count: AddEntry reads kind for Item and Either, alt for Either, pos for DigitalValue and
// SecondOutput, and quals for every source.
struct EntryDef {
    Source source;
    // Stays empty for DigitalValue and SecondOutput, whose array and index variable are fixed in
    // the code that resolves them.
    std::string_view name;
    int32_t kind;
    std::uint8_t quals;
    // Null means "no condition" for Item only. Either calls it without a test, so an entry of that
    // source must have one.
    Cond cond = nullptr;
    std::string_view alt = {};
    Pos pos = {};  // where a computed entry reports an unresolved reference
};

// With the default None, Append sets neither qualifier. Var("density", VR) stores 3, which has
// both bits and so sets both.
constexpr EntryDef Var(VariableName name, std::uint8_t quals = None) {
    return {Source::Item, name, ht::KindVariable, quals};
}
// A submenu is kept by name and turned into a reference only at fill time, so a table may point to
// a menu that comes later in kMenus, as root_menu does with flow_root_config.
constexpr EntryDef Menu(MenuName name, std::uint8_t quals = None) {
    return {Source::Item, name, ht::KindMenu, quals};
}
constexpr EntryDef Method(MethodName name) { return {Source::Item, name, ht::KindMethod, None}; }
// Works on its own copy of the entry and returns it with the condition filled in. It is meant for
// Item entries: AddEntry ignores the condition of the computed sources, and around an EitherMenu
// it would replace the condition that makes the choice.
constexpr EntryDef When(Cond cond, EntryDef e) {
    e.cond = cond;
    return e;
}
// Always yields one entry, whichever way the condition goes, so the menu keeps its length. Both
// names are resolved with the same kind, which is why the two alternatives have to be menus.
constexpr EntryDef EitherMenu(Cond cond, MenuName yes, MenuName no) {
    return {Source::Either, yes, ht::KindMenu, None, cond, no};
}
// The line and column do not affect the lookup; they are passed to Report when it fails. Each use
// gives its own pair, so the report shows which menu asked.
constexpr EntryDef DigitalValue(int line, int col) {
    return {Source::DigitalValue, {}, ht::KindVariable, VR, nullptr, {}, {kDeviceSource, line, col}};
}
// Read-only and shown as a value like DigitalValue, but its element is picked by hardware_revision
// and is used directly, without a collection member in between.
constexpr EntryDef SecondOutput(int line, int col) {
    return {Source::SecondOutput, {}, ht::KindVariable, VR, nullptr, {}, {kDeviceSource, line, col}};
}
// Takes a plain string because the name is that of a member inside DTMData and not of a variable.
constexpr EntryDef DtmMember(std::string_view member, std::uint8_t quals = None) {
    return {Source::DtmMember, member, ht::KindVariable, quals};
}

// Reported when the lookup did find an item but of a kind that a menu cannot hold; a lookup that
// finds nothing uses kEvaluatesToNothing instead.
constexpr std::string_view kMustBeDisplayable = "reference must evaluate to variables, menus, edit displays, or methods ";

// ---- entries ----

constexpr EntryDef kFlowRootHart[] = {
    Var("polling_address"), Var("request_preambles", V), Var("burst_mode_select", V), Var("burst_command_number", V)};

constexpr EntryDef kFlowRootStatus[] = {
    Var("xmtr_specific_status_0", VR), Var("xmtr_specific_status_1", VR), Var("xmtr_specific_status_2", VR),
    Var("xmtr_specific_status_3", VR), Var("xmtr_specific_status_4", VR), Var("xmtr_specific_status_5", VR),
    Var("xmtr_specific_status_6", VR), Var("xmtr_specific_status_7", VR), Var("xmtr_specific_status_8", VR)};

constexpr EntryDef kFlowRootDeviceRevisions[] = {
    Var("universal_revision", V), Var("transmitter_revision", V), Var("software_revision", V)};

constexpr EntryDef kHotKey[] = {
    Var("batching_page", V),        Var("batch_upwards", VR),        Var("batch_downwards", VR),
    Var("zero_scale_value_1", VR),  Var("full_scale_value_1_1", VR), Var("full_scale_value_1_2", VR),
    Menu("flow_root_status", R),    Var("write_protect", VR),        Var("local_code", V)};

// Two of the eight entries are computed at fill time, the digital value and the second output. The
// first entry opens the offline variant of the configuration menu.
constexpr EntryDef kOfflineRootMenu[] = {
    Menu("flow_root_config_offline"), DigitalValue(6688, 38),  Var("totalizer_1", VR),
    Var("density", VR),               Var("temperature", VR),   Var("actual_current_1", VR),
    SecondOutput(6693, 18),           Menu("flow_root_hart")};

// Mirrors the offline root entry by entry except for the configuration menu it opens. The computed
// entries carry their own positions, 6704 here against 6688 there, so a change to one table
// usually needs its counterpart in the other.
constexpr EntryDef kRootMenu[] = {
    Menu("flow_root_config"), DigitalValue(6704, 38), Var("totalizer_1", VR),   Var("density", VR),
    Var("temperature", VR),   Var("actual_current_1", VR), SecondOutput(6709, 18), Menu("flow_root_hart")};

// Gives 13 entries while cond::SC holds and 12 otherwise, since the EitherMenu row always adds one
// and only the service row can drop out.
constexpr EntryDef kFlowRootConfig[] = {
    Menu("flow_root_process_variables"),
    Menu("flow_root_totalizers"),
    Menu("flow_root_system_units"),
    Menu("flow_root_current_output_1"),
    EitherMenu(cond::Module3, "flow_root_current_output_2", "flow_root_pulse_frequency_output"),
    Menu("flow_root_relais"),
    Menu("flow_root_batching"),
    Menu("flow_root_density_functions"),
    Menu("flow_root_display"),
    Menu("flow_root_processing_parameter"),
    Menu("flow_root_system_parameter"),
    Menu("flow_root_sensor_data"),
    When(cond::SC, Menu("flow_root_service_analyse"))};

// Has no row for the second current output or the pulse output, and so does not depend on
// cond::Module3: 12 entries while cond::SC holds, else 11.
constexpr EntryDef kFlowRootConfigOffline[] = {
    Menu("flow_root_process_variables"),
    Menu("flow_root_totalizers"),
    Menu("flow_root_system_units"),
    Menu("flow_root_current_output_1"),
    Menu("flow_root_relais"),
    Menu("flow_root_batching"),
    Menu("flow_root_density_functions"),
    Menu("flow_root_display"),
    Menu("flow_root_processing_parameter"),
    Menu("flow_root_system_parameter"),
    Menu("flow_root_sensor_data"),
    When(cond::SC, Menu("flow_root_service_analyse"))};

constexpr EntryDef kFlowRootProcessVariables[] = {
    Var("mass_flow", V),    Var("volume_flow", V),  Var("std_volume_flow", V), Var("target_flow", V),
    Var("carrier_flow", V), Var("density", V),      Var("calc_density", V),    Var("temperature", V)};

constexpr EntryDef kFlowRootTotalizers[] = {
    Var("totalizer_1", V),      Var("totalizer_1_overflow", V), Var("totalizer_2", V),
    Var("totalizer_2_overflow", V), Var("reset_totalizers", V), Var("assign_totalizer_1", V),
    Var("assign_totalizer_2", V)};

constexpr EntryDef kFlowRootSystemUnits[] = {
    Var("units_massflow_local", V),     Var("units_mass_total_local", V),    Var("units_vol_flow_local", V),
    Var("units_vol_total_local", V),    Var("definition_bbl", V),            Var("units_std_vol_flow_local", V),
    Var("units_std_vol_total_local", V), Var("units_density_local", V),      Var("units_calc_density_local", V),
    Var("units_temperature_local", V),  Var("units_size_local", V)};

constexpr EntryDef kFlowRootCurrentOutput1[] = {
    Var("assign_iout_1", V),        Var("zero_scale_value_1", V),    Var("full_scale_value_1_1", V),
    Var("dual_range_mode_1", V),    Var("full_scale_value_1_2", V),  Var("active_range_1", V),
    Var("timeconst1", V),           Var("current_range_1", V),       Var("failsafe_mode_1", V),
    Var("simulation_current_1", V), Var("current_cali_1_mA_1", V),   Var("current_cali_24_mA_1", V),
    Var("actual_current_1", V)};

// The entries carry no qualifiers, in contrast to those of current output 1. The configuration
// menu offers this menu only while cond::Module3 holds, and the pulse/frequency menu in its place
// otherwise.
constexpr EntryDef kFlowRootCurrentOutput2[] = {
    Var("assign_iout_2"),        Var("zero_scale_value_2"),  Var("full_scale_value_2_1"), Var("dual_range_mode_2"),
    Var("full_scale_value_2_2"), Var("active_range_2"),      Var("timeconst2"),           Var("current_range_2"),
    Var("failsafe_mode_2"),      Var("simulation_current_2"), Var("current_cali_1_mA_2"), Var("current_cali_24_mA_2"),
    Var("actual_current_2")};

constexpr EntryDef kFlowRootPulseFrequencyOutput[] = {
    Var("assign_fout"),          Var("operation_mode"),         Var("pulse_value"),      Var("pulsewidth"),
    Var("full_scale_frequency"), Var("zero_scale_value_frequ"), Var("full_scale_value_frequ"),
    Var("output_signal"),        Var("failsafe_mode_frequ"),    Var("negcomp_frequ"),    Var("simulation_frequ"),
    Var("actual_frequency")};

constexpr EntryDef kFlowRootRelais[] = {
    Var("assign_relay_1", V),        Var("on_limit_relay_1", V),      Var("off_limit_relay_1", V),
    Var("pickup_delay_relay_1", V),  Var("dropout_delay_relay_1", V), Var("assign_relay_2", V),
    Var("on_limit_relay_2", V),      Var("off_limit_relay_2", V),     Var("pickup_delay_relay_2", V),
    Var("dropout_delay_relay_2", V)};

constexpr EntryDef kFlowRootBatching[] = {
    Var("assign_batch_variable", V), Var("batch_qty", V),      Var("coarsemode", V),     Var("coarse_qty", V),
    Var("comp_qty", V),              Var("drip_page", V),      Var("averaging_drip", V), Var("batching_page", V),
    Var("batch_time", V),            Var("batch_cycles", V),   Var("reset_batch_cycles", V)};

constexpr EntryDef kFlowRootDensityFunctions[] = {
    Var("density_master_value", V), Var("start_density_adjust", V), Var("density_calculation", V),
    Var("volume_measurement", V),   Var("std_vol_calc_mode", V),    Var("ref_temperature", V),
    Var("ref_exp_coeff", V),        Var("std_density_const", V),    Var("carrier_density", V),
    Var("carrier_exp_coeff", V),    Var("target_density", V),       Var("target_exp_coeff", V)};

constexpr EntryDef kFlowRootDisplay[] = {
    Var("assign_disp_line_1", V), Var("assign_disp_line_2", V), Var("display_damping", V),
    Var("format_flow_page", V),   Var("LCD_contrast", V),       Var("language", V)};

constexpr EntryDef kFlowRootProcessingParameter[] = {
    Var("low_flow_cutoff", V), Var("noisesuppression", V), Var("flow_polarity", V),
    Var("flow_direction", V),  Var("EPD_threshold", V),    Var("noise_suppress", V),
    Var("selfcheck_wert", V),  Var("flowsupptime_page", V), Var("smarttime", V)};

constexpr EntryDef kFlowRootSystemParameter[] = {
    Var("zero_point_no", V), Var("zero_adjust_start", V), Var("pos_zero_return", V), Var("code_entry", V),
    Menu("flow_root_status", R), Var("sw_version_com", V), Var("system_reset", V),   Var("errorignore", V)};

constexpr EntryDef kFlowRootSensorData[] = {
    Var("K_factor", V),      Var("zero_point_pipe", V),      Var("nominal_diameter", V), Var("DAT_memory_nr", V),
    Var("DAT_content", V),   Var("sensor_serial_number", V), Var("sw_version_amp", V)};

// Of the four entries only test_point is read-only; the others set just the display qualifier.
constexpr EntryDef kFlowRootServiceAnalyse[] = {
    Var("test_point_select", V), Var("test_point", VR), Var("adv_function_select", V), Var("adv_function_value", V)};

constexpr EntryDef kStrovanDevice[] = {
    Var("private_label_distributor", V), Var("tag", V),           Var("descriptor", V),
    Var("message", V),                   Var("date", V),          Var("device_id", V),
    Var("write_protect", VR),            Var("final_assembly_number", VR), Menu("flow_root_device_revisions")};

// The parameters to read for an offline copy, each only while it applies.
constexpr EntryDef kUploadVariables[] = {
    Var("assign_totalizer_1", R),
    Var("assign_totalizer_2", R),
    Var("units_massflow_local"),
    Var("units_mass_total_local"),
    When(cond::VolLocal, Var("units_vol_flow_local")),
    When(cond::VolLocal, Var("units_vol_total_local")),
    Var("definition_bbl"),
    When(cond::STD, Var("units_std_vol_flow_local")),
    When(cond::STD, Var("units_std_vol_total_local")),
    Var("units_density_local"),
    When(cond::CalcDensityLocal_MenuOrder, Var("units_calc_density_local")),
    Var("units_temperature_local"),
    Var("units_size_local"),
    Var("assign_iout_1"),
    Var("zero_scale_value_1"),
    When(cond::FullScale11, Var("full_scale_value_1_1")),
    Var("dual_range_mode_1"),
    Var("timeconst1"),
    Var("current_range_1"),
    Var("failsafe_mode_1"),
    When(cond::REL, Var("assign_relay_1")),
    Var("density_calculation"),
    Var("volume_measurement"),
    Var("std_vol_calc_mode"),
    Var("ref_temperature"),
    When(cond::RefTemperature_MenuOrder, Var("ref_temperature")),
    When(cond::RefExpCoeff_MenuOrder, Var("ref_exp_coeff")),
    When(cond::FixedStdDensity_MenuOrder, Var("std_density_const")),
    When(cond::CONC, Var("carrier_density")),
    When(cond::CONC, Var("carrier_exp_coeff")),
    When(cond::CONC, Var("target_density")),
    When(cond::CONC, Var("target_exp_coeff")),
    Var("assign_disp_line_1"),
    Var("assign_disp_line_2"),
    Var("display_damping"),
    Var("format_flow_page"),
    Var("LCD_contrast"),
    Var("language"),
    Var("low_flow_cutoff"),
    Var("noisesuppression"),
    Var("flow_polarity"),
    Var("flow_direction"),
    Var("EPD_threshold"),
    Var("noise_suppress"),
    Var("flowsupptime_page")};

// Here the digital value is reported at 7251, 46 if it cannot be resolved; the other four entries
// are fixed and need no lookup in an array.
constexpr EntryDef kMenuObserveTrend[] = {
    DigitalValue(7251, 46), Var("totalizer_1", VR), Var("density", VR), Var("temperature", VR),
    Var("actual_current_1", VR)};

constexpr EntryDef kUploadMenuDtm[] = {Var("tag"), Var("descriptor"), Var("message"), Var("date")};

// TAG and ADDRESSNr must match the member names in kDtmData of collection_table.cpp, through which
// they lead to tag and polling_address. A rename there without one here makes the fill of this
// menu fail.
constexpr EntryDef kConnectionMenu[] = {
    DtmMember("TAG"), DtmMember("ADDRESSNr", R), Var("__DDC__DynAvailTime"), Var("__DDC__StaticAvailTime"),
    Var("__DDC__RefreshOnConnect")};

constexpr EntryDef kMenuDiagnosis[] = {
    Method("__DDC__ResetCCFMethod"), Var("device_status"),          Var("xmtr_specific_status_0"),
    Var("xmtr_specific_status_1"),   Var("xmtr_specific_status_2"), Var("xmtr_specific_status_3"),
    Var("xmtr_specific_status_4"),   Var("xmtr_specific_status_5"), Var("xmtr_specific_status_6"),
    Var("xmtr_specific_status_7"),   Var("xmtr_specific_status_8")};

constexpr EntryDef kMenuHeader[] = {
    Var("device_type"),      Var("software_revision"), Var("tag"),          Var("mass_flow"),
    Var("actual_current_1"), Var("write_protect"),     Var("header_status")};

// Refers to the configuration menu as a whole, so its conditional rows need no copy here.
constexpr EntryDef kMenuPrintOnline[] = {Menu("flow_root_config"), Menu("strovan_device")};
constexpr EntryDef kMenuPrintOffline[] = {Menu("UPLOAD_MENU_DTM")};
constexpr EntryDef kMenuReset[] = {Var("system_reset")};
constexpr EntryDef kMenuLock[] = {Var("code_entry"), Var("write_protect")};
// Uses the same condition as kFlowRootConfig, so the output offered for simulation is the one
// offered for configuration. Change both together.
constexpr EntryDef kMenuSimulation[] = {
    Menu("menu_Simulation_Output_CH_Current_1"),
    EitherMenu(cond::Module3, "menu_Simulation_Output_CH_Current_2", "menu_Simulation_Output_CH_Puls_Frequency")};
constexpr EntryDef kSimulationCurrent1[] = {Var("simulation_current_1")};
constexpr EntryDef kSimulationCurrent2[] = {Var("simulation_current_2")};
constexpr EntryDef kSimulationPulsFrequency[] = {Var("simulation_frequ")};

// ---- menus, in declaration order ----

struct MenuDef {
    // Other tables refer to a menu by this name, so a rename has to reach each Menu and EitherMenu
    // entry that uses it, as well as the list in item_names.
    std::string_view name;
    std::optional<std::string_view> label;  // the print menus set none
    // A view of one of the arrays above. Those live at namespace scope and therefore outlast every
    // fill.
    std::span<const EntryDef> entries;
};

// Shared by offline_root_menu, upload_variables and UPLOAD_MENU_DTM, so an edit changes the label
// of all three.
constexpr std::string_view kOffline = "Offline";
// In this label style the German text follows the mark |049, while rows such as hot_key put a
// language tag between bars. Both styles go to the host unchanged.
constexpr std::string_view kMatrixGroup = "Matrix group sel.|049Matixgruppenwahl";
constexpr std::string_view kCurrentOutput = "Current output|049Stromausgang";
constexpr std::string_view kCurrentOutput2 = "Current output 2|049Stromausgang 2";
constexpr std::string_view kPulsFreqOutput = "Puls/Freq. output|049Imp/Freq.Ausgang";

// The row position is the index that ComputeAttrs receives: 0 is flow_root_hart and 6 is
// flow_root_config. Entry arrays can be reordered freely by comparison, as that only changes the
// order within one menu.
constexpr MenuDef kMenus[] = {
    {"flow_root_hart", "HART Output", kFlowRootHart},
    {"flow_root_status", "Status", kFlowRootStatus},
    {"flow_root_device_revisions", "Revision #'s", kFlowRootDeviceRevisions},
    {"hot_key", "Hot key|fr|Touche rapide|de|Blitztaste|kt|holtutoki-", kHotKey},
    {"offline_root_menu", kOffline, kOfflineRootMenu},
    {"root_menu", "Online|fr|Exploitation|de|Online|kt|onnrainn", kRootMenu},
    {"flow_root_config", kMatrixGroup, kFlowRootConfig},
    {"flow_root_config_offline", kMatrixGroup, kFlowRootConfigOffline},
    {"flow_root_process_variables", "Process variables|049Messgroessen", kFlowRootProcessVariables},
    {"flow_root_totalizers", "Totalizers|049Summenzaehler", kFlowRootTotalizers},
    {"flow_root_system_units", "System units|049System-Einheiten", kFlowRootSystemUnits},
    {"flow_root_current_output_1", kCurrentOutput, kFlowRootCurrentOutput1},
    {"flow_root_current_output_2", kCurrentOutput2, kFlowRootCurrentOutput2},
    {"flow_root_pulse_frequency_output", kPulsFreqOutput, kFlowRootPulseFrequencyOutput},
    {"flow_root_relais", "Relays|049Relais", kFlowRootRelais},
    {"flow_root_batching", "Batching|049Dosieren", kFlowRootBatching},
    {"flow_root_density_functions", "Density function|049Dichtefunktionen", kFlowRootDensityFunctions},
    {"flow_root_display", "Display|049Anzeige", kFlowRootDisplay},
    {"flow_root_processing_parameter", "Processing para.|049Prozessparameter", kFlowRootProcessingParameter},
    {"flow_root_system_parameter", "System parameter|049Systemparameter", kFlowRootSystemParameter},
    {"flow_root_sensor_data", "Sensor data|049Aufnehmer-Daten", kFlowRootSensorData},
    {"flow_root_service_analyse", "Service&Analysis|049Service&Analyse", kFlowRootServiceAnalyse},
    {"strovan_device", "Device Data|049Geraete Daten", kStrovanDevice},
    {"upload_variables", kOffline, kUploadVariables},
    {"menuObserveTrend", "Observe", kMenuObserveTrend},
    {"UPLOAD_MENU_DTM", kOffline, kUploadMenuDtm},
    {"__DDC__connection_menu", "Communication|de|Kommunikation", kConnectionMenu},
    {"menu_Diagnosis", "Diagnosis", kMenuDiagnosis},
    {"menu_Header", "Header", kMenuHeader},
    {"menu_Print_Online", std::nullopt, kMenuPrintOnline},
    {"menu_Print_Offline", std::nullopt, kMenuPrintOffline},
    {"menu_Reset", "Reset", kMenuReset},
    {"menu_Lock", "|en|UN-/LOCKING|de|ENT/VERRIEGELUNG|fr|VER/DEVEROUIL.|it|BLOCCO/SBLOCCO", kMenuLock},
    {"menu_Simulation", "Simulation", kMenuSimulation},
    {"menu_Simulation_Output_CH_Current_1", kCurrentOutput, kSimulationCurrent1},
    {"menu_Simulation_Output_CH_Current_2", kCurrentOutput2, kSimulationCurrent2},
    {"menu_Simulation_Output_CH_Puls_Frequency", kPulsFreqOutput, kSimulationPulsFrequency},
};
// Compares the table with the menu names in item_names at compile time, so a menu added, renamed
// or dropped on one side only stops the build.
static_assert(SameNames(NamesOf(kMenus), item_names::menus), "cmake/item_names.cmake misreads this table");

// ---- filling ----

// Appends one entry; `setRef` false leaves the entry without any reference call.
void Append(ht::MenuItem* menu, ht::ItemReference* ref, bool setRef, std::uint8_t quals) {
    auto entry = ht::New<ht::MenuEntry>();
    NotNothing(entry.get(), "MenuEntry");
    // Passing a null reference and making no call are kept apart on purpose: a failed digital
    // value still calls SetReference with null, while a missing second output skips the call.
    if (setRef) entry->SetReference(ref);
    // The bits are tested one by one, so VR (3) sets both qualifiers and None sets neither. A
    // qualifier that is not wanted is left untouched and not written as false.
    if (quals & V) entry->SetQualifier(0, com::VTrue);
    if (quals & R) entry->SetQualifier(1, com::VTrue);
    // Reads the list back from the menu, which works only after ComputeAttrs has attached it. The
    // entry is added last, when its reference and qualifiers are in place.
    NotNothing(menu->Entries(), "MenuEntryList")->Add(entry.get(), 0, 0);
}

// Goes from the named array item through its entry to the array object, checking the item and the
// entry on the way. The result is a raw pointer, so the caller supplies keep to hold the item it
// came from and must let keep live as long as the array is used.
ht::ItemArray* ArrayObject(const Ctx& c, std::string_view name, ComPtr<ht::ItemArray>& keep) {
    keep = c.Array(name);
    return NotNothing(NotNothing(keep.get(), name)->Entry(), name)->Array();
}

// The digital value of the quantity on current output 1; nothing (after reporting) when the
// lookup fails or yields an item a menu cannot show.
ComPtr<ht::ItemReference> DigitalValueRef(const Ctx& c, const Pos& pos) {
    ComPtr<ht::ItemArray> keep;
    ht::ItemArray* array = ArrayObject(c, "dynamic_variables", keep);
    auto index = c.Variable("assign_iout_1");
    // The current value of assign_iout_1 is the element index, so this entry follows the quantity
    // assigned to the output when the menu is filled.
    auto element = c.Element(array, index->Value());
    ComPtr<hc::ItemEntry> member;
    // A missing element is reported here and again by the joint check below, so it gives two
    // reports; a missing member of an existing element gives one.
    if (!element) {
        c.Report(pos, kEvaluatesToNothing);
    } else {
        // The element leads to a collection and the member is looked up by name. If that
        // collection is mass_flow_stream, for example, DIGITAL_VALUE refers to mass_flow.
        member = c.Member(element->Collection(), "DIGITAL_VALUE");
    }
    if (!element || !member) {
        c.Report(pos, kEvaluatesToNothing);
        return nullptr;
    }
    ht::ItemReference* ref = NotNothing(member->Reference(), "DIGITAL_VALUE");
    // Only kinds 0, 2, 3 and 4 may stand in a menu. Any other, such as 1, is reported and gives
    // null, just like a lookup that finds nothing.
    switch (ref->Kind()) {
        // Returned in a ComPtr because element and member, through which the reference was
        // reached, go out of scope here.
        case 0: case 2: case 3: case 4: return ComPtr<ht::ItemReference>(ref);
        default: c.Report(pos, kMustBeDisplayable); return nullptr;
    }
}

// Adds one entry at most. Apart from an Item whose condition fails, a source that cannot be
// resolved either still adds an entry after reporting or goes through NotNothing.
void AddEntry(const Ctx& c, ht::MenuItem* menu, const EntryDef& e) {
    switch (e.source) {
        case Source::Item:
            // Leaves before Append, so nothing is added and the following entries move up one
            // place.
            if (e.cond && !e.cond(c)) return;
            Append(menu, Ctx::Ref(e.name, e.kind).get(), true, e.quals);
            return;
        case Source::Either:
            // The condition only chooses the name; the kind and qualifiers are the same for both
            // outcomes.
            Append(menu, Ctx::Ref(e.cond(c) ? e.name : e.alt, e.kind).get(), true, e.quals);
            return;
        case Source::DigitalValue:
            // DigitalValueRef has already reported any failure, so the entry is added even with a
            // null reference and the menu keeps its length.
            Append(menu, DigitalValueRef(c, e.pos).get(), true, e.quals);
            return;
        case Source::SecondOutput: {
            // Must stay in scope until Append has run, since array is a raw pointer obtained
            // through it.
            ComPtr<ht::ItemArray> keep;
            ht::ItemArray* array = ArrayObject(c, "second_output", keep);
            auto index = c.Variable("hardware_revision");
            auto element = c.Element(array, index->Value());
            if (!element) c.Report(e.pos, kEvaluatesToNothing);
            // Without an element the entry is still added and keeps its qualifiers, but it gets no
            // reference call. Unlike the digital value, the kind of the referenced item is not
            // checked here.
            Append(menu, element ? element->Reference() : nullptr, static_cast<bool>(element), e.quals);
            return;
        }
        case Source::DtmMember: {
            // Unchecked on purpose: a host without DTMData or the member fails the whole call.
            auto collection = c.Collection("DTMData");
            // The name is looked up among the members of DTMData, so e.kind plays no part; the
            // reference comes from the member found.
            auto member = c.Member(NotNothing(collection.get(), "DTMData")->Entry()->Collection(), e.name);
            Append(menu, NotNothing(member.get(), e.name)->Reference(), true, e.quals);
            return;
        }
    }
}

}  // namespace

std::span<const std::string_view> Names() {
    // The array is static because the caller gets only a span over it. Its order is that of
    // kMenus, so a position in this list is a valid index for ComputeAttrs.
    static constexpr auto names = NamesOf(kMenus);
    return names;
}

void ComputeAttrs(Ctx& c, std::size_t index, ht::MenuItem* menu) {
    // The index is used unchecked and must be below the number of names returned by Names.
    const MenuDef& d = kMenus[index];
    // An absent label means that SetLabel is not called at all, which differs from setting an
    // empty text; menu_Print_Online and menu_Print_Offline rely on this.
    if (d.label) menu->SetLabel(*d.label);
    auto list = ht::New<ht::MenuEntryList>();
    // Has to come before the loop, because Append reaches the list through menu->Entries(). A new
    // list is made for each fill, so entries from an earlier fill are not carried over.
    menu->SetEntries(NotNothing(list.get(), "MenuEntryList"));
    // Entries are resolved in table order, which is also the order in which they are added.
    // Conditions are checked here, one entry at a time, against the context of this call.
    for (const EntryDef& e : d.entries) AddEntry(c, menu, e);
}

}  // namespace ddc::menus
