// Fixed-current, warning, send, configuration-change and header methods; method attributes.
#include "tests/methods/method_fixture.h"

namespace methods_test {
namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;
using host::env::EventsOf;

// Each method must send exactly its one command and pass a nonzero code by: with 5 scripted, the
// trace goes from SendCommand straight to end, with no dialog and no repeat.
TEST_F(MethodTest, SendMethodsSendTheirCommand) {
    const std::pair<const char*, int> cases[] = {
        {"send_polling_address_to_device", 6}, {"send_tag_to_device", 18},  {"send_descriptor_to_device", 18},
        {"send_message_to_device", 17},        {"send_date_to_device", 18}, {"send_burst_command_number_to_device", 108},
        {"send_burst_mode_select_to_device", 109}};
    for (auto [method, command] : cases) {
        auto r = Run(method, {{"responses", {{std::to_string(command), {5}}}}});
        EXPECT_EQ(Trace(r.transcript, true),
                  (Lines{std::string("begin ") + method, "SendCommand " + std::to_string(command) + " -> 5",
                         std::string("end ") + method}));
    }
}

// Run as an abort method, leave_fixed_current_mode repeats command 40 until the device answers 0.
TEST_F(MethodTest, LeaveFixedCurrentModeRepeatsUntilCode0) {
    // Six answers cover three rounds. Each round takes one for DelayFor and one for the dialog
    // after the send: DisplayResponseStatus after 5 and 16, Acknowledgement after 0. Only two
    // codes are scripted; the third send gets 0 because the list has run out, and that ends the
    // loop.
    auto r = Run("leave_fixed_current_mode", {{"answers", {"ok", "ok", "ok", "ok", "ok", "ok"}},
                                              {"responses", {{"40", {5, 16}}}}},
                 true);
    const std::string delay = "DelayFor Returning fld dev to original output -> ok";
    // The order matters here: the current is zeroed and the status handling set once, before the
    // loop, while the delay comes before every send, including the first.
    EXPECT_EQ(Trace(r.transcript, true),
              (Lines{"begin leave_fixed_current_mode (abort)", "FAssign actual_current_1 = 0.0", "SetAllCodesHandling",
                     "SetXmtrAllCodesHandling", "SetStatusMaskHandling", "SetXmtrStatusMaskHandling", delay,
                     "Send 40 -> 5", "DisplayResponseStatus 40 5 -> ok", delay, "Send 40 -> 16",
                     "DisplayResponseStatus 40 16 -> ok", delay, "Send 40 -> 0",
                     "Acknowledgement NOTE-Loop may be returned to automatic control -> ok",
                     "end leave_fixed_current_mode"}));
    // The trace text leaves out the length of the delay, so it is checked on the event itself.
    EXPECT_EQ(EventsOf(r.transcript, "DelayFor").at(0)["seconds"], 3);
}

// A host stops a device that never gives in: the scripted run ends after its command limit.
TEST_F(MethodTest, LeaveFixedCurrentModeIsBoundedWhenScripted) {
    json answers = json::array();
    // Each round uses two answers, one for DelayFor and one for DisplayResponseStatus. Ten full
    // rounds take 20, and the 21st lets the eleventh round pass its delay and reach the send that
    // the limit refuses. With fewer answers the script could run dry before the limit is hit.
    for (int i = 0; i < 2 * 10 + 1; ++i) answers.push_back("ok");
    host::env::RunOptions opt;
    opt.maxCommands = 10;
    // Fifty codes of 5 outlast the limit of 10, so the loop cannot end early on the 0 that follows
    // an exhausted list.
    auto r = Run("leave_fixed_current_mode", {{"answers", answers}, {"responses", {{"40", std::vector<int>(50, 5)}}}},
                 true, opt);
    EXPECT_TRUE(com::Failed(r.hr));
    EXPECT_NE(r.error.find("run stopped after 10 commands"), std::string::npos) << r.error;
    EXPECT_EQ(EventsOf(r.transcript, "Send").size(), 10u);
}

// Run by the user, an abort in its dialog ends it through the abort protocol (its list is empty).
TEST_F(MethodTest, LeaveFixedCurrentModeAbortedByUser) {
    // Without the abort flag the method honours the answer. The trace filter includes Send, so its
    // absence proves that command 40 does not go out once the delay is aborted.
    auto r = Run("leave_fixed_current_mode", {{"answers", {"abort"}}});
    EXPECT_EQ(Trace(r.transcript, {"begin", "end", "DelayFor", "Send"}),
              (Lines{"begin leave_fixed_current_mode", "DelayFor Returning fld dev to original output -> abort",
                     "end leave_fixed_current_mode"}));
}

TEST_F(MethodTest, ResetConfigChangedFlag) {
    // With nothing scripted the device answers 0, and the method ends without a dialog.
    auto ok = Run("__DDC__ResetCCFMethod");
    EXPECT_EQ(Trace(ok.transcript), (Lines{"begin __DDC__ResetCCFMethod", "Send 38 -> 0", "end __DDC__ResetCCFMethod"}));
    EXPECT_EQ(Trace(ok.transcript, kStatusHandling),
              (Lines{"SetAllCodesHandling", "SetXmtrAllCodesHandling", "SetStatusMaskHandling",
                     "SetXmtrStatusMaskHandling"}));
    // A nonzero code is shown to the operator once and the method then ends. Unlike
    // leave_fixed_current_mode, it does not send the command again, so one answer is enough.
    auto failed = Run("__DDC__ResetCCFMethod", {{"answers", {"ok"}}, {"responses", {{"38", {6}}}}});
    EXPECT_EQ(Trace(failed.transcript), (Lines{"begin __DDC__ResetCCFMethod", "Send 38 -> 6",
                                               "DisplayResponseStatus 38 6 -> ok", "end __DDC__ResetCCFMethod"}));
}

TEST_F(MethodTest, HeaderStatusUpdate) {
    struct Case {
        int deviceStatus, commStatus, header;
        // Whether the trace must show the communication status being read; it is skipped when the
        // device status alone already decides the header.
        bool readsComm;
    };
    // Bit 0x40 does not count: 0x40 gives 0 and still reads the communication status, while 0x41
    // and 0x80 give 1 without reading it. With device status 0, a communication status of 5 gives
    // 1 and 0 gives 0.
    for (Case c : {Case{0x40, 0, 0, true}, Case{0x41, 0, 1, false}, Case{0, 5, 1, true}, Case{0x80, 5, 1, false},
                   Case{0, 0, 0, true}}) {
        // The kernel is shared by all cases, so both inputs are set every time and nothing carries
        // over from the case before.
        k->SetValue("device_status", com::Variant::I4(c.deviceStatus));
        k->SetValue("__DDC__LASTCOMMUNICATIONSTATUS", com::Variant::I4(c.commStatus));
        auto r = Run("header_status_update");
        Lines expected = {"begin header_status_update", "IVarValue device_status", "IAssign header_state = 0"};
        if (c.readsComm) expected.push_back("IVarValue __DDC__LASTCOMMUNICATIONSTATUS");
        if (c.header) expected.push_back("IAssign header_state = 1");
        expected.insert(expected.end(), {"VAssign header_status = header_state", "SaveValues", "end header_status_update"});
        EXPECT_EQ(Trace(r.transcript, true), expected) << "device_status " << c.deviceStatus;
        // The trace shows only the assignments; this checks that the value also reached the
        // kernel.
        EXPECT_EQ(k->Value("header_status").integer(), c.header);
    }
}

TEST_F(MethodTest, RereadResetBatchCycles) {
    // The index must be assigned before command 144 is sent, and the trace comparison pins that
    // order.
    auto r = Run("method_reread_reset_batch_cycles");
    EXPECT_EQ(Trace(r.transcript, true),
              (Lines{"begin method_reread_reset_batch_cycles", "IAssign variable_array_index = 122", "SendCommand 144 -> 0",
                     "end method_reread_reset_batch_cycles"}));
}

// Locals go over by reference, in key order, with their capacities.
TEST_F(MethodTest, ArgumentListsCarryTheLocals) {
    host::env::RunOptions all;
    all.allEvents = true;
    auto warn = Run("warning_message", {{"answers", {"ok"}}}, false, all);
    auto locals = EventsOf(warn.transcript, "SetMethodLocals").at(0)["locals"];
    EXPECT_EQ(locals[0]["key"], "disp_string1");
    // The buffer holds one more than the length local that goes with it: capacity 126 against
    // slen1 = 125.
    EXPECT_EQ(locals[0]["value"]["capacity"], 126);
    EXPECT_EQ(locals[1], (ojson{{"key", "slen1"}, {"value", 125}}));

    auto loop = Run("loop_test", {{"answers", {"ok", 0, "ok", 3, "ok", "ok"}}}, false, all);
    // The lists stay in a named variable because at() and [] may give references into them, and a
    // range-for need not keep a temporary inside its range expression alive.
    auto lists = EventsOf(loop.transcript, "SetMethodLocals");
    Lines keys;
    for (const auto& l : lists.at(2)["locals"]) keys.push_back(l["key"]);
    // The order is part of the expectation and is not alphabetical: status comes before choice.
    EXPECT_EQ(keys, (Lines{"status", "choice", "var_id", "use_abort_method", "disp_string1", "disp_string2", "slen1",
                           "slen2"}));
    // The third dialog ("fixed at") sees the locals as they stand then.
    ojson byKey;
    // Indexing by key frees the value checks below from the positions, which were checked just
    // above.
    for (const auto& l : lists.at(2)["locals"]) byKey[l["key"].get<std::string>()] = l["value"];
    EXPECT_EQ(byKey["use_abort_method"], 1);
    // The local array must already hold the identifier that the VarId call returned, not its
    // initial content.
    EXPECT_EQ(byKey["var_id"][0], EventsOf(loop.transcript, "VarId").at(0)["id"]);
    EXPECT_EQ(byKey["slen2"], 60);
    EXPECT_EQ(byKey["status"]["capacity"], 3);

    // Aborting at the first dialog is enough, since only the first argument list is examined.
    auto trim = Run("dac_trim", {{"answers", {"abort"}}}, false, all);
    keys.clear();
    auto trimLists = EventsOf(trim.transcript, "SetMethodLocals");
    for (const auto& l : trimLists.at(0)["locals"]) keys.push_back(l["key"]);
    EXPECT_EQ(keys, (Lines{"retry", "status", "var_ids", "disp_string1", "disp_string2", "slen1", "slen2"}));

    auto leave = Run("leave_fixed_current_mode", {{"answers", {"abort"}}}, false, all);
    keys.clear();
    auto leaveLists = EventsOf(leave.transcript, "SetMethodLocals");
    for (const auto& l : leaveLists.at(0)["locals"]) keys.push_back(l["key"]);
    EXPECT_EQ(keys, (Lines{"status", "var_id", "disp_string1", "slen1"}));
}

// The abort check follows exactly the dialogs, commands, ProcessAbort and VarId.
TEST_F(MethodTest, AbortCheckFollowsOnlyTheListedOperations) {
    host::env::RunOptions all;
    all.allEvents = true;
    auto r = Run("loop_test", {{"answers", {"ok", 0, "ok", 3, "ok", "ok"}}}, false, all);
    const std::set<std::string> checked = {"Acknowledgement", "SelectFromList", "GetDevVarValue", "DelayFor",
                                           "DisplayResponseStatus", "Send", "SendCommand", "ProcessAbort", "VarId"};
    const auto& ev = r.transcript["events"];
    // Every event is judged by its successor, so the last one is left out. Writing i + 1 < size
    // also keeps an empty list from wrapping the unsigned size.
    for (std::size_t i = 0; i + 1 < ev.size(); ++i) {
        const std::string op = ev[i]["op"];
        const bool nextIsCheck = ev[i + 1]["op"] == "AbortStatus";
        // These events are not judged either way; for the rest, both a missing check and a
        // superfluous one fail.
        if (op == "begin" || op == "end" || op == "AbortStatus" || op == "AbortMethods") continue;
        EXPECT_EQ(nextIsCheck, checked.count(op) > 0) << "event " << i << ": " << op;
    }
}

TEST_F(MethodTest, LanguageOfPrompts) {
    auto r = Run("return_to_normal", {{"answers", {"ok"}}, {"language", "de"}});
    EXPECT_EQ(EventsOf(r.transcript, "Acknowledgement").at(0)["prompt"], "HINWEIS- Autom. Steuerg ev. wieder einschalten");
}

// ---- attributes ----

struct AttrCase {
    const char* method;
    const char* label;  // whole text
    // Only the presence of a help text is compared, not its wording.
    bool help;
    int cls;  // -1: class set untouched
};

TEST_F(MethodTest, Attributes) {
    const AttrCase cases[] = {
        {"loop_test", "Loop test|fr|Test boucle|de|Meßkreistest|kt|ru-putesuto", true, -1},
        {"dac_trim", "D/A trim|fr|Ajustage CNA|de|D/A Abgleich|kt|.b.D/A .e.torimu", true, -1},
        {"leave_fixed_current_mode",
         "Leaving fixed crnt mode|fr|Stie mde courant cst|de|Ende Fest-Stromausgang|kt|kotei dennryuumo-dowo owarimasu",
         true, -1},
        {"return_to_normal",
         "Aborting return to normal|fr|Abandon retour norm|de|Abbruch Rückk. zu normal|kt|no-marumo-doni modosimasu",
         false, -1},
        {"warning_message", "Set loop to manual|fr|Mettre bcle en man|de|Kreis a.Hand nehm.|kt|ru-puwo manyuarunisimasu",
         false, -1},
        {"method_reread_reset_batch_cycles", "", false, 1},
        {"set_local_code", "set local code", false, 8},
        {"send_polling_address_to_device", "x", false, 1},
        {"send_burst_mode_select_to_device", "x", false, 1},
        {"unlock_prevent_reset", "unlock prevent reset", false, 4},
        {"unlock_prevent_tot", "unlock prevent tot", false, 4},
        {"set_option_nobatch", "set_option_nobatch", false, 4},
        {"reset_option_err", "reset_option_err", false, 4},
        {"__DDC__ResetCCFMethod", "|en|Clear Configuration Changed Flag|de|Löschen des Konfigurationsmerkers", true, 9},
        {"header_status_update", "Updates header Status", false, 0},
    };
    for (const AttrCase& c : cases) {
        json d = testing_support::Dump(*k, c.method);
        EXPECT_EQ(d["attrs"]["label"], c.label) << c.method;
        EXPECT_EQ(d["attrs"].contains("help"), c.help) << c.method;
        if (c.cls < 0)
            EXPECT_FALSE(d["attrs"].contains("classes")) << c.method;
        else
            EXPECT_EQ(d["attrs"]["classes"], json::array({c.cls})) << c.method;
        EXPECT_EQ(d["validity"], true) << c.method;
    }
    EXPECT_EQ(testing_support::Dump(*k, "leave_fixed_current_mode")["attrs"]["help"].get<std::string>().find("|kt|"),
              std::string::npos);
}

// Class flags set by the host survive for the first five methods and are cleared for the others;
// validity is always the host's.
TEST_F(MethodTest, ClassSetAndValidityOnHostObjects) {
    for (auto [method, expected] : {std::pair{"loop_test", std::vector<int>{2, 3}},
                                    std::pair{"set_option_nobatch", std::vector<int>{4}}}) {
        auto item = ht::New<ht::MethodItem>();
        item->ClassSet()->Set(2, com::VTrue);
        item->ClassSet()->Set(3, com::VTrue);
        item->SetValidity(com::VFalse);
        ht::MethodItem* obj = item.get();
        ASSERT_EQ(k->model()->ComputeMethodAttrs(k->kernel(), k->componentModel(), method, &obj), com::S_OK);
        std::vector<int> set;
        for (int i = 0; i < 11; ++i)
            if (item->ClassSet()->Get(i)) set.push_back(i);
        EXPECT_EQ(set, expected) << method;
        com::VBool valid = com::VTrue;
        ASSERT_EQ(k->model()->ComputeMethodValidity(k->kernel(), k->componentModel(), method, &obj, &valid), com::S_OK);
        EXPECT_EQ(valid, com::VFalse) << method;
    }
}

}  // namespace
}  // namespace methods_test
