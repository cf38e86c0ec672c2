// The reference method environments: the terminal dialogs, language choice, scripts, ddhost run.
#include <array>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <utility>
#include <vector>

#include "host/env/dictionary.h"
#include "host/env/method_host.h"
#include "host/env/script.h"
#include "tests/support/fixture.h"

namespace {

using nlohmann::json;

// Each case runs DictionaryText on one text and language. The table covers tagged texts, a numeric
// tag after the head, texts with no head, plain and empty texts, and what the Otherwise argument
// decides once no version fits.
TEST(DictionaryText, PicksTheVersion) {
    using host::env::Otherwise;
    // The head before the first bar carries no tag and serves as English; after it, tags and texts
    // alternate. Asking for "de" walks past the pair fr, Sortie and returns Ausgang. In the cases
    // below "049" acts as a German tag too, but a later "de" wins over it, so
    // "Start|049Anfang|de|Beginn" gives Beginn.
    const std::string four = "Output|fr|Sortie|de|Ausgang|kt|syuturyoku";
    const struct {
        std::string text, language, expected;
        Otherwise otherwise = Otherwise::WholeText;
    } cases[] = {
        {four, "en", "Output"},
        {four, "fr", "Sortie"},
        {four, "de", "Ausgang"},
        {four, "kt", "syuturyoku"},
        {"Batching|049Dosieren", "de", "Dosieren"},
        {"Batching|049Dosieren", "fr", "Batching"},
        {"Start|049Anfang|de|Beginn", "de", "Beginn"},
        {"|en|Clear Flag|de|Löschen", "en", "Clear Flag"},
        {"|en|Clear Flag|de|Löschen", "kt", "Clear Flag"},
        {"4mA;20mA;Other;End|fr|4mA;20mA;Autre;Fin", "fr", "4mA;20mA;Autre;Fin"},
        {"x", "de", "x"},
        {"", "en", ""},
        // Neither the language, nor English, nor an untagged head: the named choice decides.
        {"|fr|Sortie|de|Ausgang", "kt", "|fr|Sortie|de|Ausgang"},
        {"|fr|Sortie|de|Ausgang", "kt", "", Otherwise::Nothing},
        {"|fr|Sortie", "en", "", Otherwise::Nothing},
        {"Output|fr|Sortie", "kt", "Output", Otherwise::Nothing},
        {"a|b||c", "en", "a|b||c", Otherwise::Nothing},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::env::DictionaryText(c.text, c.language, c.otherwise), c.expected) << c.text << " " << c.language;
}

// Each bad script breaks one rule: the top level must be an object, answers must be a list of
// plain values, response keys must be numbers, each response code must fit a byte, codes must come
// in a list, the language must be a known one, and unknown keys are refused.
TEST(Script, RejectsMalformedInput) {
    const json bad[] = {
        json::array(),
        {{"answers", "ok"}},
        {{"answers", {json::object()}}},
        {{"responses", {{"forty", {0}}}}},
        {{"responses", {{"40", {256}}}}},
        {{"responses", {{"40", 3}}}},
        {{"language", "it"}},
        {{"answer", {"ok"}}},
    };
    for (const auto& b : bad) EXPECT_THROW(host::env::ParseScript(b), std::invalid_argument) << b.dump();
    // The good script mixes texts, an integer and a decimal among the answers, since one list
    // serves every kind of dialog.
    auto s = host::env::ParseScript({{"answers", {"ok", 3, 4.2, "abort"}}, {"responses", {{"40", {3, 0}}}},
                                     {"language", "de"}});
    EXPECT_EQ(s.answers.size(), 4u);
    // The JSON key "40" is text, but the parsed map is keyed by the integer 40. The codes keep
    // their order, so 3 is the first one given out.
    EXPECT_EQ(s.responses.at(40).front(), 3);
    EXPECT_EQ(s.language, "de");
}

// Interactive: numbered options, "%0" substituted, value entry, and a cancel.
TEST(TerminalEnvironment, LoopTestOnTheTerminal) {
    auto k = testing_support::MakeKernel();
    // One line is consumed by each dialog, in the order the method asks. An empty line
    // acknowledges a message, and a number picks a list entry counted from 1, so 4 is End. An
    // extra or missing dialog in the method would shift all later answers.
    std::istringstream in("\n1\n\n4\n\n");  // OK, 4mA, OK, End, OK (the note of leave_fixed_current_mode)
    std::ostringstream out;
    host::env::TerminalOperator op(in, out, false);
    host::env::ScriptedResponses device;
    host::env::MethodHost mh(*k, op, device);
    auto r = mh.Run("loop_test");
    // This is an ASSERT because the text and transcript checks below mean nothing after a failed
    // run; r.error then says why.
    ASSERT_EQ(r.hr, com::S_OK) << r.error;
    const std::string shown = out.str();
    EXPECT_NE(shown.find("  1) 4mA\n  2) 20mA\n  3) Other\n  4) End\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("NOTE-Loop may be returned to automatic control"), std::string::npos);
    // Having picked 4mA, the run finishes with leave_fixed_current_mode on its abort list. The
    // ddhost run further down, which picks End at once, finishes with return_to_normal instead.
    EXPECT_EQ(r.transcript["abort_methods"], json::array({"leave_fixed_current_mode"}));
}

TEST(TerminalEnvironment, PercentZeroShowsTheValue) {
    auto k = testing_support::MakeKernel();
    // The value is stored as a 4-byte float with no fraction, and the prompt is expected to show
    // it as "4", without a decimal point or zeros.
    k->SetValue("actual_current_1", com::Variant::R4(4.0f));
    // The first line answers the list and the second the value entry.
    std::istringstream in("3\n7.5\n");
    std::ostringstream out;
    host::env::TerminalOperator op(in, out, false);
    host::env::ScriptedResponses device;
    // Only mh is given the operator, so it has to exist before an environment is asked for: that
    // is how dialogs raised on env reach out. Declared before env, it is also destroyed after it.
    host::env::MethodHost mh(*k, op, device);
    // Straight to the environment, so the identifier and the value are under the test's control.
    com::ComPtr<hc::IMethodEnvironment> env;
    ASSERT_EQ(k->componentModel()->MethodEnvironment(1, "dac_trim", env.put()), com::S_OK);
    int16_t id = 0;
    ASSERT_EQ(env->VarId("actual_current_1", &id), com::S_OK);
    // "%0" is an index into this array, not a variable's number, so ids[0] has to hold the
    // identifier that VarId returned.
    int32_t ids[1] = {id};
    int32_t choice = 0;
    ASSERT_EQ(env->SelectFromList("Fld dev output %0 mA equal?", ids, "Yes;No;Maybe", &choice), com::S_OK);
    // The user types numbers from 1, while the method receives an index from 0: typing 3 yields 2,
    // "Maybe".
    EXPECT_EQ(choice, 2);
    int32_t ignored = 0;
    ASSERT_EQ(env->GetDevVarValue("Output", {}, "actual_current_1", &ignored), com::S_OK);
    // The entry goes into the variable itself, and the stored value is still a float, not a double
    // or the text that was typed.
    EXPECT_EQ(host::ToJson(k->Value("actual_current_1")), (json{{"float", 7.5}}));
    EXPECT_NE(out.str().find("Fld dev output 4 mA equal?"), std::string::npos) << out.str();
}

// A cancel aborts the run; a cancel while the abort methods run ends the run, so
// leave_fixed_current_mode against a device that never answers 0 cannot hold the user.
TEST(TerminalEnvironment, CancelInAbortMethodEndsTheRun) {
    auto k = testing_support::MakeKernel();
    std::istringstream in("\n1\nc\n\nc\n");  // OK, 4mA, cancel, (leave_fixed: code 5 shown) OK, cancel
    std::ostringstream out;
    host::env::TerminalOperator op(in, out, false);
    // The codes for command 40 are handed out in order: 0 lets the loop be fixed at 4 mA, and each
    // following 5 makes the abort method report a failure and try again.
    host::env::ScriptedResponses device({{40, {0, 5, 5, 5}}});
    host::env::MethodHost mh(*k, op, device);
    auto r = mh.Run("loop_test");
    EXPECT_TRUE(r.endedByUser);
    EXPECT_EQ(r.hr, com::E_ABORT);
    // One send comes from loop_test before the first cancel and two from leave_fixed_current_mode:
    // the first gets code 5, the user presses OK, the method tries again, and the second cancel
    // stops it. A fourth send would mean that the cancel had not ended the loop.
    EXPECT_EQ(host::env::EventsOf(r.transcript, "Send").size(), 3u);
}

// The abort-method list holds only methods the host knows; removing one that is not on it says so.
TEST(MethodHost, AbortListAnswers) {
    auto k = testing_support::MakeKernel();
    host::env::ScriptedOperator op({});
    host::env::ScriptedResponses device;
    host::env::MethodHost mh(*k, op, device);
    com::ComPtr<hc::IMethodEnvironment> env;
    ASSERT_EQ(k->componentModel()->MethodEnvironment(1, "loop_test", env.put()), com::S_OK);
    // The steps share one environment, so their order matters: the last two remove the same
    // method, which works once and then fails because the list no longer holds it.
    // "actual_current_1" is a known name, but a variable's, so it cannot be added.
    const struct {
        bool add;
        const char* name;
        bool ok;
    } steps[] = {
        {true, "leave_fixed_current_mode", true},  {true, "no_such_method", false},
        {true, "actual_current_1", false},         {false, "no_such_method", false},
        {false, "leave_fixed_current_mode", true}, {false, "leave_fixed_current_mode", false},
    };
    for (const auto& st : steps) {
        // The flag starts as the opposite of the expected answer, so a call that never writes it
        // fails the check.
        com::VBool ok = com::ToVBool(!st.ok);
        // A refusal is not an error: the call still returns S_OK and the answer comes back only
        // through the flag.
        ASSERT_EQ(st.add ? env->AddAbortMethod(st.name, &ok) : env->RemoveAbortMethod(st.name, &ok), com::S_OK);
        EXPECT_EQ(ok, com::ToVBool(st.ok)) << (st.add ? "add " : "remove ") << st.name;
    }
}

// The gate sees each operation with its environment's number: its failure is the operation's, and
// its abort is what AbortStatus reports from then on.
TEST(MethodHost, GateFailsAndAbortsOperations) {
    auto k = testing_support::MakeKernel();
    host::env::ScriptedOperator op({});
    host::env::ScriptedResponses device;
    // The gate keeps a reference to this vector, so it is declared before the host that holds the
    // gate and outlives it.
    std::vector<std::pair<int, std::string>> seen;
    constexpr auto kInjected = static_cast<com::HRESULT>(0x8004D00Bu);
    host::env::RunOptions options;
    // The gate has two separate outputs. The returned code becomes the operation's own result,
    // while setting abort marks the run as aborted and leaves that operation's result alone.
    options.gate = [&seen](int environment, std::string_view name, bool& abort) {
        seen.emplace_back(environment, std::string(name));
        abort = name == "SetAllCodesHandling";
        return name == "VarId" ? kInjected : com::S_OK;
    };
    host::env::MethodHost mh(*k, op, device, std::move(options));
    com::ComPtr<hc::IMethodEnvironment> first, second;
    // Environments are numbered from 0 in the order they are obtained, so loop_test is 0 and
    // leave_fixed_current_mode is 1 in the recorded calls.
    ASSERT_EQ(k->componentModel()->MethodEnvironment(1, "loop_test", first.put()), com::S_OK);
    ASSERT_EQ(k->componentModel()->MethodEnvironment(1, "leave_fixed_current_mode", second.put()), com::S_OK);
    // Starting from true shows that AbortStatus really writes false before any abort.
    com::VBool aborted = com::VTrue;
    ASSERT_EQ(first->AbortStatus(&aborted), com::S_OK);
    EXPECT_EQ(aborted, com::VFalse);
    int16_t id = 0;
    EXPECT_EQ(first->VarId("actual_current_1", &id), kInjected);
    ASSERT_EQ(second->SetAllCodesHandling(0), com::S_OK);
    // The abort was raised through the second environment and is read through the first, so the
    // state belongs to the whole run and not to one environment.
    ASSERT_EQ(first->AbortStatus(&aborted), com::S_OK);
    EXPECT_EQ(aborted, com::VTrue);
    // The gate sees an operation even when it makes it fail, as VarId shows, and it sees
    // AbortStatus too. Obtaining the two environments leaves no entry.
    EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{
                        {0, "AbortStatus"}, {0, "VarId"}, {1, "SetAllCodesHandling"}, {0, "AbortStatus"}}));
}

// Values JSON cannot hold (NaN, infinities) are written as null, and the transcript in memory is what
// reads back from its text.
TEST(MethodHost, TranscriptsReadBackAsWritten) {
    // This operator feeds chosen doubles to value entries, gives other dialogs a default answer,
    // and ends the run when its values are used up, so a method that keeps asking still stops.
    struct SpecialValues final : host::env::Operator {
        std::vector<double> values;
        host::env::Answer Ask(const host::env::Dialog& d) override {
            host::env::Answer a;
            if (d.op == "GetDevVarValue") {
                if (values.empty()) {
                    a.kind = host::env::Answer::EndRun;
                    a.error = "done";
                    return a;
                }
                a.kind = host::env::Answer::Value;
                a.value = com::Variant::R8(values.back());
                values.pop_back();
            }
            return a;
        }
    };
    auto k = testing_support::MakeKernel();
    SpecialValues op;
    // Values are taken from the back, so NaN is entered first, then plus infinity, minus infinity
    // and last 1e308, a finite number that has to survive the round trip.
    op.values = {1e308, -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                 std::numeric_limits<double>::quiet_NaN()};
    host::env::ScriptedResponses device;
    host::env::MethodHost mh(*k, op, device);
    auto r = mh.Run("dac_trim");
    auto answers = host::env::EventsOf(r.transcript, "GetDevVarValue");
    // The list must not be empty, since front() below needs an element.
    ASSERT_FALSE(answers.empty()) << r.transcript.dump();
    EXPECT_EQ(answers.front()["answer"], (json{{"double", nullptr}}));
    // NaN never equals itself, and dumping it writes null, so a transcript that kept the raw
    // double in memory would differ from its parsed text. The null therefore has to be stored when
    // the event is recorded.
    EXPECT_EQ(nlohmann::ordered_json::parse(r.transcript.dump()), r.transcript);
}

// ---- ddhost run ----

struct Output {
    // The exit code, or -1 when the program could not be started or did not exit normally, for
    // example when a signal ended it.
    int status;
    std::string out;
};

// The command goes through the shell unquoted, so args may hold several words, but a path with
// blanks would be split. Standard error is merged into the output, so tests that parse JSON also
// fail on any stray message.
Output Ddhost(const std::string& args) {
    std::string cmd = std::string(DDHOST_PATH) + " --component " + COMPONENT_PATH + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    Output o{-1, {}};
    if (!p) return o;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) o.out.append(buf.data(), n);
    // The pipe is read to its end first; waiting earlier could block for good once the child had
    // filled the pipe.
    int st = pclose(p);
    o.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return o;
}

std::string WriteScript(const std::string& name, const json& j) {
    std::string path = ::testing::TempDir() + name;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before ddhost opens it.
    std::ofstream(path) << j.dump();
    return path;
}

TEST(DdhostRun, ScriptedJsonTranscript) {
    // Scripted list answers count from 0, unlike those typed on the terminal: 3 is End here, where
    // a user types 4.
    auto path = WriteScript("end_at_once.json", {{"answers", {"ok", 3, "ok"}}});
    auto o = Ddhost("run loop_test --script " + path + " --json");
    ASSERT_EQ(o.status, 0) << o.out;
    json t = json::parse(o.out);
    EXPECT_EQ(t["method"], "loop_test");
    // Ending through the abort path is a normal outcome for the program, so the exit status is 0
    // although the transcript says aborted.
    EXPECT_EQ(t["aborted"], true);
    EXPECT_EQ(t["abort_methods"], json::array({"return_to_normal"}));
    EXPECT_EQ(t["events"][0], (json{{"op", "begin"}, {"method", "loop_test"}, {"in_abort", false}}));
    EXPECT_EQ(t["events"].back(), (json{{"op", "end"}, {"method", "loop_test"}}));
    for (const char* key : {"assigned", "diagnostics"}) EXPECT_TRUE(t.contains(key)) << key;
}

TEST(DdhostRun, Errors) {
    // The single answer covers the opening message, so the list dialog that follows finds nothing
    // left.
    auto shortScript = WriteScript("short.json", {{"answers", {"ok"}}});
    auto o = Ddhost("run loop_test --script " + shortScript + " --json");
    // Status 3 stands for a run that began and failed; the usage errors below give 2.
    EXPECT_EQ(o.status, 3);
    EXPECT_NE(o.out.find("no answer left for SelectFromList"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find('{'), std::string::npos) << "nothing on stdout";

    // The script is well formed, so the 2 can only come from the method name.
    EXPECT_EQ(Ddhost("run no_such_method --script " + shortScript).status, 2);
    auto bad = WriteScript("bad.json", {{"language", "xx"}});
    auto b = Ddhost("run loop_test --script " + bad);
    EXPECT_EQ(b.status, 2);
    EXPECT_NE(b.out.find("language"), std::string::npos) << b.out;

    // Input that once crashed the run or ended it with a stream or library message: each is a usage
    // error naming the file.
    std::string deep = ::testing::TempDir() + "deep_script.json";
    // The brackets balance, so the text is valid JSON and only its depth of 100000 can be the
    // reason for refusing it.
    std::ofstream(deep) << "{\"answers\": [" << std::string(100000, '[') << std::string(100000, ']') << "]}";
    std::string dir = ::testing::TempDir();
    // The directory stands for a path that exists but cannot be read as a file.
    for (const std::string& file : {deep, dir}) {
        auto r = Ddhost("run loop_test --script " + file);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find("script file '" + file + "'"), std::string::npos) << r.out;
    }
}

TEST(DdhostRun, InAbortAndValues) {
    // An empty object is a valid script; it suits a method that asks nothing and sends nothing.
    auto path = WriteScript("header.json", json::object());
    auto o = Ddhost("run header_status_update --set device_status=0x41 --script " + path + " --json --in-abort");
    ASSERT_EQ(o.status, 0) << o.out;
    json t = json::parse(o.out);
    EXPECT_EQ(t["events"][0]["in_abort"], true);
    // The method's result appears under assigned with its type, a 16-bit integer; the
    // device_status it worked from was given in hexadecimal.
    EXPECT_EQ(t["assigned"]["header_status"], (json{{"int16", 1}}));
}

}  // namespace
