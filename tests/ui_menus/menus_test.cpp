/*
 * Computes menus through the model's ComputeMenuAttrs and compares their entries, labels, variable
 * reads and diagnostics with fixed expectations. A test makes a kernel, sets values with Set, runs
 * Compute and turns the resulting entries into short strings with Describe. Lookups go either to
 * the kernel's own services or to a ResolvingKernel placed in front of them, where a test needs
 * array elements or collection members to resolve in a given way. Compute clears the logs first,
 * so reads and diagnostics must be looked at before the next Compute.
 */
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/rules/conditions.h"
#include "tests/support/fixture.h"
#include "tests/ui_menus/resolving_kernel.h"

namespace {

using testing_support::MakeKernel;
using testing_support::ResolvingKernel;
using Values = std::vector<std::pair<std::string, int>>;

class Menus : public testing_support::LeakCheck {};

// Applies the pairs in order as 32-bit integers, so a name listed twice ends with its later value.
void Set(host::Kernel& k, const Values& values) {
    for (auto& [name, v] : values) k.SetValue(name, com::Variant::I4(v));
}

// Computes a menu on a fresh host object through the given kernel services.
com::ComPtr<ht::MenuItem> Compute(host::Kernel& k, hc::IKernel* services, std::string_view name,
                                  com::HRESULT expect = com::S_OK) {
    // The object is filled in place through p, and obj keeps it alive for the caller.
    auto obj = ht::New<ht::MenuItem>();
    ht::MenuItem* p = obj.get();
    k.ClearLogs();
    EXPECT_EQ(k.model()->ComputeMenuAttrs(services, k.componentModel(), name, &p), expect) << name;
    return obj;
}

// One line per entry: "name kind QUALS"; "(none)" when no reference was set, "(nothing)" when
// the reference was set to nothing.
std::vector<std::string> Describe(ht::MenuItem* menu) {
    std::vector<std::string> out;
    auto* m = ht::rec::As<ht::rec::MenuItem>(menu);
    // Entries that were never set and a list without items both come back as an empty vector.
    if (!m->entries) return out;
    for (auto& e : ht::rec::As<ht::rec::MenuEntryList>(m->entries.get())->items) {
        auto* me = ht::rec::As<ht::rec::MenuEntry>(e.get());
        std::string s = !me->referenceSet ? "(none)"
                         : me->reference  ? std::string(me->reference->Name()) + " " + std::to_string(me->reference->Kind())
                                          : "(nothing)";
        // The second qualifier is the one the command line prints as read-only; with it alone,
        // flow_root_status becomes "flow_root_status 2 R".
        std::string q = std::string(me->qualifiers[0] ? "V" : "") + (me->qualifiers[1] ? "R" : "");
        out.push_back(q.empty() ? s : s + " " + q);
    }
    return out;
}

std::vector<std::string> MenuNames(host::Kernel& k) {
    std::vector<std::string> names;
    for (auto& it : k.items())
        if (it.kind == ht::KindMenu) names.push_back(it.name);
    return names;
}

const std::string kSC = std::to_string(ddc::cond::kServiceCode);

TEST_F(Menus, EveryEntryNamesARegisteredItemAndNoMenuReachesItself) {
    auto k = MakeKernel();
    ResolvingKernel services(*k);
    services.ResolveAsDescribed();
    // Eight combinations in all. Revision 2 is left out because second_output has no element 2,
    // which would leave an entry without a reference and a diagnostic behind.
    for (int hw : {0, 1, 3, 8}) {
        for (int code : {0, int{ddc::cond::kServiceCode}}) {
            Set(*k, {{"hardware_revision", hw}, {"code_entry", code}, {"assign_iout_1", 1}});
            std::map<std::string, std::vector<std::string>> submenus;
            for (const auto& name : MenuNames(*k)) {
                auto menu = Compute(*k, &services, name);
                EXPECT_TRUE(k->diagnostics().empty()) << name;
                for (auto& e : ht::rec::As<ht::rec::MenuEntryList>(menu->Entries())->items) {
                    ht::ItemReference* ref = ht::rec::As<ht::rec::MenuEntry>(e.get())->reference.get();
                    ASSERT_NE(ref, nullptr) << name;
                    EXPECT_NE(k->Find(ref->Name(), ref->Kind()), nullptr)
                        << name << " names " << ref->Name() << " of kind " << ref->Kind();
                    if (ref->Kind() == ht::KindMenu) submenus[name].emplace_back(ref->Name());
                }
            }
            // Depth-first walk; a menu met again on the current path closes a cycle.
            std::map<std::string, int> state;  // 1 on the path, 2 done
            std::vector<std::string> path;
            std::function<void(const std::string&)> walk = [&](const std::string& m) {
                state[m] = 1;
                path.push_back(m);
                // Looking up a menu without submenus adds an empty list to the map. The loop
                // survives such insertions by nested walks because std::map keeps references to
                // its other values valid.
                for (auto& sub : submenus[m]) {
                    // The path is printed from its start: with first and second on it and second
                    // naming first, the text is "first > second > first". The walk does not
                    // descend here, or it would not end.
                    if (state[sub] == 1) {
                        std::string cycle;
                        for (auto& p : path) cycle += p + " > ";
                        ADD_FAILURE() << "cycle: " << cycle << sub;
                    } else if (state[sub] == 0) {
                        // A submenu already done is skipped, so one shared by two menus is walked
                        // once and is not taken for a cycle.
                        walk(sub);
                    }
                }
                path.pop_back();
                state[m] = 2;
            };
            for (const auto& name : MenuNames(*k))
                if (state[name] == 0) walk(name);
        }
    }
}

TEST_F(Menus, LabelsAndRepeatedCalls) {
    auto k = MakeKernel();
    ResolvingKernel services(*k);
    services.ResolveAsDescribed();
    for (const auto& name : MenuNames(*k)) {
        auto menu = Compute(*k, &services, name);
        bool print = name == "menu_Print_Online" || name == "menu_Print_Offline";
        // The two print menus must leave the label unset; has_value tells that apart from a label
        // set to an empty text.
        EXPECT_EQ(ht::rec::As<ht::rec::MenuItem>(menu.get())->label.has_value(), !print) << name;
    }
    // A second call on the same object attaches a new list instead of appending.
    auto menu = Compute(*k, &services, "root_menu");
    ht::MenuEntryList* first = menu->Entries();
    ht::MenuItem* p = menu.get();
    ASSERT_EQ(k->model()->ComputeMenuAttrs(&services, k->componentModel(), "root_menu", &p), com::S_OK);
    EXPECT_NE(menu->Entries(), first);
    // Appending to the first list would give 16 entries here.
    EXPECT_EQ(Describe(menu.get()).size(), 8u);

    EXPECT_EQ(Describe(Compute(*k, &services, "menu_Diagnosis").get()).front(), "__DDC__ResetCCFMethod 4");
    EXPECT_EQ(Describe(Compute(*k, &services, "hot_key").get())[6], "flow_root_status 2 R");
}

// One run: after values are set, the menu must have count entries, and entries[at], counted from
// 0, must read expect.
struct ConditionalCase {
    const char* menu;
    Values values;
    std::size_t count;
    std::size_t at;  // the entry the condition decides
    const char* expect;
};

TEST_F(Menus, ConditionalEntriesFollowTheCurrentValues) {
    const Values upload{{"volume_measurement", 0}, {"density_calculation", 0}, {"dual_range_mode_1", 1},
                        {"hardware_revision", 0},  {"std_vol_calc_mode", 0}};
    // Changes go behind the baseline and Set applies them in order, so they win:
    // density_calculation becomes 0 and then 1.
    auto with = [&](Values changes) {
        Values v = upload;
        v.insert(v.end(), changes.begin(), changes.end());
        return v;
    };
    const int sc = ddc::cond::kServiceCode;
    // The counts show what a condition adds. In flow_root_config the right service code appends a
    // thirteenth entry at index 12, while code + 1 leaves 12 entries ending in
    // flow_root_sensor_data. For upload_variables the baseline gives 31 rows and
    // density_calculation 1 gives 36, which is 5 more.
    const ConditionalCase cases[] = {
        {"flow_root_config", {{"hardware_revision", 3}}, 12, 4, "flow_root_current_output_2 2"},
        {"flow_root_config", {{"hardware_revision", 1}}, 12, 4, "flow_root_pulse_frequency_output 2"},
        {"flow_root_config", {{"hardware_revision", 0}}, 12, 4, "flow_root_pulse_frequency_output 2"},
        {"flow_root_config", {{"code_entry", sc}}, 13, 12, "flow_root_service_analyse 2"},
        {"flow_root_config", {{"code_entry", sc + 1}}, 12, 11, "flow_root_sensor_data 2"},
        {"flow_root_config_offline", {{"hardware_revision", 3}}, 11, 4, "flow_root_relais 2"},
        {"flow_root_config_offline", {{"code_entry", sc}}, 12, 11, "flow_root_service_analyse 2"},
        {"menu_Simulation", {{"hardware_revision", 3}}, 2, 1, "menu_Simulation_Output_CH_Current_2 2"},
        {"menu_Simulation", {{"hardware_revision", 8}}, 2, 1, "menu_Simulation_Output_CH_Puls_Frequency 2"},
        // Only the unconditional rows.
        {"upload_variables", upload, 31, 17, "ref_temperature 0"},
        // A two-component density mode adds the second ref_temperature and the carrier/target rows.
        {"upload_variables", with({{"density_calculation", 1}}), 36, 18, "ref_temperature 0"},
        // Standard volume without a fixed density: the nested branches of both coefficient rows.
        {"upload_variables", with({{"volume_measurement", 2}}), 35, 21, "ref_exp_coeff 0"},
        // Nearly everything, but no two-component rows.
        {"upload_variables",
         with({{"volume_measurement", 3}, {"density_calculation", 3}, {"std_vol_calc_mode", 1},
               {"dual_range_mode_1", 0}, {"hardware_revision", 1}}),
         41, 26, "ref_exp_coeff 0"},
    };
    for (const auto& tc : cases) {
        auto k = MakeKernel();
        Set(*k, tc.values);
        auto entries = Describe(Compute(*k, k->kernel(), tc.menu).get());
        // Stops before the index below could run past a short list; the case number is the
        // distance of tc from the start of the array.
        ASSERT_EQ(entries.size(), tc.count) << tc.menu << " case " << (&tc - cases);
        EXPECT_EQ(entries[tc.at], tc.expect) << tc.menu << " case " << (&tc - cases);
    }
}

TEST_F(Menus, ConditionsReadEveryComparisonAnew) {
    auto k = MakeKernel();
    auto counts = [&](const char* menu) {
        Compute(*k, k->kernel(), menu);
        std::map<std::string, int> n;
        for (auto& r : k->reads()) ++n[r];
        return n;
    };
    // A value fetched once and kept would count 1 for each name. The totals also depend on which
    // nested branches are entered, so they hold for the kernel's starting values only.
    EXPECT_EQ(counts("upload_variables"), (std::map<std::string, int>{{"volume_measurement", 16},
                                                                       {"density_calculation", 43},
                                                                       {"std_vol_calc_mode", 4},
                                                                       {"dual_range_mode_1", 2},
                                                                       {"hardware_revision", 2}}));
    Compute(*k, k->kernel(), "flow_root_config");
    // The whole read log is compared, so order counts too: the revision is read before the code,
    // each once.
    EXPECT_EQ(k->reads(), (std::vector<std::string>{"hardware_revision", "code_entry"}));
    Compute(*k, k->kernel(), "flow_root_status");
    EXPECT_TRUE(k->reads().empty());
}

constexpr const char* kNothing = ": reference evaluates to Nothing";

// Four backslashes in the literal are two in the text, which is how the diagnostics print the
// path. The position follows the colon and the ending supplies its own leading colon.
std::string At(const char* pos, const char* ending) { return std::string("src\\\\veltrix40_4_1.ddl:") + pos + ending; }

TEST_F(Menus, SelectedDigitalValueReportsAndStaysInPlace) {
    struct Where {
        const char* menu;
        std::size_t entry, count;
        const char* pos;
    };
    for (const Where& w : {Where{"root_menu", 1, 8, "6704, 38"}, Where{"offline_root_menu", 1, 8, "6688, 38"},
                           Where{"menuObserveTrend", 0, 5, "7251, 46"}}) {
        // No element for index 2 while volume is not measured: reported twice, entry kept.
        auto k = MakeKernel();
        Set(*k, {{"assign_iout_1", 2}, {"volume_measurement", 0}, {"hardware_revision", 1}});
        auto entries = Describe(Compute(*k, k->kernel(), w.menu).get());
        ASSERT_EQ(entries.size(), w.count) << w.menu;
        EXPECT_EQ(entries[w.entry], "(nothing) VR") << w.menu;
        std::vector<std::string> got = k->diagnostics();
        // Cuts off further reports; with fewer than 2 it pads with empty strings, which makes the
        // comparison below fail.
        got.resize(2);  // the second output's report, if any, has its own test
        EXPECT_EQ(got, (std::vector<std::string>(2, At(w.pos, kNothing)))) << w.menu;
    }

    struct MemberCase {
        std::optional<ResolvingKernel::Target> member;
        const char* entry;
        const char* diagnostic;  // nullptr: none
    };
    const char* kWrongKind = ": reference must evaluate to variables, menus, edit displays, or methods ";
    // Kinds 0, 2 and 4 are taken over as the entry's reference. A collection, kind 9, or an item
    // of kind 8 resolves but is refused: the entry stays with its reference set to nothing, and
    // one report is logged.
    const MemberCase cases[] = {
        {std::nullopt, "(nothing) VR", kNothing},
        {ResolvingKernel::Target{"mass_flow", 0}, "mass_flow 0 VR", nullptr},
        {ResolvingKernel::Target{"flow_root_hart", 2}, "flow_root_hart 2 VR", nullptr},
        {ResolvingKernel::Target{"loop_test", 4}, "loop_test 4 VR", nullptr},
        {ResolvingKernel::Target{"mass_flow_stream", 9}, "(nothing) VR", kWrongKind},
        {ResolvingKernel::Target{"second_output", 8}, "(nothing) VR", kWrongKind},
    };
    for (const auto& tc : cases) {
        auto k = MakeKernel();
        ResolvingKernel services(*k);
        services.ResolveAsDescribed();
        // Must follow ResolveAsDescribed, which writes the same key and would put mass_flow back.
        services.Member("mass_flow_stream", "DIGITAL_VALUE", tc.member);
        Set(*k, {{"assign_iout_1", 1}});
        EXPECT_EQ(Describe(Compute(*k, &services, "root_menu").get())[1], tc.entry);
        std::vector<std::string> expect;
        if (tc.diagnostic) expect.push_back(At("6704, 38", tc.diagnostic));
        EXPECT_EQ(k->diagnostics(), expect) << tc.entry;
        EXPECT_EQ(k->reads(), (std::vector<std::string>{"assign_iout_1", "hardware_revision"}));
    }
}

TEST_F(Menus, SecondOutputWithoutElementHasNoReference) {
    for (auto [menu, pos] : {std::pair{"root_menu", "6709, 18"}, {"offline_root_menu", "6693, 18"}}) {
        auto k = MakeKernel();
        ResolvingKernel services(*k);
        // Only the first digital value is made to resolve. second_output is not listed, so its
        // element 2 is looked up in the real kernel, finds nothing, and leaves the single report
        // checked below.
        services.Member("mass_flow_stream", "DIGITAL_VALUE", ResolvingKernel::Target{"mass_flow", 0});
        services.Element("dynamic_variables", 1, ResolvingKernel::Target{"mass_flow_stream", 9});
        Set(*k, {{"assign_iout_1", 1}, {"hardware_revision", 2}});
        auto entries = Describe(Compute(*k, &services, menu).get());
        ASSERT_EQ(entries.size(), 8u);
        // Here the reference is never set, unlike the selected digital value, whose reference is
        // set to nothing.
        EXPECT_EQ(entries[6], "(none) VR") << menu;
        EXPECT_EQ(k->diagnostics(), std::vector<std::string>{At(pos, kNothing)});
    }
    auto k = MakeKernel();
    ResolvingKernel services(*k);
    services.ResolveAsDescribed();
    Set(*k, {{"assign_iout_1", 1}, {"hardware_revision", 3}});
    EXPECT_EQ(Describe(Compute(*k, &services, "root_menu").get())[6], "actual_current_2 0 VR");
}

TEST_F(Menus, ConnectionMenuFailsWhenDtmDataDoesNotResolve) {
    auto k = MakeKernel();
    {
        ResolvingKernel services(*k);
        services.ResolveAsDescribed();
        EXPECT_EQ(Describe(Compute(*k, &services, "__DDC__connection_menu").get()),
                  (std::vector<std::string>{"tag 0", "polling_address 0 R", "__DDC__DynAvailTime 0",
                                            "__DDC__StaticAvailTime 0", "__DDC__RefreshOnConnect 0"}));
    }
    // Takes away one member at a time and then the whole collection, with a new double per round
    // so that the gaps do not add up.
    for (const char* missing : {"TAG", "ADDRESSNr", "DTMData"}) {
        ResolvingKernel services(*k);
        services.ResolveAsDescribed();
        if (missing == std::string("DTMData"))
            services.HideCollection("DTMData");
        else
            services.Member("DTMData", missing, std::nullopt);
        // Each of the three gaps fails the call with E_POINTER, and the log stays empty: the
        // failure shows in the return code alone.
        Compute(*k, &services, "__DDC__connection_menu", com::E_POINTER);
        EXPECT_TRUE(k->diagnostics().empty()) << missing;
    }
}

}  // namespace
