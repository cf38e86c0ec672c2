/*
 * Checks which enumeration entries the device variables offer for given values of other variables,
 * which texts they carry, and which variables are read to decide. A test sets values in the
 * reference kernel, has the fixture add the entries to a fresh type, then compares the entries and
 * the read log with literal expectations. The log is cleared before each fill, so it must be
 * examined before the next one. Values, by contrast, stay in the kernel until the test ends, and
 * later fills in the same test build on them.
 */
#include "src/rules/conditions.h"
#include "src/variables/definitions.h"
#include "src/variables/enums/entry.h"
#include "tests/enums/enum_fixture.h"

namespace {

using enums_test::I;
using enums_test::IndexOf;
using enums_test::Reads;
using enums_test::Values;

// Taken from the conditions themselves, so the tests follow if the code changes; SC + 1 further
// down is a near miss that must count as no service code.
constexpr int32_t SC = ddc::cond::kServiceCode;

// Adds nothing to the fixture; it gives these tests a suite of their own, with a new kernel for
// each test.
class DeviceEnums : public enums_test::EnumTest {};

// Reads of the shared conditions, each one evaluation.
const Reads kVol = {"volume_measurement", "volume_measurement"};
// Repeats count, because logs are compared as ordered lists. The table below expects four reads
// for density_calculation 0, 1, 2 and 9 alike, so an early match does not cut the evaluation
// short.
const Reads kConc = {"density_calculation", "density_calculation", "density_calculation", "density_calculation"};
const Reads kCalc = {"density_calculation", "density_calculation"};

using testing_support::Cat;

struct Case {
    const char* label;
    const char* name;
    // Set in the kernel before the fill. A variable left out keeps what an earlier case gave it:
    // "second output" omits test_point_select, which is still 2 from the case before, and its
    // expected reads show that it is not consulted.
    std::vector<std::pair<const char*, com::Variant>> values;
    // In the order added, which is not always ascending: the carrier case expects 5 before 4.
    std::vector<int32_t> offered;
    Reads reads;
};

// Entries offered for a set of values, and the reads the walk makes: a condition is read afresh
// where the walk reaches it, once for a run of neighbours under the same condition.
TEST_F(DeviceEnums, ConditionalEntriesFollowTheValuesAtTheWalk) {
    // Ten reads: 2 + 2 + 4 + 2. The pulse output case spells out its own list because its walk has
    // no final kCalc, which leaves 8 before code_entry.
    const Reads ioutBase = Cat({kVol, kVol, kConc, kCalc});  // VOL, STD, CONC (5 and 4), CALC
    // Two patterns help when adding a case. The test point condition reads code_entry first and
    // goes on to test_point_select only if the service code matches; entry 11 then appears with 2
    // for assign_iout_1 and 3 for assign_fout, but not with 0. The range lists, on the other hand,
    // cost the same number of reads whatever the value: simulation_current_2 makes 12 for 0, for 3
    // and for the unknown 7, where just 0 and 6 remain.
    const Case cases[] = {
        {"volume only, no service code",
         "assign_iout_1",
         {{"volume_measurement", I(1)},
          {"density_calculation", I(0)},
          {"code_entry", I(0)},
          {"test_point_select", I(1)}},
         {1, 2, 6, 8},
         Cat({ioutBase, {"code_entry"}})},
        {"service code, no test point",
         "assign_iout_1",
         {{"volume_measurement", I(1)},
          {"density_calculation", I(0)},
          {"code_entry", I(SC)},
          {"test_point_select", I(0)}},
         {1, 2, 6, 8},
         Cat({ioutBase, {"code_entry", "test_point_select"}})},
        {"concentration: carrier before target",
         "assign_iout_1",
         {{"volume_measurement", I(3)},
          {"density_calculation", I(1)},
          {"code_entry", I(SC)},
          {"test_point_select", I(2)}},
         {1, 2, 3, 5, 4, 6, 7, 8, 11},
         Cat({ioutBase, {"code_entry", "test_point_select"}})},
        {"second output: target before carrier",
         "assign_iout_2",
         {{"volume_measurement", I(0)}, {"density_calculation", I(9)}, {"code_entry", I(0)}},
         {0, 1, 4, 5, 6, 7, 8},
         Cat({ioutBase, {"code_entry"}})},
        {"pulse output",
         "assign_fout",
         {{"volume_measurement", I(2)},
          {"density_calculation", I(2)},
          {"code_entry", I(SC)},
          {"test_point_select", I(3)}},
         {0, 1, 3, 4, 5, 11},
         Cat({kVol, kVol, kConc, {"code_entry", "test_point_select"}})},

        {"span 1 = 4-20 mA (25 mA)",
         "simulation_current_1",
         {{"current_range_1", I(1)}},
         {0, 2, 3, 5, 6, 8},
         Reads(4, "current_range_1")},
        {"span 1 = 4-20 mA",
         "simulation_current_1",
         {{"current_range_1", I(3)}},
         {0, 2, 3, 5, 6, 7},
         Reads(4, "current_range_1")},
        {"span 2 = 0-20 mA (25 mA)",
         "simulation_current_2",
         {{"current_range_2", I(0)}},
         {0, 1, 4, 6, 8},
         Reads(12, "current_range_2")},
        {"span 2 = 4-20 mA",
         "simulation_current_2",
         {{"current_range_2", I(3)}},
         {0, 2, 3, 5, 6, 7},
         Reads(12, "current_range_2")},
        {"span 2 unknown", "simulation_current_2", {{"current_range_2", I(7)}}, {0, 6}, Reads(12, "current_range_2")},
        {"span 1 offers 1 and 3", "current_range_1", {}, {1, 3}, {}},

        {"totalizer 1 may not be off",
         "assign_totalizer_1",
         {{"_option_notot1", I(1)}, {"volume_measurement", I(3)}, {"density_calculation", I(8)}},
         {1, 2, 4, 5, 6, 8, 10, 11, 13, 14},
         Cat({{"_option_notot1"}, kVol, kVol, kVol, kVol, kConc})},
        {"totalizer 2 mass only",
         "assign_totalizer_2",
         {{"_option_notot2", I(0)}, {"volume_measurement", I(0)}, {"density_calculation", I(3)}},
         {0, 1, 3},
         Cat({{"_option_notot2"}, kVol, kVol, kVol, kVol, kConc})},
        {"one totalizer assigned",
         "reset_totalizers",
         {{"assign_totalizer_1", I(1)}, {"assign_totalizer_2", I(0)}},
         {0, 1},
         {"assign_totalizer_1", "assign_totalizer_2", "assign_totalizer_2", "assign_totalizer_1"}},
        {"both totalizers assigned",
         "reset_totalizers",
         {{"assign_totalizer_1", I(2)}, {"assign_totalizer_2", I(3)}},
         {0, 1, 2, 3},
         {"assign_totalizer_1", "assign_totalizer_2", "assign_totalizer_2", "assign_totalizer_1"}},

        {"standard volume in use",
         "volume_measurement",
         {{"_option_nostdvol", I(1)}, {"_option_novol", I(0)}},
         {2, 3},
         {"_option_nostdvol", "_option_novol", "_option_nostdvol", "_option_novol"}},
        {"neither volume in use",
         "volume_measurement",
         {{"_option_nostdvol", I(0)}, {"_option_novol", I(0)}},
         {0, 1, 2, 3},
         {"_option_nostdvol", "_option_novol", "_option_nostdvol", "_option_novol"}},
        {"solids withdrawn",
         "density_calculation",
         {{"_option_nodenscon", I(0)}, {"_option_nosolid", I(1)}},
         {0, 1, 2, 8, 9, 10, 11},
         {"_option_nodenscon", "_option_nosolid"}},
        {"density calculation may not be off",
         "density_calculation",
         {{"_option_nodenscon", I(1)}, {"_option_nosolid", I(0)}},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
         {"_option_nodenscon", "_option_nosolid"}},
        {"batch may not be off",
         "assign_batch_variable",
         {{"_option_nobatch", I(1)}, {"volume_measurement", I(1)}, {"density_calculation", I(0)}},
         {1, 2},
         Cat({{"_option_nobatch"}, kVol, kVol, kConc})},

        {"service reset and one error",
         "system_reset",
         {{"code_entry", I(SC)},
          {"_option_err_common", I(0)},
          {"_option_err_parameter", I(1)},
          {"_option_err_totalizer", I(0)}},
         {0, 2, 3, 5},
         {"code_entry", "_option_err_common", "_option_err_parameter", "_option_err_totalizer"}},
        {"no service code",
         "system_reset",
         {{"code_entry", I(SC + 1)},
          {"_option_err_common", I(1)},
          {"_option_err_parameter", I(0)},
          {"_option_err_totalizer", I(1)}},
         {0, 4, 6},
         {"code_entry", "_option_err_common", "_option_err_parameter", "_option_err_totalizer"}},

        {"relays fitted", "output_signal", {{"hardware_revision", I(1)}}, {0, 1, 2, 3}, Reads(2, "hardware_revision")},
        {"pulse output only", "output_signal", {{"hardware_revision", I(8)}}, {0, 1}, Reads(2, "hardware_revision")},
    };
    for (const Case& c : cases) {
        // Set here rather than passed to EnumValues, whose parameter is an initializer_list and
        // cannot be made from a vector. These writes come before the fill clears the log, so they
        // cannot affect the reads compared below.
        for (auto& [n, v] : c.values) k_->SetValue(n, v);
        // Must run before the next check, since this call does the walk that fills the log. The
        // label identifies the case, as a failed EXPECT lets the loop go on.
        EXPECT_EQ(EnumValues(c.name), c.offered) << c.label;
        EXPECT_EQ(k_->reads(), c.reads) << c.label;
    }
}

// Three fills on one kernel, each passing only what differs from the one before, so their order
// matters.
TEST_F(DeviceEnums, RelayFunctionsFollowModuleBatchingAndMeasuringModes) {
    // Starting point for both relays. dual_range_mode_2 and assign_iout_2 are not set again, so
    // they also apply to the relay 2 fill at the end.
    const Values common = {{"dual_range_mode_1", I(2)},
                           {"dual_range_mode_2", I(0)},
                           {"assign_iout_2", I(1)},
                           {"volume_measurement", I(0)},
                           {"density_calculation", I(0)}};
    for (auto& [n, v] : common) k_->SetValue(n, v);

    // Module 3 with the second output assigned: its range switch is offered; without batching,
    // only the first "Batch precontact" is.
    EXPECT_EQ(EnumValues("assign_relay_1", {{"hardware_revision", I(3)}, {"assign_batch_variable", I(0)}}),
              (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 7, 8, 13, 15}));
    // Parentheses matter: this is the count constructor, giving three copies of the name.
    const Reads dualRange1 = Reads(3, "dual_range_mode_1");
    // The reads of a condition that gets through to its last part: the module first, then the mode
    // three times, then the output assignment.
    const Reads dualRange2 = {"hardware_revision", "dual_range_mode_2", "dual_range_mode_2", "dual_range_mode_2",
                              "assign_iout_2"};
    // assign_batch_variable is logged once here, with a value of 0, and once again in the module 1
    // walk, with a value of 1.
    EXPECT_EQ(k_->reads(), Cat({dualRange1, dualRange2, {"assign_batch_variable"}, kVol, kVol, kConc, kCalc}));

    // Module 1: hardware_revision alone decides.
    auto entries = Entries("assign_relay_1", {{"hardware_revision", I(1)}, {"assign_batch_variable", I(1)}});
    // After hardware_revision the walk goes straight on to assign_batch_variable. The second range
    // condition stops at its first part, so dual_range_mode_2 and assign_iout_2 are missing from
    // the log.
    EXPECT_EQ(k_->reads(), Cat({dualRange1, {"hardware_revision", "assign_batch_variable"}, kVol, kVol, kConc, kCalc}));
    // Ten entries as before, but not the same ten: index 4 now holds value 5, where module 3 had
    // value 4, and value 6 follows it. The assertion ends the test early because the next lines
    // index into the list.
    ASSERT_EQ(entries.size(), 10u);
    // The two entries share their English text and differ in value and German text, so comparing
    // whole pairs is what tells them apart.
    EXPECT_EQ(entries[4], (std::pair<int32_t, std::string>{5, "Batch precontact|049Dosiervorkontakt"}));
    EXPECT_EQ(entries[5], (std::pair<int32_t, std::string>{6, "Batch precontact|049Dosi.-Vorkontakt"}));

    // assign_batch_variable is still 1 from the previous fill, yet relay 2 offers no 6, and no 0
    // either. With volume_measurement 3 and density_calculation 1 the list also has 9 to 12 and
    // 14, which relay 1 did not offer with both at 0.
    EXPECT_EQ(EnumValues("assign_relay_2", {{"hardware_revision", I(3)},
                                            {"dual_range_mode_1", I(5)},
                                            {"volume_measurement", I(3)},
                                            {"density_calculation", I(1)}}),
              (std::vector<int32_t>{1, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
}

// Entry 13 needs both an assigned totalizer and a large total, while entry 12 needs the assignment
// alone.
TEST_F(DeviceEnums, OverflowEntriesNeedATotalAboveSixDigits) {
    struct Case {
        int32_t assigned;
        double total;
        bool offered;
    };
    // The limit is exclusive and fractions count: 999999 offers nothing, 999999.5 does, so the
    // total must not be cut to a whole number before comparing. The last case shows that a total
    // of 5000000 is not enough while the totalizer is unassigned.
    const Case cases[] = {{1, 1000000.5, true}, {1, 999999, false}, {1, 999999.5, true}, {0, 5e6, false}};
    for (const char* line : {"assign_disp_line_1", "assign_disp_line_2"}) {
        for (const Case& c : cases) {
            // The pointer is borrowed from the type held by the fixture, which the next Fill
            // replaces, so it is used only within this pass. Totalizer 2 is kept unassigned.
            auto* t = Fill(line, {{"assign_totalizer_1", I(c.assigned)},
                                  {"totalizer_1", com::Variant::R8(c.total)},
                                  {"assign_totalizer_2", I(0)}});
            EXPECT_EQ(t->EnumValue(13) != nullptr, c.offered) << line << " " << c.total;
            EXPECT_EQ(t->EnumValue(12) != nullptr, c.assigned != 0) << line;
            // The lookup gives null for an entry that was not added, so the text can be checked
            // only in the offered cases.
            if (c.offered) {
                EXPECT_EQ(t->EnumValue(13)->Description(), "Total. 1 overflow|049Summe 1 Ueberlauf");
            }
        }
    }
    // Line 1 asks for the total only when totalizer 1 is assigned; line 2 always reads both.
    Fill("assign_disp_line_1", {{"assign_totalizer_1", I(0)}});
    // The last case of the loop left totalizer_1 at 5000000; the count of 0 shows that the
    // assignment is tested first and ends the condition.
    EXPECT_EQ(std::count(k_->reads().begin(), k_->reads().end(), "totalizer_1"), 0);
    // assign_totalizer_1 is still 0 from the fill above, so the single read counted next happens
    // although the totalizer is unassigned.
    Fill("assign_disp_line_2");
    EXPECT_EQ(std::count(k_->reads().begin(), k_->reads().end(), "totalizer_1"), 1);
}

TEST_F(DeviceEnums, DisplayLinesOfferBatchingAsOneRun) {
    // An initializer_list does not own its elements, but the array behind this one lives as long
    // as the variable, so it can be handed to the fill below.
    const Values values = {{"volume_measurement", I(0)}, {"density_calculation", I(0)},
                           {"code_entry", I(0)},         {"assign_totalizer_1", I(0)},
                           {"assign_totalizer_2", I(0)}, {"assign_batch_variable", I(2)}};
    EXPECT_EQ(EnumValues("assign_disp_line_1", values), (std::vector<int32_t>{1, 6, 8, 16, 17, 18, 19}));
    // Entries 16 to 19 are neighbours, and one read serves the whole run. An unrelated entry
    // placed between them would split the run and raise this count.
    EXPECT_EQ(std::count(k_->reads().begin(), k_->reads().end(), "assign_batch_variable"), 1);
    EXPECT_EQ(EnumValues("assign_disp_line_2"), (std::vector<int32_t>{0, 1, 6, 8, 16, 17, 18, 19}));
    EXPECT_EQ(Entries("assign_disp_line_2").front(), (std::pair<int32_t, std::string>{0, " Off|049Aus"}));
}

// Both unit lists number their entries from 0 to 13, so the size unit has to select one of them;
// offering both would give duplicate values.
TEST_F(DeviceEnums, NominalDiameterFollowsTheSizeUnit) {
    // One read for each of the two lists. Both conditions are evaluated even when the first one
    // holds, and also when neither does.
    const Reads twice = {"units_size_local", "units_size_local"};
    auto mm = Entries("nominal_diameter", {{"units_size_local", I(0)}});
    EXPECT_EQ(k_->reads(), twice);
    ASSERT_EQ(mm.size(), 14u);
    EXPECT_EQ(mm.front(), (std::pair<int32_t, std::string>{0, "  0.5 mm"}));
    EXPECT_EQ(mm.back(), (std::pair<int32_t, std::string>{13, "150 mm"}));

    auto inch = Entries("nominal_diameter", {{"units_size_local", I(1)}});
    EXPECT_EQ(k_->reads(), twice);
    ASSERT_EQ(inch.size(), 14u);
    EXPECT_EQ(inch.front(), (std::pair<int32_t, std::string>{0, "  1/50 inch"}));
    // The blanks in front are part of the text.
    EXPECT_EQ(inch[9], (std::pair<int32_t, std::string>{9, "  1 1/2 inch"}));

    // Unit 2 matches neither list, so the variable is left without entries rather than falling
    // back to one of them.
    EXPECT_TRUE(Fill("nominal_diameter", {{"units_size_local", I(2)}})->enums.empty());
    EXPECT_EQ(k_->reads(), twice);
}

// Walks through selections 0 to 11 and checks two results of the same selection separately: the
// entries from the fill, and the label set by SetAdvFunctionLabel.
TEST_F(DeviceEnums, AdvancedFunctionValueTakesLabelAndEntriesFromTheSelection) {
    struct Case {
        int32_t select;
        const char* label;
        std::vector<std::pair<int32_t, std::string>> first;  // leading entries
        // Size of the whole list, which may exceed the leading entries above: selection 1 names
        // two of its 6.
        std::size_t count;
    };
    const std::pair<int32_t, std::string> inactive{0, "inactive|049inaktiv"};
    const std::pair<int32_t, std::string> off{0, "off|049aus"};
    const Case cases[] = {
        {0, "", {inactive, {1, "active|049aktiv"}}, 2},
        {1,
         "Integration time|049Integrationszeit",
         {{0, "automatic|049automatisch"}, {1, " 1 Sample|049 1 Messwert"}},
         6},
        {2, "Amplitude filter|049Amplitude-Filter", {off, {1, "low|049schwach"}}, 4},
        {3, "Self checking|049Selbstausmessen", {{1, "cyclic|049zyklisch"}, {2, "smart plus"}}, 2},
        {4, "Oscillation ampl|049Schw.Amplitude", {{0, "   50 %"}}, 4},
        {5, "Freq.window|049Freq.Fenster", {inactive}, 2},
        {6, "Temp.indication|049Temp.Anzeige", {{0, "Measuring tubes|049Messrohre"}}, 2},
        {7, "PICK-UP check", {inactive}, 2},
        {8, "Fluid monitor|049Medium Ueberwach.", {inactive}, 2},
        {9, "Drive curr.monit|049Erreg.Stromueberw", {inactive}, 2},
        {10,
         "Failsafe mode|049Fehlerverhalten",
         {off, {1, "low|049schwach"}, {2, "medium|049mittel"}, {3, "high|049stark"}},
         4},
        {11, "", {inactive}, 2},
    };
    for (const Case& c : cases) {
        auto entries = Entries("adv_function_value", {{"adv_function_select", I(c.select)}});
        EXPECT_EQ(k_->reads(), Reads{"adv_function_select"}) << c.select;
        // Has to stop the test on a mismatch, because the loop below indexes up to the number of
        // leading entries, which in no case exceeds count.
        ASSERT_EQ(entries.size(), c.count) << c.select;
        for (std::size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(entries[i], c.first[i]) << c.select;

        // A new item for each selection, so a label left by the previous one cannot pass for the
        // expected one.
        auto v = ht::New<ht::VariableItem>();
        auto ctx = Context();
        // Drops the read logged by Entries above; otherwise the final check would find
        // adv_function_select twice. The selection itself stays set in the kernel, which is where
        // the rule gets it.
        k_->ClearLogs();
        ddc::variables::enums::SetAdvFunctionLabel(ctx, v.get());
        EXPECT_EQ(ht::rec::As<ht::rec::VariableItem>(v.get())->label, c.label) << c.select;
        EXPECT_EQ(k_->reads(), Reads{"adv_function_select"});
    }

    // The table points adv_function_value, and only it, at the rule.
    auto defs = ddc::variables::Definitions();
    for (std::size_t i = 0; i < defs.size(); ++i) {
        const bool computed = defs[i].name == "adv_function_value";
        EXPECT_EQ(defs[i].labelRule, computed ? &ddc::variables::enums::SetAdvFunctionLabel : nullptr) << defs[i].name;
    }
}

// Texts with blanks, misspellings and unusual orders stay exactly as the device has them.
TEST_F(DeviceEnums, TextsAndOrdersAreKeptExactly) {
    using E = std::vector<std::pair<int32_t, std::string>>;
    // The order is the one in which entries are added, not numerical: 252 comes before 0.
    EXPECT_EQ(Entries("__DDC__InterfaceVersion"), (E{{252, "unknown"}, {0, "Tavaro IDL"}, {1, "FDT 1.2"}}));
    EXPECT_EQ(Entries("__DDC__RefreshOnConnect"),
              (E{{1, "Refresh Data Set|de|Datensatz Aktualisieren"}, {0, "No Refresh|de|keine Aktualisierung "}}));
    EXPECT_EQ(Entries("__DDC__StaticAvailTime").back(),
              (std::pair<int32_t, std::string>{3600, "after 60 min|de|nach 60 Min."}));
    EXPECT_EQ(Entries("zero_dummy"), (E{{0, ""}}));
    // Index 1 is value 1 only with range 0, whose list starts 0, 1, 4; with range 3 it starts 0,
    // 2, 3.
    EXPECT_EQ(Entries("simulation_current_2", {{"current_range_2", I(0)}})[1],
              (std::pair<int32_t, std::string>{1, " 0 mA"}));
    EXPECT_EQ(Entries("std_vol_calc_mode")[0],
              (std::pair<int32_t, std::string>{0, "Calc.std.dens|049Berchn.N'Dichte"}));
    EXPECT_EQ(Entries("failsafe_mode_1")[2].second, "Hold value|049letzter Wert");
    // Differs from failsafe_mode_1 only in the small "h", so the two variables cannot share one
    // text.
    EXPECT_EQ(Entries("failsafe_mode_2")[2].second, "hold value|049letzter Wert");
    EXPECT_EQ(Entries("language")[2].second, "French|fr|Français|de|Französisch|kt|hurannsugo");
    // The values skip 1: "on" is 2.
    EXPECT_EQ(Entries("negcomp_frequ"), (E{{0, "off|049aus"}, {2, "on|049ein"}}));

    // For the second output, test_point_select 1 brings in entry 11, given the service code.
    auto* t = Fill("assign_iout_2", {{"code_entry", I(SC)}, {"test_point_select", I(1)}});
    EXPECT_EQ(t->EnumValue(11)->Description(), "Testpoint singal|049Testpunkt-Signal");
    for (auto& [v, e] : t->enums) EXPECT_EQ(Rec(e)->help, "");
}

}  // namespace
