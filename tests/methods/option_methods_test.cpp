// Option, error-flag, lock and local-code methods: flags computed for generated assignments,
// every listed variable read in order.
#include <random>

#include "tests/methods/method_fixture.h"

namespace methods_test {
namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;

constexpr const char* kSecond = "";  // the second output: assign_fout or assign_iout_2 by module

// hits are the codes of this variable that raise the flag. The list must not be empty, as the
// generator takes a remainder by its size.
struct OptionTest {
    const char* var;
    std::vector<int> hits;
};

// tests stands in the order in which the method reads the variables, and saves tells whether
// SaveValues follows the assignment of the flag.
struct OptionMethod {
    const char* method;
    const char* flag;
    bool saves;
    std::vector<OptionTest> tests;
};

// The codes belong to the variable and are not shared between similar ones: for
// set_option_nobatch, 6 is a hit on assign_relay_1 and 5 on assign_relay_2. Reordering a row's
// entries changes the expected trace.
const std::vector<OptionMethod> kOptions = {
    {"set_option_nobatch", "_option_nobatch", true,
     {{"assign_relay_1", {6}}, {"assign_relay_2", {5}}, {"assign_disp_line_1", {16, 17, 18, 19}},
      {"assign_disp_line_2", {16, 17, 18, 19}}}},
    {"set_option_notestpoint", "_option_notestpoint", true,
     {{"assign_iout_1", {11}}, {kSecond, {11}}, {"assign_disp_line_1", {11}}, {"assign_disp_line_2", {11}}}},
    {"set_option_novol", "_option_novol", true,
     {{"assign_iout_1", {2}}, {kSecond, {2}}, {"assign_relay_1", {9}}, {"assign_relay_2", {9}},
      {"assign_batch_variable", {2}}, {"assign_disp_line_1", {2}}, {"assign_disp_line_2", {2}}}},
    {"set_option_nostdvol", "_option_nostdvol", true,
     {{"assign_iout_1", {3}}, {kSecond, {3}}, {"assign_relay_1", {10}}, {"assign_relay_2", {10}},
      {"assign_batch_variable", {3}}, {"assign_disp_line_1", {3}}, {"assign_disp_line_2", {3}}}},
    {"set_option_nosolid", "_option_nosolid", false,
     {{"assign_iout_1", {4, 5}}, {kSecond, {4, 5}}, {"assign_relay_1", {11, 12}}, {"assign_relay_2", {11, 12}},
      {"assign_batch_variable", {4, 5}}, {"assign_disp_line_1", {4, 5}}, {"assign_disp_line_2", {4, 5}},
      {"assign_totalizer_1", {10, 11, 13, 14}}, {"assign_totalizer_2", {10, 12, 13, 15}}}},
    {"set_option_nodenscon", "_option_nodenscon", true,
     {{"assign_iout_1", {4, 5, 7}}, {kSecond, {4, 5, 7}}, {"assign_relay_1", {11, 12, 14}},
      {"assign_relay_2", {11, 12, 14}}, {"assign_batch_variable", {4, 5}}, {"assign_disp_line_1", {4, 5, 7}},
      {"assign_disp_line_2", {4, 5, 7}}, {"assign_totalizer_1", {10, 11, 13, 14}},
      {"assign_totalizer_2", {10, 12, 13, 15}}}},
    {"set_option_notot1", "_option_notot1", false, {{"assign_disp_line_1", {12, 13}}, {"assign_disp_line_2", {12, 13}}}},
    {"set_option_notot2", "_option_notot2", false, {{"assign_disp_line_1", {14, 15}}, {"assign_disp_line_2", {14, 15}}}},
    {"set_option_iout1_used", "_option_iout1_used", false, {{"assign_relay_1", {3}}, {"assign_relay_2", {3}}}},
    {"set_option_iout2_used", "_option_iout2_used", false, {{"assign_relay_1", {4}}, {"assign_relay_2", {4}}}},
};

// These methods make the four calls in this order both before the first read and after the last
// write.
const Lines kHandling = {"SetAllCodesHandling", "SetStatusMaskHandling", "SetXmtrAllCodesHandling",
                         "SetXmtrStatusMaskHandling"};

class OptionMethods : public MethodTest, public ::testing::WithParamInterface<OptionMethod> {};

// Builds the expected trace next to the generated values, then compares the complete run with it,
// status handling included.
TEST_P(OptionMethods, FlagAndReadsForGeneratedAssignments) {
    const OptionMethod& m = GetParam();
    // A fixed seed makes a failing round repeatable. Plain remainders are used, so the values do
    // not depend on the library's distributions.
    std::mt19937 rng(12345);
    // Modules 1 and 3 have a second output to read; 0, 2 and 8 have none.
    for (int module : {0, 1, 2, 3, 8}) {
        for (int round = 0; round < 25; ++round) {
            k->SetValue("hardware_revision", com::Variant::I4(module));
            // Unread outputs carry a hit, so reading one by mistake would show.
            k->SetValue("assign_fout", com::Variant::I4(m.tests[0].hits[0]));
            // In a round with module 1, assign_iout_2 keeps this hit and assign_fout gets the
            // generated value; with module 3 it is the other way round.
            k->SetValue("assign_iout_2", com::Variant::I4(m.tests[0].hits[0]));
            Lines expected = kHandling;
            int flag = 0;
            for (const OptionTest& t : m.tests) {
                // A hit about a third of the time, else any small code (which may hit too).
                int v = rng() % 3 == 0 ? t.hits[rng() % t.hits.size()] : static_cast<int>(rng() % 21);
                // Worked out from the value itself, since the second branch above draws from 0 to
                // 20 and can land on a hit too.
                bool hit = std::count(t.hits.begin(), t.hits.end(), v) > 0;
                std::string var = t.var;
                if (var.empty()) {
                    // The second output is chosen at run time, so the module is read before it.
                    // For module 3 the trace has hardware_revision and then assign_iout_2.
                    expected.push_back("IntValue hardware_revision");
                    var = module == 1 ? "assign_fout" : module == 3 ? "assign_iout_2" : "";
                    // Without a second output the drawn value is never stored, so it must not
                    // count even if it is a hit.
                    if (var.empty()) hit = false;
                }
                if (!var.empty()) {
                    k->SetValue(var, com::Variant::I4(v));
                    expected.push_back("IntValue " + var);
                }
                // The loop goes on after a hit because the method reads the remaining variables
                // all the same.
                flag |= hit ? 1 : 0;
            }
            // Starts from the opposite value, so a method that leaves the flag alone cannot pass.
            k->SetValue(m.flag, com::Variant::I4(1 - flag));
            expected.push_back(std::string("AssignInt ") + m.flag + " = " + std::to_string(flag));
            if (m.saves) expected.push_back("SaveValues");
            expected.insert(expected.end(), kHandling.begin(), kHandling.end());
            // Put in front at this point, as the handling calls were the first entries of the
            // list.
            expected.insert(expected.begin(), std::string("begin ") + m.method);
            expected.push_back(std::string("end ") + m.method);

            auto r = Run(m.method);
            ASSERT_EQ(r.hr, com::S_OK) << r.error;
            ASSERT_EQ(Trace(r.transcript, true), expected) << "module " << module << ", round " << round;
            // The JSON form checks the stored type as well as the number.
            ASSERT_EQ(host::ToJson(k->Value(m.flag)), (json{{"int16", flag}}));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(All, OptionMethods, ::testing::ValuesIn(kOptions),
                         [](const auto& info) { return std::string(info.param.method); });

// values are set on a new kernel; variables that are not named keep what MakeKernel() gives them.
struct Edge {
    const char* method;
    std::vector<std::pair<const char*, int>> values;
    const char* flag;
    int expected;
};

// The cases the general table might hit only by chance.
TEST_F(MethodTest, OptionEdgeCases) {
    // Most rows use a code that counts elsewhere. A 5 on assign_relay_1 is a hit only for
    // assign_relay_2, and 11 belongs to assign_totalizer_1, so both give 0. In the last two rows
    // assign_fout holds a hit, but module 8 does not read it.
    const Edge edges[] = {
        {"set_option_nobatch", {{"assign_relay_1", 5}}, "_option_nobatch", 0},
        {"set_option_nobatch", {{"assign_relay_2", 6}}, "_option_nobatch", 0},
        {"set_option_nodenscon", {{"assign_totalizer_2", 13}}, "_option_nodenscon", 1},
        {"set_option_nosolid", {{"assign_totalizer_2", 11}}, "_option_nosolid", 0},
        {"set_option_novol", {{"hardware_revision", 1}, {"assign_fout", 2}}, "_option_novol", 1},
        {"set_option_novol", {{"hardware_revision", 8}, {"assign_fout", 2}}, "_option_novol", 0},
    };
    for (const Edge& e : edges) {
        auto fresh = testing_support::MakeKernel();
        // From here k is the new kernel and fresh keeps the fixture's one alive, which analog
        // still refers to.
        k.swap(fresh);
        for (auto& [n, v] : e.values) k->SetValue(n, com::Variant::I4(v));
        // The fixture's analog is bound to the other kernel, so Run() cannot be used here and the
        // host is put together by hand.
        AnalogKernel plain(*k);
        host::env::ScriptedOperator op({});
        host::env::ScriptedResponses device;
        host::env::MethodHost mh(*k, op, device, {}, &plain);
        auto r = mh.Run(e.method);
        ASSERT_EQ(r.hr, com::S_OK) << r.error;
        EXPECT_EQ(host::ToJson(k->Value(e.flag)), (json{{"int16", e.expected}})) << e.method;
        k.swap(fresh);
    }
}

TEST_F(MethodTest, ErrorFlagMethodsSetTheirFlagAndNothingElse) {
    for (auto [method, flag] : {std::pair{"set_option_err_common", "_option_err_common"},
                                {"set_option_err_parameter", "_option_err_parameter"},
                                {"set_option_err_totalizer", "_option_err_totalizer"}}) {
        // These methods read nothing, do not touch status handling and do not save: the assignment
        // is the whole body.
        auto r = Run(method);
        EXPECT_EQ(Trace(r.transcript, true),
                  (Lines{std::string("begin ") + method, std::string("AssignInt ") + flag + " = 1",
                         std::string("end ") + method}));
    }
}

// reset_option_err clears the flag of the reset picked in system_reset; other values change nothing.
TEST_F(MethodTest, ResetOptionErr) {
    // Picks 4, 5 and 6 each have a flag; 7 tests the value just above them.
    const std::pair<int, const char*> cases[] = {
        {0, nullptr}, {1, nullptr}, {4, "_option_err_common"}, {5, "_option_err_parameter"},
        {6, "_option_err_totalizer"}, {7, nullptr}};
    for (auto [v, cleared] : cases) {
        k->SetValue("system_reset", com::Variant::I4(v));
        Lines expected = {"begin reset_option_err"};
        expected.insert(expected.end(), kHandling.begin(), kHandling.end());
        expected.push_back("IGetVal system_reset");
        // For 4 the line reads "AssignInt _option_err_common = 0"; for 0, 1 and 7 the read is
        // followed directly by the closing handling calls.
        if (cleared) expected.push_back(std::string("AssignInt ") + cleared + " = 0");
        expected.insert(expected.end(), kHandling.begin(), kHandling.end());
        expected.push_back("end reset_option_err");
        // IGetVal reads the action variable, so the script has to name it.
        auto r = Run("reset_option_err", {{"action_variable", "system_reset"}});
        EXPECT_EQ(Trace(r.transcript, true), expected) << "system_reset " << v;
    }
}

struct LockCase {
    const char* method;
    const char* variable;
    int value;
    std::optional<int> set;  // what ISetVal writes, if anything
};

TEST_F(MethodTest, LockMethods) {
    // Each method replaces one value: 1 becomes 0 in system_reset, and 16 becomes 1 in either
    // totalizer. The neighbouring values 2 and 15 show that the comparison is exact.
    const LockCase cases[] = {
        {"unlock_prevent_reset", "system_reset", 1, 0},     {"unlock_prevent_reset", "system_reset", 0, {}},
        {"unlock_prevent_reset", "system_reset", 2, {}},    {"unlock_prevent_tot", "assign_totalizer_1", 16, 1},
        {"unlock_prevent_tot", "assign_totalizer_2", 16, 1}, {"unlock_prevent_tot", "assign_totalizer_1", 1, {}},
        {"unlock_prevent_tot", "assign_totalizer_1", 15, {}},
    };
    for (const LockCase& c : cases) {
        k->SetValue(c.variable, com::Variant::I4(c.value));
        auto r = Run(c.method, {{"action_variable", c.variable}});
        Lines expected = {std::string("begin ") + c.method, std::string("IGetVal ") + c.variable};
        if (c.set) expected.push_back(std::string("ISetVal ") + c.variable + " = " + std::to_string(*c.set));
        expected.push_back(std::string("end ") + c.method);
        EXPECT_EQ(Trace(r.transcript, true), expected) << c.method << " " << c.value;
        // When nothing is written, the variable must still hold the value set above.
        EXPECT_EQ(k->Value(c.variable).integer(), c.set.value_or(c.value));
    }
}

TEST_F(MethodTest, IGetValWithoutActionVariableFailsTheRun) {
    auto r = Run("unlock_prevent_tot");
    EXPECT_TRUE(com::Failed(r.hr));
    // The message has to name the call that failed, not just report a failure.
    EXPECT_NE(r.error.find("IGetVal"), std::string::npos) << r.error;
}

// The code is read, assigned and then saved, in that order and without any status handling.
TEST_F(MethodTest, SetLocalCodeCopiesTheEnteredCode) {
    k->SetValue("code_entry", com::Variant::I4(6173));
    auto r = Run("set_local_code");
    EXPECT_EQ(Trace(r.transcript, true), (Lines{"begin set_local_code", "IntValue code_entry",
                                                "AssignInt local_code = 6173", "SaveValues", "end set_local_code"}));
    // Entered as I4, the code has to arrive in local_code as an int16.
    EXPECT_EQ(host::ToJson(k->Value("local_code")), (json{{"int16", 6173}}));
}

}  // namespace
}  // namespace methods_test
