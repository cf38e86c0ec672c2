/*
 * Runs ddhost as a program of its own and judges its menu command by exit status and printed text
 * alone. Ddhost turns one argument string into a run and hands back the Outcome, which the tests
 * then search. Accepted menus must end with status 0 and show the listed lines; refused ones must
 * end with status 2 and an empty stdout.
 */
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/rules/conditions.h"
#include "tests/e2e/process.h"

namespace {

using e2e::Outcome;

// Runs ddhost with the blank-separated arguments; stderr joins stdout only when asked.
Outcome Ddhost(const std::string& args, bool withStderr = false) {
    std::vector<std::string> argv = {DDHOST_PATH};
    std::istringstream words(args);
    // Splitting is on white space alone with no quoting, so an argument that holds a blank cannot
    // be passed this way.
    for (std::string w; words >> w;) argv.push_back(w);
    Outcome o = e2e::Run(argv);
    if (withStderr) o.out += o.err;
    return o;
}

struct TreeCase {
    const char* args;
    std::vector<const char*> lines;  // each must match one whole output line (regex)
};

TEST(MenuCommand, PrintsTheIndentedTreeWithValuesAndMarkers) {
    // Labels may be the English text followed by the name in brackets, or the name alone.
    const TreeCase cases[] = {
        {"menu",
         {R"(Online \[root_menu\])", R"(  Matrix group sel\. \[flow_root_config\])",
          R"(    Process variables \[flow_root_process_variables\])", R"(      (.* \[)?mass_flow\]? = .*)",
          R"(  HART Output \[flow_root_hart\])", R"(    (.* \[)?polling_address\]?)"}},
        {"menu hot_key",
         {R"(  Status \[flow_root_status\] \(read-only\))", R"(    (.* \[)?xmtr_specific_status_8\]? = .* \(read-only\))",
          R"(  (.* \[)?local_code\]? = .*)"}},
        {"menu menu_Diagnosis", {R"(  (.* \[)?__DDC__ResetCCFMethod\]? \(method\))"}},
        // No second output for module 2: the entry stays, without an item, and the report follows.
        {"menu root_menu --set hardware_revision=2", {R"(  \(no item\) \(read-only\))", R"(diagnostics:)",
                                                      R"(  src\\\\veltrix40_4_1\.ddl:6709, 18: .*)"}},
    };
    for (const auto& tc : cases) {
        Outcome r = Ddhost(tc.args);
        ASSERT_EQ(r.status, 0) << tc.args;
        for (const char* line : tc.lines) {
            // ^ and $ may stand for the ends of the whole text only, so the newline alternatives
            // mark the line ends. The dot does not match a newline, which keeps .* within one
            // line, and the leading blanks of a pattern pin its nesting depth.
            std::regex re(std::string("(^|\n)") + line + "(\n|$)");
            EXPECT_TRUE(std::regex_search(r.out, re)) << tc.args << "\nmissing line: " << line << "\n" << r.out;
        }
    }

    const std::string sc = std::to_string(ddc::cond::kServiceCode);
    Outcome r = Ddhost("menu flow_root_config --set hardware_revision=3 --set code_entry=" + sc +
                      " --set mass_flow=2.5 --set units_massflow=75");
    ASSERT_EQ(r.status, 0);
    for (const char* line : {R"(    (.* \[)?mass_flow\]? = 2\.5\S* .*(kg/h|75).*)", R"(  Current output 2 \[flow_root_current_output_2\])",
                             R"(    (.* \[)?assign_iout_2\]?( \(read-only\))?( \(invalid\))?)",
                             R"(  Service&Analysis \[flow_root_service_analyse\])",
                             R"(    (.* \[)?test_point\]? = .*\(read-only\).*)"}) {
        EXPECT_TRUE(std::regex_search(r.out, std::regex(std::string("(^|\n)") + line + "(\n|$)")))
            << "missing line: " << line << "\n" << r.out;
    }
    // At revision 3 the second current output takes the place of the pulse/frequency menu, so that
    // name must not occur anywhere in the text.
    EXPECT_EQ(r.out.find("pulse_frequency"), std::string::npos);
}

TEST(MenuCommand, RejectsWhatIsNoMenu) {
    for (const char* args : {"menu volume_flow", "menu Root_menu", "menu root_menu --set no_such_variable=1",
                             "menu root_menu --set hardware_revision=abc"}) {
        Outcome out = Ddhost(args);
        EXPECT_EQ(out.status, 2) << args;
        EXPECT_EQ(out.out, "") << args;
    }
    // The run above shows stdout empty, so the message can only be found with stderr joined in.
    EXPECT_NE(Ddhost("menu volume_flow", true).out.find("no menu named 'volume_flow'"), std::string::npos);
}

}  // namespace
