// Loop test and D/A trim: every path, with the abort methods running nested.
#include "tests/methods/method_fixture.h"

namespace methods_test {
namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;

// W and the strings below it are complete trace lines as Line() prints them: the op, the text
// shown, an arrow and the scripted answer. A change to a prompt's wording or to Line() has to be
// repeated here.
const std::string W = "Acknowledgement WARN-Loop should be removed from automatic control -> ok";
// Ends at the arrow so that a case can append the picked index: kChoose + "3" is the line for a
// pick of 3.
const std::string kChoose = "SelectFromList Choose analog output level -> ";
const std::string kNote = "Acknowledgement NOTE-Loop may be returned to automatic control -> ok";
// Comes between the status text of a fatal code and ProcessAbort. Like an acknowledgement it uses
// up one scripted answer, so a script for such a path needs one more "ok".
const std::string kLastError = "DelayFor Aborting method due to last error -> ok";
// The nested run of the abort method that is listed until the output has been fixed. It sends no
// command and takes one answer, for kNote.
const Lines kReturnToNormal = {"begin return_to_normal (abort)", kNote, "end return_to_normal"};
// The nested run of the abort method that is listed once command 40 has succeeded. It assigns 0.0,
// sends command 40 again and takes two answers, one for the delay and one for kNote. The send
// shows 0 because no scripted code for command 40 is left by then.
const Lines kLeaveFixed = {"begin leave_fixed_current_mode (abort)", "FAssign actual_current_1 = 0.0",
                           "DelayFor Returning fld dev to original output -> ok", "Send 40 -> 0", kNote,
                           "end leave_fixed_current_mode"};

using testing_support::Cat;

// In script, "answers" are used up in order by whichever prompts come along, and "responses" maps
// a command number to the codes of its successive sends; a send with no code left reports 0. The
// trace leaves out the status handling events.
struct LoopCase {
    const char* name;
    json script;
    Lines trace;
    std::vector<std::string> abortList;  // at the end
};

class LoopTest : public MethodTest, public ::testing::WithParamInterface<LoopCase> {};

// Run() also fails a case when answers are left over, so each script has to match the prompts of
// its path one for one.
TEST_P(LoopTest, EventsInOrder) {
    const LoopCase& c = GetParam();
    auto r = Run("loop_test", c.script);
    ASSERT_EQ(r.hr, com::S_OK) << r.error;
    EXPECT_EQ(Trace(r.transcript), c.trace);
    // Read after the abort has finished, the list still names the method that ran: running an
    // abort method does not take it off the list.
    EXPECT_EQ(r.transcript["abort_methods"], c.abortList);
    // True for the whole table: picking the end goes through ProcessAbort just as a fatal code
    // does, and a user's "abort" answer sets the flag without that call.
    EXPECT_TRUE(r.transcript["aborted"].get<bool>());
    EXPECT_EQ(r.transcript["diagnostics"].size(), 0u);
}

// The abort method is added after the warning has been answered, so an abort at the warning finds
// the list empty.
const Lines kStart = {"begin loop_test", W, "AddAbortMethod return_to_normal"};
// Follows a pick of 4 mA when command 40 succeeds for the first time. The abort methods are
// swapped after the send, since until then there is no fixed current to leave. The acknowledgement
// stands last so that a case can cut it off with end() - 1 and supply its own answer.
const Lines kFixed4 = {"FAssign actual_current_1 = 4.0", "Send 40 -> 0", "RemoveAbortMethod return_to_normal",
                       "AddAbortMethod leave_fixed_current_mode", "VarId actual_current_1",
                       "Acknowledgement Fld dev output is fixed at 4 mA -> ok"};

// Picks are 0 for 4 mA, 1 for 20 mA, 2 for a typed value and 3 for the end, with 7 treated like 3.
// FourMilliampsCode0 uses its answers like this: "ok" for the warning, 0 for the list, "ok" for
// the note at 4 mA, 3 for the list, then two "ok" inside leave_fixed_current_mode. From command
// 40, code 3 leads back to the list and code 16 aborts.
INSTANTIATE_TEST_SUITE_P(
    Paths, LoopTest,
    ::testing::Values(
        LoopCase{"EndAtOnce", {{"answers", {"ok", 3, "ok"}}},
                 Cat({kStart, {kChoose + "3", "ProcessAbort"}, kReturnToNormal, {"end loop_test"}}),
                 {"return_to_normal"}},
        LoopCase{"IndexPastEndEndsLikeEnd", {{"answers", {"ok", 7, "ok"}}},
                 Cat({kStart, {kChoose + "7", "ProcessAbort"}, kReturnToNormal, {"end loop_test"}}),
                 {"return_to_normal"}},
        LoopCase{"FourMilliampsCode0", {{"answers", {"ok", 0, "ok", 3, "ok", "ok"}}},
                 Cat({kStart, {kChoose + "0"}, kFixed4, {kChoose + "3", "ProcessAbort"}, kLeaveFixed,
                      {"end loop_test"}}),
                 {"leave_fixed_current_mode"}},
        LoopCase{"Code3IsShownOnceAndTheChoiceComesBack",
                 {{"answers", {"ok", 0, "ok", 3, "ok"}}, {"responses", {{"40", {3}}}}},
                 Cat({kStart,
                      {kChoose + "0", "FAssign actual_current_1 = 4.0", "Send 40 -> 3", "DisplayResponseStatus 40 3 -> ok",
                       kChoose + "3", "ProcessAbort"},
                      kReturnToNormal, {"end loop_test"}}),
                 {"return_to_normal"}},
        LoopCase{"Code16BeforeAnySuccessAborts",
                 {{"answers", {"ok", 1, "ok", "ok", "ok"}}, {"responses", {{"40", {16}}}}},
                 Cat({kStart,
                      {kChoose + "1", "FAssign actual_current_1 = 20.0", "Send 40 -> 16",
                       "DisplayResponseStatus 40 16 -> ok", kLastError, "ProcessAbort"},
                      kReturnToNormal, {"end loop_test"}}),
                 {"return_to_normal"}},
        LoopCase{"OtherWithTypedValue", {{"answers", {"ok", 2, 12.5, "ok", 3, "ok", "ok"}}},
                 Cat({kStart,
                      {kChoose + "2", "GetDevVarValue actual_current_1 -> {\"double\":12.5}", "Send 40 -> 0",
                       "RemoveAbortMethod return_to_normal", "AddAbortMethod leave_fixed_current_mode",
                       "VarId actual_current_1", "Acknowledgement Fld dev output is fixed at 12.5 mA -> ok",
                       kChoose + "3", "ProcessAbort"},
                      kLeaveFixed, {"end loop_test"}}),
                 {"leave_fixed_current_mode"}},
        // After a success the abort method is not switched again; code 16 shows its text once.
        LoopCase{"Code16AfterSuccessRunsLeaveFixed",
                 {{"answers", {"ok", 0, "ok", 1, "ok", "ok", "ok", "ok"}}, {"responses", {{"40", {0, 16}}}}},
                 Cat({kStart, {kChoose + "0"}, kFixed4,
                      {kChoose + "1", "FAssign actual_current_1 = 20.0", "Send 40 -> 16",
                       "DisplayResponseStatus 40 16 -> ok", kLastError, "ProcessAbort"},
                      kLeaveFixed, {"end loop_test"}}),
                 {"leave_fixed_current_mode"}},
        LoopCase{"SecondSuccessDoesNotSwitchAgain", {{"answers", {"ok", 0, "ok", 1, "ok", 3, "ok", "ok"}}},
                 Cat({kStart, {kChoose + "0"}, kFixed4,
                      {kChoose + "1", "FAssign actual_current_1 = 20.0", "Send 40 -> 0", "VarId actual_current_1",
                       "Acknowledgement Fld dev output is fixed at 20 mA -> ok", kChoose + "3", "ProcessAbort"},
                      kLeaveFixed, {"end loop_test"}}),
                 {"leave_fixed_current_mode"}},
        // The list is read at the moment of the abort: the added method runs, the removed one not.
        LoopCase{"UserAbortAfterFixingRunsLeaveFixed", {{"answers", {"ok", 0, "abort", "ok", "ok"}}},
                 Cat({kStart, {kChoose + "0"},
                      Lines(kFixed4.begin(), kFixed4.end() - 1),
                      {"Acknowledgement Fld dev output is fixed at 4 mA -> abort"}, kLeaveFixed, {"end loop_test"}}),
                 {"leave_fixed_current_mode"}},
        // An aborted body with an empty list returns at once.
        LoopCase{"UserAbortAtWarningWithEmptyList", {{"answers", {"abort"}}},
                 {"begin loop_test", "Acknowledgement WARN-Loop should be removed from automatic control -> abort",
                  "end loop_test"},
                 {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MethodTest, LoopTestSecondPassAsksKernelForEachAbortMethod) {
    auto r = Run("loop_test", {{"answers", {"ok", 3, "ok"}}});
    // The single call is the lookup of return_to_normal, the one entry on the list when the abort
    // happens.
    EXPECT_EQ(analog.getMethodCalls, 1);
}

// As an abort method every check passes: the body runs to its end and never runs the list.
TEST_F(MethodTest, LoopTestInAbortRunsToItsEnd) {
    // The last argument runs the body as an abort method. The "abort" given to the warning is then
    // recorded but does not stop the body.
    auto r = Run("loop_test", {{"answers", {"abort", 3, "ok"}}}, true);
    ASSERT_EQ(r.hr, com::S_OK) << r.error;
    // After the pick of 3, ProcessAbort returns and the body falls through to the send. No FAssign
    // has run on this path and the current's text is empty, which leaves two spaces before mA. The
    // second ProcessAbort returns too, and no nested begin appears although an abort method is
    // listed.
    EXPECT_EQ(Trace(r.transcript),
              (Lines{"begin loop_test (abort)",
                     "Acknowledgement WARN-Loop should be removed from automatic control -> abort",
                     "AddAbortMethod return_to_normal", kChoose + "3", "ProcessAbort", "Send 40 -> 0",
                     "RemoveAbortMethod return_to_normal", "AddAbortMethod leave_fixed_current_mode",
                     "VarId actual_current_1", "Acknowledgement Fld dev output is fixed at  mA -> ok", "ProcessAbort",
                     "end loop_test"}));
}

TEST_F(MethodTest, AbortMethodFailureEndsTheAbortedBody) {
    // The two answers cover the warning and the list. The acknowledgement inside return_to_normal
    // then finds none, so the failure starts in the nested method and has to reach the result of
    // the outer run.
    auto r = Run("loop_test", {{"answers", {"ok", 3}}});
    EXPECT_TRUE(com::Failed(r.hr));
    EXPECT_EQ(r.noAnswerFor, "Acknowledgement");
    // The outer method still logs its end event when the run fails.
    EXPECT_EQ(Trace(r.transcript).back(), "end loop_test");
}

TEST_F(MethodTest, LoopTestStatusHandlingOrder) {
    // Passing kStatusHandling picks the Trace overload that keeps just these ops, which the
    // default overload hides.
    auto r = Run("loop_test", {{"answers", {"ok", 3, "ok"}}});
    EXPECT_EQ(Trace(r.transcript, kStatusHandling),
              (Lines{"SetAllCodesHandling", "SetStatusMaskHandling", "SetXmtrStatusMaskHandling",
                     "SetXmtrAllCodesHandling"}));
    // The trace lines carry no more than the op name here, so action and mask are checked on the
    // raw events. The mask is compared where an event has one; the action has to be 0 on all of
    // them.
    for (const auto& e : r.transcript["events"])
        if (kStatusHandling.count(e["op"])) {
            EXPECT_EQ(e["action"], 0);
            if (e.contains("mask")) {
                EXPECT_EQ(e["mask"], 255);
            }
        }
}

// ---- D/A trim ----

const std::set<std::string> kTrimOps = {"begin", "end", "Send", "GetDevVarValue", "SelectFromList",
                                        "DisplayResponseStatus", "ProcessAbort"};
// As with kChoose, the picked index is appended. A 0 accepts the trim and moves on; a 1 asks for a
// new meter reading and sends the trim again.
const std::string kEq4 = "SelectFromList Fld dev output 4 mA equal to reference meter? -> ";
const std::string kEq20 = "SelectFromList Fld dev output 20 mA equal to reference meter? -> ";
// This is kLeaveFixed as the kTrimOps filter leaves it. The delay and the note are gone from the
// lines but still take their answers, hence the two "ok" at the end of most scripts below.
const Lines kLeaveFixedShort = {"begin leave_fixed_current_mode (abort)", "Send 40 -> 0", "end leave_fixed_current_mode"};

// The answers go to three acknowledgements, the reading 4.1, a 0 for "equal", the acknowledgement
// for 20 mA, the reading 19.9, another 0, and two prompts in the abort method. The abort methods
// are swapped after the first send of command 40 and not after the second. A successful trim ends
// in ProcessAbort as well, which is how leave_fixed_current_mode comes to run.
TEST_F(MethodTest, DacTrimBothTrimsSucceed) {
    auto r = Run("dac_trim", {{"answers", {"ok", "ok", "ok", 4.1, 0, "ok", 19.9, 0, "ok", "ok"}}});
    ASSERT_EQ(r.hr, com::S_OK) << r.error;
    EXPECT_EQ(Trace(r.transcript),
              Cat({{"begin dac_trim", W, "AddAbortMethod return_to_normal",
                    "Acknowledgement Connect reference meter -> ok",
                    "Acknowledgement Setting fld dev output to 4mA -> ok", "FAssign actual_current_1 = 4.0",
                    "Send 40 -> 0", "RemoveAbortMethod return_to_normal", "AddAbortMethod leave_fixed_current_mode",
                    "VarId actual_current_1", "GetDevVarValue actual_current_1 -> {\"double\":4.1}", "Send 45 -> 0",
                    "FAssign actual_current_1 = 4.0", kEq4 + "0",
                    "Acknowledgement Setting fld dev output to 20mA -> ok", "FAssign actual_current_1 = 20.0",
                    "Send 40 -> 0", "GetDevVarValue actual_current_1 -> {\"double\":19.9}", "Send 46 -> 0",
                    "FAssign actual_current_1 = 20.0", kEq20 + "0", "ProcessAbort"},
                   kLeaveFixed,
                   {"end dac_trim"}}));
    // These eight calls cover the whole run, nested abort method included. The two groups of four
    // come in different orders, so neither can stand in for the other.
    EXPECT_EQ(Trace(r.transcript, kStatusHandling),
              (Lines{"SetStatusMaskHandling", "SetAllCodesHandling", "SetXmtrStatusMaskHandling",
                     "SetXmtrAllCodesHandling", "SetAllCodesHandling", "SetXmtrAllCodesHandling",
                     "SetStatusMaskHandling", "SetXmtrStatusMaskHandling"}));
}

// Acknowledgements and delays do not show in these filtered traces, but their answers still have
// to be counted into the script.
struct TrimCase {
    const char* name;
    json script;
    Lines trace;  // begin, end, Send, GetDevVarValue, SelectFromList, DisplayResponseStatus, ProcessAbort
};

class DacTrim : public MethodTest, public ::testing::WithParamInterface<TrimCase> {};

TEST_P(DacTrim, Path) {
    auto r = Run("dac_trim", GetParam().script);
    ASSERT_EQ(r.hr, com::S_OK) << r.error;
    // Assignments, acknowledgements and changes to the abort list are not compared here;
    // DacTrimBothTrimsSucceed checks them in full for the path without repeats.
    EXPECT_EQ(Trace(r.transcript, kTrimOps), GetParam().trace);
}

// The send is the one that fixes the output at 4 mA; the three acknowledgements before it are
// filtered out.
const Lines kTrimStart = {"begin dac_trim", "Send 40 -> 0"};
// The 20 mA half when it succeeds at once. Its first line is the send that fixes the output. Cases
// that repeat the gain trim list that send themselves and join from begin() + 1, because a repeat
// starts at the meter reading and does not fix the output again.
const Lines kGainOk = {"Send 40 -> 0", "GetDevVarValue actual_current_1 -> {\"double\":19.9}", "Send 46 -> 0",
                       kEq20 + "0", "ProcessAbort"};
// A function in spite of its prefix. It dumps the reading through json so that the number is
// written just as Line() writes the answer: 4.3 gives {"double":4.3}.
const std::string kMeter(double v) { return "GetDevVarValue actual_current_1 -> " + json{{"double", v}}.dump(); }

// A trim repeats in two ways. After a success, the answer 1 to the question repeats it. After code
// 4 on command 45 or code 3 on command 46, the status text is shown and the next reading is asked
// for without the question. Code 9 on command 45 aborts instead. In FatalCodeOnSecondFix the codes
// {0, 2} let the first fix pass and fail the one at 20 mA, so the current is already fixed and
// leave_fixed_current_mode runs.
INSTANTIATE_TEST_SUITE_P(
    Paths, DacTrim,
    ::testing::Values(
        TrimCase{"NoRepeatsTheZeroTrim", {{"answers", {"ok", "ok", "ok", 4.3, 1, 4.1, 0, "ok", 19.9, 0, "ok", "ok"}}},
                 Cat({kTrimStart, {kMeter(4.3), "Send 45 -> 0", kEq4 + "1", kMeter(4.1), "Send 45 -> 0", kEq4 + "0"},
                      kGainOk, kLeaveFixedShort, {"end dac_trim"}})},
        TrimCase{"Code4OnZeroAsksAgainWithoutQuestion",
                 {{"answers", {"ok", "ok", "ok", 4.3, "ok", 4.1, 0, "ok", 19.9, 0, "ok", "ok"}},
                  {"responses", {{"45", {4}}}}},
                 Cat({kTrimStart,
                      {kMeter(4.3), "Send 45 -> 4", "DisplayResponseStatus 45 4 -> ok", kMeter(4.1), "Send 45 -> 0",
                       kEq4 + "0"},
                      kGainOk, kLeaveFixedShort, {"end dac_trim"}})},
        TrimCase{"Code3OnGainAsksAgain",
                 {{"answers", {"ok", "ok", "ok", 4.1, 0, "ok", 20.5, "ok", 19.9, 0, "ok", "ok"}},
                  {"responses", {{"46", {3}}}}},
                 Cat({kTrimStart, {kMeter(4.1), "Send 45 -> 0", kEq4 + "0", "Send 40 -> 0", kMeter(20.5),
                                   "Send 46 -> 3", "DisplayResponseStatus 46 3 -> ok"},
                      Lines(kGainOk.begin() + 1, kGainOk.end()), kLeaveFixedShort, {"end dac_trim"}})},
        TrimCase{"NoOnGainRepeatsIt", {{"answers", {"ok", "ok", "ok", 4.1, 0, "ok", 20.5, 1, 19.9, 0, "ok", "ok"}}},
                 Cat({kTrimStart, {kMeter(4.1), "Send 45 -> 0", kEq4 + "0", "Send 40 -> 0", kMeter(20.5),
                                   "Send 46 -> 0", kEq20 + "1"},
                      Lines(kGainOk.begin() + 1, kGainOk.end()), kLeaveFixedShort, {"end dac_trim"}})},
        // Every non-zero code of command 40 is fatal, before the output is fixed.
        TrimCase{"Code3OnFirstFixIsFatal",
                 {{"answers", {"ok", "ok", "ok", "ok", "ok", "ok"}}, {"responses", {{"40", {3}}}}},
                 {"begin dac_trim", "Send 40 -> 3", "DisplayResponseStatus 40 3 -> ok", "ProcessAbort",
                  "begin return_to_normal (abort)", "end return_to_normal", "end dac_trim"}},
        TrimCase{"FatalCodeOnZeroTrimRunsLeaveFixed",
                 {{"answers", {"ok", "ok", "ok", 4.3, "ok", "ok", "ok", "ok"}}, {"responses", {{"45", {9}}}}},
                 Cat({kTrimStart, {kMeter(4.3), "Send 45 -> 9", "DisplayResponseStatus 45 9 -> ok", "ProcessAbort"},
                      kLeaveFixedShort, {"end dac_trim"}})},
        TrimCase{"FatalCodeOnSecondFix",
                 {{"answers", {"ok", "ok", "ok", 4.1, 0, "ok", "ok", "ok", "ok", "ok"}}, {"responses", {{"40", {0, 2}}}}},
                 Cat({kTrimStart, {kMeter(4.1), "Send 45 -> 0", kEq4 + "0", "Send 40 -> 2",
                                   "DisplayResponseStatus 40 2 -> ok", "ProcessAbort"},
                      kLeaveFixedShort, {"end dac_trim"}})}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- dynamic_variables[1].ANALOG_VALUE ----

const std::string kCmn = "00\\\\03\\\\0702\\\\CMN7_2.DDL:";

// The name is the one the assignment is expected to report for this mode, "!Nothing!" when the
// reference does not lead to a variable.
struct AnalogCase {
    Analog mode;
    const char* name;
    Lines diagnostics;
};

class AnalogValue : public MethodTest, public ::testing::WithParamInterface<AnalogCase> {};

TEST_P(AnalogValue, LeaveFixedCurrentMode) {
    analog.mode = GetParam().mode;
    auto r = Run("leave_fixed_current_mode", {{"answers", {"ok", "ok"}}});
    // A reference that cannot be resolved does not fail the run; it shows in the assigned name
    // and, for some modes, in the diagnostics.
    ASSERT_EQ(r.hr, com::S_OK) << r.error;
    // Index 0 is the begin line, so index 1 is the assignment, the first thing the method does
    // apart from status handling.
    EXPECT_EQ(Trace(r.transcript)[1], "FAssign " + std::string(GetParam().name) + " = 0.0");
    EXPECT_EQ(r.transcript["diagnostics"], GetParam().diagnostics);
}

// A missing array or element passes without a diagnostic. A wrong element is reported at column
// 63, and a missing or wrong member at column 69 of the same line.
INSTANTIATE_TEST_SUITE_P(
    Resolution, AnalogValue,
    ::testing::Values(AnalogCase{Analog::Current1, "actual_current_1", {}},
                      AnalogCase{Analog::NoArray, "!Nothing!", {}}, AnalogCase{Analog::NoElement, "!Nothing!", {}},
                      AnalogCase{Analog::ElementNotCollection, "!Nothing!",
                                 {kCmn + " 435, 63: reference must evaluate to collections"}},
                      AnalogCase{Analog::NoMember, "!Nothing!", {kCmn + " 435, 69: reference evaluates to Nothing"}},
                      AnalogCase{Analog::MemberNotVariable, "!Nothing!",
                                 {kCmn + " 435, 69: reference must evaluate to Variable"}}));

// Each statement resolves anew and reports its own position.
TEST_F(MethodTest, LoopTestReportsEachReferenceSite) {
    // Picks 0, 1 and 2 in turn, with 5 as the typed value, so that each branch that touches the
    // current runs once before the end is picked.
    json script = {{"answers", {"ok", 0, "ok", 1, "ok", 2, 5, "ok", 3, "ok", "ok"}}};
    analog.mode = Analog::NoMember;
    auto r = Run("loop_test", script);
    const std::string e = ": reference evaluates to Nothing";
    // Three branches give three sites of their own (64, 68 and 73), each followed by the shared
    // acknowledgement at 107; the last entry comes from leave_fixed_current_mode. Line and column
    // are each padded to three characters, hence "  64, 85" but "  73,109".
    EXPECT_EQ(r.transcript["diagnostics"],
              (Lines{kCmn + "  64, 85" + e, kCmn + " 107, 90" + e, kCmn + "  68, 85" + e, kCmn + " 107, 90" + e,
                     kCmn + "  73,109" + e, kCmn + " 107, 90" + e, kCmn + " 435, 69" + e}));
}

TEST_F(MethodTest, DacTrimReportsEachReferenceSite) {
    analog.mode = Analog::ElementNotCollection;
    auto r = Run("dac_trim", {{"answers", {"ok", "ok", "ok", 4.1, 0, "ok", 19.9, 0, "ok", "ok"}}});
    const std::string e = ": reference must evaluate to collections";
    // One entry for each use of the variable in the trace of DacTrimBothTrimsSucceed, in the same
    // order: seven in dac_trim and the last in leave_fixed_current_mode.
    EXPECT_EQ(r.transcript["diagnostics"],
              (Lines{kCmn + " 152, 63" + e, kCmn + " 165, 69" + e, kCmn + " 169, 95" + e, kCmn + " 171, 71" + e,
                     kCmn + " 191, 63" + e, kCmn + " 203, 95" + e, kCmn + " 205, 71" + e, kCmn + " 435, 63" + e}));
}

}  // namespace
}  // namespace methods_test
