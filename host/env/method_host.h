// The reference method environment: runs one method body against the kernel, answering dialogs
// through an Operator and commands through a CommandSender, and records the run as the event
// list that `ddhost run --json` prints.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/env/command_sender.h"
#include "host/env/operator.h"
#include "host/kernel/kernel.h"

namespace host::env {

// Sees every environment operation before it runs, with the number of the body's environment (0 for
// the method, 1, 2, ... for the abort methods in the order they start): a failed result fails the
// operation with it; setting `abort` aborts the run as a user's cancel would. For fault injection
// and for a stop that comes from outside the dialogs.
using OperationGate = std::function<com::HRESULT(int environment, std::string_view op, bool& abort)>;

struct RunOptions {
    std::string language = "en";
    // The variable whose action runs the method (what IGetVal and ISetVal address); empty: none.
    std::string actionVariable;
    // With no actionVariable: the variables whose actions run the method, named by the error of an
    // IGetVal or ISetVal that cannot tell which one it addresses.
    std::vector<std::string> actionCandidates;
    // Commands one run may send before the host stops it; 0 for no limit. Keeps an abort method
    // that repeats until the device gives in from holding a scripted host for ever.
    int maxCommands = 0;
    // Also record DictionaryText, SetMethodLocals, AbortStatus and AbortMethods.
    bool allEvents = false;
    // The multilingual text of a command's response code, shown by DisplayResponseStatus; none
    // when unset.
    std::function<std::string(int32_t command, int32_t code)> responseText;
    OperationGate gate;
};

struct RunResult {
    com::HRESULT hr = com::S_OK;
    std::string error;          // the failure's description when hr failed
    std::string noAnswerFor;    // the dialog that found no answer left, if that ended the run
    bool endedByUser = false;   // the user cancelled again while the abort methods ran
    nlohmann::ordered_json transcript;  // {"method", "events", "aborted", "abort_methods", "assigned", "diagnostics"}
};

class MethodHost {
public:
    // Installs itself as the kernel's environment provider for its lifetime. `services` are the
    // kernel services the body sees (default: the kernel's own; tests put a stand-in in front).
    MethodHost(Kernel& kernel, Operator& op, CommandSender& channel, RunOptions options = {},
               hc::IKernel* services = nullptr);
    ~MethodHost();
    MethodHost(const MethodHost&) = delete;
    MethodHost& operator=(const MethodHost&) = delete;

    RunResult Run(std::string_view method, bool inAbort = false);

    struct State;  // one run: abort status and list, events, values assigned

private:
    Kernel& kernel_;
    hc::IKernel* services_;
    std::unique_ptr<State> state_;
};

// The events of a transcript with the given op, in order (for tests and tools).
std::vector<nlohmann::ordered_json> EventsOf(const nlohmann::ordered_json& transcript, std::string_view op);

}  // namespace host::env
