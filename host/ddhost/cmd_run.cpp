// ddhost run: one method body through ExecuteMethodBody, against the reference environment.
#include <iostream>

#include "host/app/method_inputs.h"
#include "host/ddhost/cli.h"
#include "host/ddhost/device_cli.h"
#include "host/ddhost/store_cli.h"
#include "host/dump/dump.h"
#include "host/env/method_host.h"
#include "host/env/script.h"
#include "host/platform/console.h"

namespace ddhost {
namespace {

using json = nlohmann::ordered_json;

// A scripted run may send this many commands; an abort method that repeats command 40 until the
// device gives in stops here instead of running for ever.
constexpr int kScriptedCommandLimit = 100;

struct RunCliOptions {
    std::string method;
    ValueOptions values;
    std::string script;
    bool inAbort = false;
    bool json = false;
    bool allEvents = false;
};

// One line per event, nested runs indented.
void PrintText(const json& t, std::ostream& out) {
    int depth = 0;
    for (const auto& e : t.at("events")) {
        const std::string op = e.at("op");
        if (op == "end") --depth;
        out << std::string(static_cast<std::size_t>(std::max(depth, 0)) * 2, ' ') << op;
        for (const auto& [k, v] : e.items())
            if (k != "op") out << ' ' << k << '=' << v.dump();
        out << '\n';
        if (op == "begin") ++depth;
    }
    out << "aborted: " << (t.at("aborted").get<bool>() ? "yes" : "no") << '\n';
    out << "abort methods: " << t.at("abort_methods").dump() << '\n';
    out << "assigned: " << t.at("assigned").dump() << '\n';
    for (const auto& d : t.at("diagnostics")) out << "diagnostic: " << d.get<std::string>() << '\n';
}

Runner Setup(CLI::App& sub, Globals& g) {
    auto opt = std::make_shared<RunCliOptions>();
    sub.add_option("METHOD", opt->method, "The method to run")->required();
    opt->values.Add(sub);
    sub.add_option("--script", opt->script, "JSON script: answers, responses, language");
    sub.add_flag("--in-abort", opt->inAbort, "Run the body as an abort method (InAbort true)");
    sub.add_flag("--json", opt->json, "Print the run as JSON");
    sub.add_flag("--all-events", opt->allEvents, "Also record DictionaryText, SetMethodLocals, AbortStatus, AbortMethods");
    return [opt, &g] {
        std::optional<host::env::Script> script;
        if (!opt->script.empty()) {
            try {
                script = host::env::LoadScript(opt->script);
            } catch (const std::exception& e) {
                throw UsageError(e.what());
            }
        }
        auto component = LoadComponent(g);
        host::Kernel& k = component->kernel();
        if (!k.Find(opt->method, ht::KindMethod)) throw UsageError("no method named '" + opt->method + "'");
        // Identification stores nothing: the values the run starts from are the ones given here.
        std::unique_ptr<host::app::Online> online;
        if (g.device != "none") online = ConnectDevice(g, k);
        opt->values.Apply(k);

        host::hart::KernelCommands texts(k);
        host::env::RunOptions ro;
        ro.allEvents = opt->allEvents;
        ro.maxCommands = kMethodCommandLimit;
        ro.responseText = [&texts](std::int32_t command, std::int32_t code) { return texts.ResponseDescription(command, code); };
        std::unique_ptr<host::env::Operator> op;
        // Before a command goes to the device, what its request carries and the store lacks is read
        // from the device; scripted response codes stand in front of both and replace the codes the
        // device answers.
        std::optional<host::app::FillingChannel> filling;
        if (online) filling.emplace(k, *online, [](const std::string& s) { std::cerr << "ddhost: " << s << "\n"; });
        host::env::ScriptedResponses device(script ? script->responses : decltype(script->responses){},
                                            filling ? &*filling : nullptr);
        if (script) {
            if (!script->actionVariable.empty() && !k.IsVariable(script->actionVariable))
                throw UsageError("script: unknown action_variable '" + script->actionVariable + "'");
            ro.language = script->language;
            ro.actionVariable = script->actionVariable;
            ro.maxCommands = kScriptedCommandLimit;
            op = std::make_unique<host::env::ScriptedOperator>(script->answers);
        } else {
            // Keep stdout clean for the JSON transcript; wait out delays only for a person.
            op = std::make_unique<host::env::TerminalOperator>(std::cin, opt->json ? std::cerr : std::cout,
                                                               host::platform::InputIsTerminal());
        }
        // Unnamed, the variable IGetVal and ISetVal address is the one whose actions run the method,
        // when only one's do.
        if (ro.actionVariable.empty()) {
            ro.actionCandidates = host::app::ActionVariables(k, opt->method);
            if (ro.actionCandidates.size() == 1) ro.actionVariable = ro.actionCandidates.front();
        }
        host::env::MethodHost mh(k, *op, device, ro);
        host::env::RunResult r = mh.Run(opt->method, opt->inAbort);
        // A run against a device goes into its audit trail, with the writes it sent.
        if (online) {
            Recorder recorder(g);
            recorder.SetDevice(online->identity());
            recorder.Method(k, texts, opt->method, r, "run");
        }
        if (!r.noAnswerFor.empty()) {
            std::cerr << "ddhost: run of " << opt->method << " stopped: no answer left for " << r.noAnswerFor << "\n";
            return 3;
        }
        if (com::Failed(r.hr)) {
            std::cerr << "ddhost: run of " << opt->method << " failed: " << r.error << "\n";
            return 1;
        }
        if (opt->json)
            std::cout << r.transcript.dump(2) << '\n';
        else
            PrintText(r.transcript, std::cout);
        return 0;
    };
}

Registrar reg("run", "Run a method body against the reference method environment", &Setup);

}  // namespace
}  // namespace ddhost
