// Validity: the validity procedure, the start of the attribute procedure and the rules' plain
// meaning agree for every variable over many generated value sets; the reads follow the rules'
// atoms (plain rules read every atom, nested ones only the branch taken).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <set>

#include "tests/support/fixture.h"

namespace {

using com::Variant;
using testing_support::Dump;
using testing_support::MakeKernel;

// Operand candidates, plain rules and read cases all use this constant, so they follow the macro
// when it changes. It has to fit in 16 bits, because the tests also hold it as an I2.
constexpr int kSC = DDC_SERVICE_CODE;

// The operands of the rules and the values worth trying for each.
const std::map<std::string, std::vector<int>> kOperands = {
    {"hardware_revision", {0, 1, 2, 3, 8, 9, 255}},
    {"volume_measurement", {0, 1, 2, 3, 4}},
    {"density_calculation", {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    {"std_vol_calc_mode", {0, 1, 2}},
    {"dual_range_mode_1", {0, 1, 2, 3}},
    {"dual_range_mode_2", {0, 1, 2, 3}},
    {"operation_mode", {0, 1, 2}},
    {"selfcheck_wert", {0, 1, 2}},
    {"drip_page", {0, 1, 2}},
    {"assign_iout_2", {0, 1, 5, 11}},
    {"assign_fout", {0, 1, 4, 11}},
    {"assign_relay_1", {0, 1, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
    {"assign_relay_2", {0, 1, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
    {"assign_batch_variable", {0, 1, 2, 3, 4, 5, 6}},
    {"assign_totalizer_1", {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
    {"assign_totalizer_2", {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
    {"code_entry", {kSC, kSC, 0, -1, kSC - 1, 9999}},
    {"local_code", {kSC, kSC, 0, -1, kSC + 1}},
    {"test_point_select", {0, 1, 2, 3, 4}},
    {"adv_function_select", {0, 1, 5, 10}},
    {"DAT_memory_nr", {0, 1, 7, 8, 11, 12, 13}},
    {"write_protect", {0, 1, 250}},
    {"coarsemode", {0, 1}},
    {"__DDC__LASTCOMMUNICATIONSTATUS", {0, 1, 3}},
    {"header_state", {0, 1}},
};

using Values = std::map<std::string, double>;

// The same number in one of the forms a host may hold it: any width, a text that reads as a
// number, or empty for 0.
Variant AsVariant(int v, std::mt19937& rng) {
    // The number must survive in whichever form is drawn. Candidates therefore have to fit in an
    // I2, and R4 holds integers of that size exactly. Empty is used for 0 alone, and UI1 for 0 to
    // 255, so -1 falls back to I4 in both of those cases.
    switch (std::uniform_int_distribution<int>(0, 6)(rng)) {
        case 0: return Variant::I2(static_cast<int16_t>(v));
        case 1: return Variant::I4(v);
        case 2: return Variant::R4(static_cast<float>(v));
        case 3: return Variant::R8(v);
        case 4: return Variant::Str(std::to_string(v));
        case 5: return v == 0 ? Variant() : Variant::I4(v);
        default: return (v >= 0 && v <= 255) ? Variant::UI1(static_cast<uint8_t>(v)) : Variant::I4(v);
    }
}

// The rules in their plain meaning, independent of how the component evaluates them.
using Rule = std::function<bool(const Values&)>;
// Maps a variable's name to a predicate over the operand values. A name missing from the map means
// that the variable has no validity rule, and the tests below rely on that. The predicates read
// operands with at(), which throws if an operand is not in kOperands, so a rule on a new operand
// needs an entry there as well. The helper rules are captured by value, since the predicates
// outlive this function.
std::map<std::string, Rule> PlainRules() {
    auto in = [](double x, std::initializer_list<int> s) {
        for (int v : s)
            if (x == v) return true;
        return false;
    };
    std::map<std::string, Rule> r;
    // A name given twice silently takes the later rule. The check on the number of rules in the
    // first test would notice it, because the map would then hold one entry less.
    auto add = [&](std::initializer_list<const char*> names, Rule f) {
        for (auto n : names) r[n] = f;
    };
    // 1 satisfies this rule alone, 2 satisfies STD alone, 3 satisfies both, and 0 and 4 neither.
    auto VOL = [=](const Values& v) { return in(v.at("volume_measurement"), {1, 3}); };
    auto STD = [=](const Values& v) { return in(v.at("volume_measurement"), {2, 3}); };
    auto CONC = [=](const Values& v) { return in(v.at("density_calculation"), {1, 2, 8, 9}); };
    // The range is 1 to 11; the candidates -1, 0 and 12 lie just outside or beyond it.
    auto CALC = [](const Values& v) { return v.at("density_calculation") > 0 && v.at("density_calculation") < 12; };
    // Both conditions count: an assignment left at 1 has no effect while hardware_revision is 2.
    auto OUT2 = [](const Values& v) { return v.at("hardware_revision") == 3 && v.at("assign_iout_2") != 0; };
    // Revision 8 is enough by itself, even with assign_fout at 0. The rules for the units and the
    // output signal below test the assignment alone, so they can be false while this one is true.
    auto FOUT = [](const Values& v) { return v.at("assign_fout") != 0 || v.at("hardware_revision") == 8; };
    auto REL = [=](const Values& v) { return in(v.at("hardware_revision"), {1, 3}); };
    auto SC = [](const Values& v) { return v.at("code_entry") == kSC; };
    auto dc = [](const Values& v) { return v.at("density_calculation"); };
    auto mode = [](const Values& v) { return v.at("std_vol_calc_mode"); };

    add({"volume_flow", "units_vol_flow"}, VOL);
    add({"std_volume_flow", "units_std_vol_flow", "std_vol_calc_mode", "units_std_vol_flow_local",
         "units_std_vol_total_local"},
        STD);
    // The density codes 2 and 9 suffice without a volume measurement: volume_measurement 0 with
    // density_calculation 9 is valid.
    add({"units_vol_flow_local", "units_vol_total_local"}, [=](auto& v) { return VOL(v) || in(dc(v), {2, 9}); });
    add({"std_density_const", "units_fixdensity"}, [=](auto& v) { return STD(v) && mode(v) == 1; });
    add({"target_flow", "carrier_flow", "target_density", "carrier_density", "target_exp_coeff", "carrier_exp_coeff",
         "units_carrier_target_flow", "units_exp_coeff"},
        CONC);
    add({"calc_density", "units_calc_density"}, CALC);
    // Code 3 is enough by itself; with another code it takes STD and mode 1 together.
    add({"units_calc_density_local"}, [=](auto& v) { return dc(v) == 3 || (STD(v) && mode(v) == 1); });
    // Codes in the first set need no more. Codes 0, 4 and 10 also need STD and mode 0: code 4 with
    // volume_measurement 2 and mode 0 is valid, and with mode 1 it is not. Code 11 is in neither
    // set, so it is invalid whatever the mode.
    add({"ref_temperature"}, [=](auto& v) {
        return in(dc(v), {1, 2, 3, 5, 6, 7, 8, 9}) || (STD(v) && mode(v) == 0 && in(dc(v), {0, 4, 10}));
    });
    // Same shape as ref_temperature with the codes divided differently: code 4 is enough here,
    // while codes 1, 2, 8 and 9 now need STD and mode 0. The two sets again cover 0 to 10 and
    // leave out 11.
    add({"ref_exp_coeff", "units_invtemperature"}, [=](auto& v) {
        return in(dc(v), {3, 4, 5, 6, 7}) || (STD(v) && mode(v) == 0 && in(dc(v), {0, 1, 2, 8, 9, 10}));
    });
    for (std::string n : {"1", "2"}) {
        std::string a = "assign_totalizer_" + n;
        // Assignments 1, 2, 3 and 16 stand alone, and the others depend on a measurement: 4 needs
        // VOL, 5 needs STD, 10 needs CONC. With assignment 4, volume_measurement 1 gives true and
        // 2 gives false. 0 and 17 are in no set and give false.
        Rule tot = [=](const Values& v) {
            double x = v.at(a);
            return in(x, {1, 2, 3, 16}) || (in(x, {4, 6, 7}) && VOL(v)) || (in(x, {5, 8, 9}) && STD(v)) ||
                   (in(x, {10, 11, 12, 13, 14, 15}) && CONC(v));
        };
        r["totalizer_" + n] = r["totalizer_" + n + "_overflow"] = r["units_totalizer_" + n] = tot;
    }
    add({"reset_totalizers"},
        [](auto& v) { return v.at("assign_totalizer_1") != 0 || v.at("assign_totalizer_2") != 0; });
    // Mode 0 makes the first value valid, mode 1 the second, mode 2 both and mode 3 neither. The
    // pair for output 2 below works the same way, with OUT2 required as well.
    add({"full_scale_value_1_1"}, [=](auto& v) { return in(v.at("dual_range_mode_1"), {0, 2}); });
    add({"full_scale_value_1_2"}, [=](auto& v) { return in(v.at("dual_range_mode_1"), {1, 2}); });
    add({"current_cali_1_mA_1", "current_cali_24_mA_1", "test_point_select", "adv_function_select"}, SC);
    add({"assign_iout_2"}, [](auto& v) { return v.at("hardware_revision") == 3; });
    add({"zero_scale_value_2", "dual_range_mode_2", "active_range_2", "time_constant_2", "timeconst2",
         "current_range_2", "failsafe_mode_2", "simulation_current_2", "actual_current_2"},
        OUT2);
    add({"full_scale_value_2_1"}, [=](auto& v) { return OUT2(v) && in(v.at("dual_range_mode_2"), {0, 2}); });
    add({"full_scale_value_2_2"}, [=](auto& v) { return OUT2(v) && in(v.at("dual_range_mode_2"), {1, 2}); });
    add({"current_cali_1_mA_2", "current_cali_24_mA_2"}, [=](auto& v) { return OUT2(v) && SC(v); });
    add({"units_scale_2"}, [](auto& v) { return v.at("assign_iout_2") != 0; });
    add({"assign_fout"}, [=](auto& v) { return in(v.at("hardware_revision"), {1, 8}); });
    add({"operation_mode"}, FOUT);
    add({"pulse_value", "pulse_width", "pulsewidth"}, [=](auto& v) { return FOUT(v) && v.at("operation_mode") == 0; });
    add({"full_scale_frequency", "zero_scale_value_frequ", "full_scale_value_frequ"},
        [=](auto& v) { return FOUT(v) && v.at("operation_mode") == 1; });
    add({"output_signal", "failsafe_mode_frequ", "negcomp_frequ", "simulation_frequ", "actual_frequency",
         "units_frequency"},
        [](auto& v) { return v.at("assign_fout") != 0; });
    // Tests the assignment instead of FOUT: with revision 8, assign_fout 0 and operation_mode 0,
    // pulse_value is valid and its unit is not.
    add({"units_pulse_value"}, [](auto& v) { return v.at("assign_fout") != 0 && v.at("operation_mode") == 0; });
    add({"units_scale_fout"}, [](auto& v) { return v.at("assign_fout") != 0 && v.at("operation_mode") == 1; });
    for (std::string n : {"1", "2"}) {
        std::string a = "assign_relay_" + n;
        // Builds the rule for one relay; the flag decides whether function 7 counts. Function 7
        // thus makes the on-limit and the relay unit valid but not the off-limit. Functions 11 and
        // 12 also need CONC, and 14 needs CALC.
        auto limit = [=](bool direction) {
            return [=](const Values& v) {
                double x = v.at(a);
                return REL(v) && ((direction && x == 7) || in(x, {8, 9, 10, 13, 15}) || (in(x, {11, 12}) && CONC(v)) ||
                                  (x == 14 && CALC(v)));
            };
        };
        r[a] = REL;
        r["on_limit_relay_" + n] = r["units_relay_" + n] = limit(true);
        r["off_limit_relay_" + n] = limit(false);
        // The delays ignore what is being calculated: function 11 with density_calculation 0
        // leaves both limits invalid and both delays valid.
        r["pickup_delay_relay_" + n] = r["dropout_delay_relay_" + n] = [=](const Values& v) {
            return REL(v) && in(v.at(a), {8, 9, 10, 11, 12, 13, 14, 15});
        };
    }
    add({"assign_batch_variable"}, REL);
    // Assignments 4 and 5 need CONC as well. 6 is in neither set, so it is invalid here although
    // the next group, which asks for any nonzero assignment, accepts it.
    add({"batch_qty", "coarsemode", "coarse_qty", "comp_qty", "units_batch", "units_coarse"}, [=](auto& v) {
        double x = v.at("assign_batch_variable");
        return in(x, {1, 2, 3}) || (in(x, {4, 5}) && CONC(v));
    });
    add({"drip_page", "batching_page", "batch_time", "batch_cycles", "reset_batch_cycles", "batch_upwards",
         "batch_downwards"},
        [](auto& v) { return v.at("assign_batch_variable") != 0; });
    add({"averaging_drip"}, [](auto& v) { return v.at("drip_page") != 0; });
    add({"smarttime"}, [](auto& v) { return v.at("selfcheck_wert") == 2; });
    add({"DAT_content", "units_datcontent"}, [](auto& v) { return v.at("DAT_memory_nr") != 0; });
    // local_code must hold the service code in either case. If code_entry holds it too, a nonzero
    // selection is needed: selection 0 is valid with code_entry 0 and invalid with code_entry at
    // the service code.
    add({"test_point", "units_testpoint"}, [](auto& v) {
        return v.at("local_code") == kSC && (v.at("code_entry") != kSC || v.at("test_point_select") != 0);
    });
    add({"adv_function_value"}, [](auto& v) { return v.at("local_code") == kSC && v.at("adv_function_select") != 0; });
    add({"empty_field"}, [=](auto& v) { return !in(v.at("hardware_revision"), {1, 3, 8}); });
    return r;
}

// Conditionally classed variables carry LOCAL alone exactly while they are invalid.
// clang-format off
const std::set<std::string> kConditionallyClassed = {
    "totalizer_1", "totalizer_1_overflow", "totalizer_2", "totalizer_2_overflow", "units_vol_flow_local",
    "units_vol_total_local", "units_std_vol_flow_local", "units_std_vol_total_local", "units_calc_density_local",
    "full_scale_value_1_1", "full_scale_value_1_2", "zero_scale_value_2", "full_scale_value_2_1", "dual_range_mode_2",
    "full_scale_value_2_2", "active_range_2", "timeconst2", "current_range_2", "failsafe_mode_2",
    "simulation_current_2", "current_cali_1_mA_2", "current_cali_24_mA_2", "actual_current_2", "assign_fout",
    "operation_mode", "pulse_value", "pulsewidth", "full_scale_frequency", "zero_scale_value_frequ",
    "full_scale_value_frequ", "output_signal", "failsafe_mode_frequ", "negcomp_frequ", "simulation_frequ",
    "actual_frequency", "assign_relay_1", "on_limit_relay_1", "off_limit_relay_1", "pickup_delay_relay_1",
    "dropout_delay_relay_1", "assign_relay_2", "on_limit_relay_2", "off_limit_relay_2", "pickup_delay_relay_2",
    "dropout_delay_relay_2", "coarsemode", "drip_page", "averaging_drip", "std_vol_calc_mode"};
// clang-format on

class Validity : public testing_support::LeakCheck {};

// Asks three sources about the same values: ComputeVarValidity, the flag ComputeVarAttrs writes,
// and the plain rule. The fixed seed makes a run repeatable with the same standard library;
// another library may draw other values, because the standard does not fix how
// uniform_int_distribution computes its results.
TEST_F(Validity, ProcedureAttributesAndPlainMeaningAgreeOverGeneratedValues) {
    auto k = MakeKernel();
    hc::IDDDataModel* m = k->model();
    const auto rules = PlainRules();
    // Catches a rule name that was dropped or entered twice before the agreement below is trusted.
    ASSERT_EQ(rules.size(), 103u);
    std::mt19937 rng(40);
    std::map<std::string, int> validCount, invalidCount;

    for (int round = 0; round < 250; ++round) {
        Values values;
        for (auto& [name, candidates] : kOperands) {
            // Draws a position in the list, so repeating a value raises its weight. 0 fills 4 of
            // the 21 places for each totalizer, so both are 0 in about 16 of 441 rounds, or 9 of
            // 250. reset_totalizers is invalid in just that case; with a single 0 in each list it
            // would be expected less than once per run.
            int v = candidates[std::uniform_int_distribution<std::size_t>(0, candidates.size() - 1)(rng)];
            values[name] = v;
            // The rule gets the plain number and the kernel one of its variant forms, so a
            // component that treats a text or an empty value differently shows up as a
            // disagreement.
            k->SetValue(name, AsVariant(v, rng));
        }
        for (auto& it : k->items()) {
            if (it.kind != ht::KindVariable) continue;
            SCOPED_TRACE(it.name + " in round " + std::to_string(round));
            auto fresh = ht::New<ht::VariableItem>();
            ht::VariableItem* pv = fresh.get();
            // Starts at false so that a call which succeeds without writing the result fails
            // wherever true is expected.
            com::VBool valid = com::VFalse;
            k->ClearLogs();
            ASSERT_EQ(m->ComputeVarValidity(k->kernel(), k->componentModel(), it.name, &pv, &valid), com::S_OK);
            // A copy, because the log is cleared again before the second call.
            auto validityReads = k->reads();

            auto filled = ht::New<ht::VariableItem>();
            ht::VariableItem* pf = filled.get();
            k->ClearLogs();
            ASSERT_EQ(m->ComputeVarAttrs(k->kernel(), k->componentModel(), it.name, &pf), com::S_OK);
            // The cast to the recording type gives access to fields the interface does not offer,
            // such as whether validity was written at all.
            auto* rec = ht::rec::As<ht::rec::VariableItem>(pf);

            EXPECT_EQ(rec->validity, valid);
            // The attribute procedure starts with the very same reads.
            ASSERT_GE(k->reads().size(), validityReads.size());
            // This form of std::equal takes its length from the first range, so the size check
            // above has to come first and has to end the test when it fails.
            EXPECT_TRUE(std::equal(validityReads.begin(), validityReads.end(), k->reads().begin()));

            auto rule = rules.find(it.name);
            if (rule == rules.end()) {
                // Without a rule the result is the flag a new object carries, which is true. The
                // procedures must neither write that flag nor read an operand to get there.
                EXPECT_EQ(valid, com::VTrue);
                EXPECT_FALSE(rec->validityWritten);
                EXPECT_TRUE(validityReads.empty());
                continue;
            }
            EXPECT_TRUE(rec->validityWritten);
            // A true VBool is -1, so it is compared with zero before it meets a bool.
            EXPECT_EQ(valid != 0, rule->second(values));
            ++(valid ? validCount : invalidCount)[it.name];
            if (kConditionallyClassed.count(it.name)) {
                // Flag 12 has to be set and has to be the only one set. A class set with flag 12
                // and some other class does not count.
                bool localOnly = rec->classSet->flags[12] &&
                                 std::count(rec->classSet->flags.begin(), rec->classSet->flags.end(), com::VTrue) == 1;
                // Checks both directions: an invalid variable must have that class alone, and a
                // valid one must not.
                EXPECT_EQ(localOnly, !valid);
            }
        }
        // Stops after the first round with a failure, which keeps one fault from being reported
        // again in every later round. The counts below then cover fewer rounds, so failures there
        // may just follow from the early end.
        if (HasFailure()) break;
    }
    // Every rule was seen both ways, so the agreement above was not vacuous.
    for (auto& [name, rule] : rules) {
        // Indexing creates a count of 0 for a name that was never met, so a rule whose name
        // matches no variable fails here as well.
        EXPECT_GT(validCount[name], 0) << name;
        EXPECT_GT(invalidCount[name], 0) << name;
    }
}

// The object's flag and the result start at opposite values. The result can then end at false only
// if the procedure takes it from the object; one that simply answered true would fail.
TEST_F(Validity, AlwaysValidVariablesReturnTheFlagTheObjectCarries) {
    auto k = MakeKernel();
    hc::IDDDataModel* m = k->model();
    const auto rules = PlainRules();
    int always = 0;
    for (auto& it : k->items()) {
        if (it.kind != ht::KindVariable || rules.count(it.name)) continue;
        ++always;
        auto v = ht::New<ht::VariableItem>();
        v->SetValidity(com::VFalse);
        ht::VariableItem* pv = v.get();
        com::VBool valid = com::VTrue;
        ASSERT_EQ(m->ComputeVarValidity(k->kernel(), k->componentModel(), it.name, &pv, &valid), com::S_OK);
        EXPECT_EQ(valid, com::VFalse) << it.name;
    }
    // Together with the 103 rules this accounts for 239 variables. A new variable without a rule
    // changes this number, one with a rule changes the other.
    EXPECT_EQ(always, 136);
}

// The rule for volume_flow reads its operand twice, so failing the first and the second lookup
// covers both atoms. The object starts at false and must end at true, which shows that the flag is
// set before the operands are read and is not put back when a read fails.
TEST_F(Validity, AFailedLookupEndsTheCallWithTheFlagAtTrue) {
    auto k = MakeKernel();
    hc::IDDDataModel* m = k->model();
    for (int nth : {1, 2}) {
        auto v = ht::New<ht::VariableItem>();
        v->SetValidity(com::VFalse);
        ht::VariableItem* pv = v.get();
        com::VBool valid = com::VFalse;
        k->FailAt(nth);
        EXPECT_EQ(m->ComputeVarValidity(k->kernel(), k->componentModel(), "volume_flow", &pv, &valid), com::E_FAIL);
        EXPECT_EQ(v->Validity(), com::VTrue) << nth;
        k->FailAt(0);
    }
}

// One entry in reads stands for one read, in order. Operands not listed in values stay as
// MakeKernel leaves them.
struct ReadCase {
    const char* name;
    std::vector<std::pair<const char*, int>> values;
    std::vector<std::string> reads;
    bool valid;
};

// Writes out runs of equal names: {a,2},{b,1} becomes a, a, b. Neighbouring runs of the same name
// just join, so {a,4},{a,3} equals {a,7}; the cases keep them apart to mirror the groups of the
// rule.
std::vector<std::string> Repeat(std::initializer_list<std::pair<const char*, int>> runs) {
    std::vector<std::string> out;
    for (auto& [n, times] : runs) out.insert(out.end(), static_cast<std::size_t>(times), n);
    return out;
}

// Pins down which operands are read, how often and in what order, and not just the answer.
// Evaluating a rule in a shorter way would keep the answer and still fail here.
TEST_F(Validity, ReadsFollowTheAtomsOfTheBranchTaken) {
    const char* at1 = "assign_totalizer_1";
    const char* vm = "volume_measurement";
    const char* dc = "density_calculation";
    const char* hw = "hardware_revision";
    const char* mode = "std_vol_calc_mode";
    // Each value a rule compares with costs one read. For a totalizer that is 4 for the set 1, 2,
    // 3, 16, then 3 and 2 for the group on VOL, 3 and 2 for the group on STD, and 6 and 4 for the
    // group on CONC, 24 in all. For ref_temperature, 2 reads settle STD and 8 go through the first
    // set; under STD that branch reads 2 more for STD, 1 for the mode and 3 for the second set.
    const std::vector<ReadCase> cases = {
        // Plain: all 24 atoms, whatever the first ones gave.
        {"totalizer_1", {{at1, 16}}, Repeat({{at1, 4}, {at1, 3}, {vm, 2}, {at1, 3}, {vm, 2}, {at1, 6}, {dc, 4}}), true},
        {"totalizer_1",
         {{at1, 4}, {vm, 0}},
         Repeat({{at1, 4}, {at1, 3}, {vm, 2}, {at1, 3}, {vm, 2}, {at1, 6}, {dc, 4}}),
         false},
        {"units_vol_flow_local", {{dc, 9}}, Repeat({{vm, 2}, {dc, 2}}), true},
        // Nested on STD: the mode only under STD; STD read again inside the branch.
        {"std_density_const", {{vm, 1}}, Repeat({{vm, 2}}), false},
        {"std_density_const", {{vm, 2}, {mode, 1}}, Repeat({{vm, 2}, {mode, 1}}), true},
        {"units_calc_density_local", {{dc, 3}}, Repeat({{vm, 2}, {dc, 1}}), true},
        {"units_calc_density_local", {{vm, 3}, {mode, 1}}, Repeat({{vm, 2}, {vm, 2}, {mode, 1}, {dc, 2}}), true},
        {"ref_temperature", {{dc, 11}}, Repeat({{vm, 2}, {dc, 8}}), false},
        {"ref_temperature", {{vm, 2}, {dc, 4}}, Repeat({{vm, 2}, {dc, 8}, {vm, 2}, {mode, 1}, {dc, 3}}), true},
        {"ref_exp_coeff", {{vm, 2}, {dc, 11}}, Repeat({{vm, 2}, {dc, 5}, {vm, 2}, {mode, 1}, {dc, 6}}), false},
        // OUT2: the assignment only under module 3.
        {"zero_scale_value_2", {{hw, 2}}, Repeat({{hw, 1}}), false},
        {"zero_scale_value_2", {{hw, 3}, {"assign_iout_2", 0}}, Repeat({{hw, 1}, {"assign_iout_2", 1}}), false},
        {"full_scale_value_2_1",
         {{hw, 3}, {"assign_iout_2", 1}},
         Repeat({{hw, 1}, {"assign_iout_2", 1}, {"dual_range_mode_2", 2}}),
         true},
        {"current_cali_24_mA_2", {{hw, 2}, {"assign_iout_2", 1}}, Repeat({{hw, 1}}), false},
        {"current_cali_1_mA_2",
         {{hw, 3}, {"assign_iout_2", 1}, {"code_entry", kSC}},
         Repeat({{hw, 1}, {"assign_iout_2", 1}, {"code_entry", 1}}),
         true},
        {"units_scale_2", {{"assign_iout_2", 1}}, Repeat({{"assign_iout_2", 1}}), true},
        // FOUT reads both operands; the mode only under it.
        {"pulse_value", {{hw, 2}}, Repeat({{"assign_fout", 1}, {hw, 1}}), false},
        {"pulse_value", {{hw, 8}}, Repeat({{"assign_fout", 1}, {hw, 1}, {"operation_mode", 1}}), true},
        {"units_pulse_value",
         {{hw, 8}},
         Repeat({{"assign_fout", 1}, {hw, 1}, {"assign_fout", 1}, {"operation_mode", 1}}),
         false},
        {"on_limit_relay_1",
         {{hw, 1}, {"assign_relay_1", 7}},
         Repeat({{hw, 2}, {"assign_relay_1", 6}, {"assign_relay_1", 2}, {dc, 4}, {"assign_relay_1", 1}, {dc, 2}}),
         true},
        {"batch_qty", {}, Repeat({{"assign_batch_variable", 3}, {"assign_batch_variable", 2}, {dc, 4}}), false},
        // Service code: the test point selection only while code_entry holds it.
        {"test_point", {{"local_code", kSC}}, Repeat({{"code_entry", 1}, {"local_code", 1}}), true},
        {"test_point",
         {{"local_code", kSC}, {"code_entry", kSC}},
         Repeat({{"code_entry", 1}, {"local_code", 1}, {"test_point_select", 1}}),
         false},
        {"adv_function_value",
         {{"local_code", kSC}, {"adv_function_select", 3}},
         Repeat({{"local_code", 1}, {"adv_function_select", 1}}),
         true},
        {"empty_field", {{hw, 8}}, Repeat({{hw, 3}}), false},
        {"empty_field", {{hw, 2}}, Repeat({{hw, 3}}), true},
    };
    for (auto& c : cases) {
        // A new kernel per case, so that values set or computed for one case cannot change the
        // reads of the next.
        auto k = MakeKernel();
        for (auto& [n, v] : c.values) k->SetValue(n, Variant::I4(v));
        auto j = Dump(*k, c.name);
        // Names the variable and the values in a failure message, since several cases share a
        // variable.
        SCOPED_TRACE(c.name + ::testing::PrintToString(c.values));
        EXPECT_EQ(j["validity_reads"].get<std::vector<std::string>>(), c.reads);
        EXPECT_EQ(j["validity"].get<bool>(), c.valid);
    }
}

// Fixed examples of the limits that the generated values reach only by chance. Each case sets a
// few operands and checks several variables against them, without looking at the reads.
TEST_F(Validity, RuleEdgeCases) {
    struct Case {
        std::vector<std::pair<const char*, Variant>> values;
        std::vector<std::pair<const char*, bool>> expect;
    };
    const Variant sc = Variant::I2(kSC);
    // The case with 65536 added to the service code has the same low 16 bits as the code itself,
    // so a comparison that first narrowed the value to 16 bits would wrongly match. The text and
    // R8 cases check the opposite: another form of the same number has to match.
    const std::vector<Case> cases = {
        // A code outside 1 to 11 is no calculation; 11 needs no reference data.
        {{{"density_calculation", Variant::I4(12)}}, {{"calc_density", false}, {"units_calc_density", false}}},
        {{{"density_calculation", Variant::I4(0)}}, {{"calc_density", false}}},
        {{{"density_calculation", Variant::I4(11)}, {"volume_measurement", Variant::I4(3)}},
         {{"calc_density", true},
          {"ref_temperature", false},
          {"ref_exp_coeff", false},
          {"units_invtemperature", false}}},
        // The on-value serves flow direction, the off-value does not; delays need a limit function,
        // measured or not.
        {{{"hardware_revision", Variant::I4(1)}, {"assign_relay_1", Variant::I4(7)}},
         {{"on_limit_relay_1", true}, {"off_limit_relay_1", false}, {"pickup_delay_relay_1", false}}},
        {{{"hardware_revision", Variant::I4(3)}, {"assign_relay_1", Variant::I4(11)}},
         {{"on_limit_relay_1", false}, {"pickup_delay_relay_1", true}, {"dropout_delay_relay_1", true}}},
        // Module 8 without an assignment: the mode and pulse data apply, the units do not.
        {{{"hardware_revision", Variant::I4(8)}, {"assign_fout", Variant::I4(0)}, {"operation_mode", Variant::I4(0)}},
         {{"operation_mode", true},
          {"output_signal", false},
          {"pulse_value", true},
          {"units_pulse_value", false},
          {"full_scale_frequency", false},
          {"assign_relay_1", false}}},
        {{{"hardware_revision", Variant::I4(2)}},
         {{"assign_iout_2", false},
          {"assign_fout", false},
          {"assign_relay_1", false},
          {"assign_relay_2", false},
          {"assign_batch_variable", false},
          {"empty_field", true}}},
        {{{"assign_totalizer_1", Variant::I4(16)}}, {{"totalizer_1", true}, {"units_totalizer_1", true}}},
        // The service code compares by value whatever form code_entry holds.
        {{{"code_entry", Variant::Str(std::to_string(kSC))}, {"local_code", sc}, {"test_point_select", Variant::I4(0)}},
         {{"current_cali_1_mA_1", true}, {"test_point", false}}},
        {{{"code_entry", Variant::R8(kSC)}}, {{"test_point_select", true}, {"adv_function_select", true}}},
        {{{"code_entry", Variant::I4(kSC + 65536)}}, {{"test_point_select", false}}},
        {{{"local_code", sc}, {"code_entry", Variant::I4(0)}}, {{"test_point", true}, {"units_testpoint", true}}},
    };
    for (auto& c : cases) {
        auto k = MakeKernel();
        for (auto& [n, v] : c.values) k->SetValue(n, v);
        // The variables of one case are dumped from the same kernel, one after another, so they
        // are all judged on the same operand values.
        for (auto& [name, valid] : c.expect) EXPECT_EQ(Dump(*k, name)["validity"].get<bool>(), valid) << name;
    }
}

}  // namespace
