// What drives the shipping method host without a person or a device: an operator and a command
// channel that take every answer from a Script (a fixed plan in tests, the input in fuzzers), and a
// gate in front of the environment's operations that logs them, fails one and aborts the run where
// a test asks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/env/method_host.h"

namespace testing_support {

// Where the answers come from. Next(bound) is in [0, bound) for bound > 0, any value for 0.
struct Script {
    virtual ~Script() = default;
    virtual std::uint32_t Next(std::uint32_t bound) = 0;
};

// A script that always answers 0: the first option, zero values, no failure.
struct QuietScript final : Script {
    std::uint32_t Next(std::uint32_t) override { return 0; }
};

// A script that tours the choices: each list of n options is answered 0, 1, ..., n-1, 0, ... in turn
// (one counter per list length), so a body that loops until its last option ("End") leaves the loop
// after one round of every option. Everything else is answered 0, as QuietScript does.
class TourScript final : public Script {
public:
    std::uint32_t Next(std::uint32_t bound) override {
        if (bound < 2 || bound > kMaxOptions) return 0;
        return turn_[bound]++ % bound;
    }

private:
    static constexpr std::uint32_t kMaxOptions = 16;
    std::uint32_t turn_[kMaxOptions + 1] = {};
};

// Answers every dialog from the script: an option of the list, a whole number for a value, "ok"
// for the rest. With `aborts`, one answer in sixteen is a cancel (ending the run when it is
// already aborted, as a user cancelling twice does).
class ScriptOperator final : public host::env::Operator {
public:
    explicit ScriptOperator(Script& script, bool aborts = false) : script_(script), aborts_(aborts) {}

    host::env::Answer Ask(const host::env::Dialog& d) override {
        host::env::Answer a;
        if (aborts_ && script_.Next(16) == 15) {
            a.kind = d.runAborted ? host::env::Answer::EndRun : host::env::Answer::Abort;
            if (d.runAborted) a.error = "run ended by the script";
            return a;
        }
        if (d.op == "SelectFromList") {
            auto count = static_cast<std::uint32_t>(std::count(d.options.begin(), d.options.end(), ';') + 1);
            a.kind = host::env::Answer::Choice;
            a.choice = static_cast<int32_t>(script_.Next(count));
        } else if (d.op == "GetDevVarValue") {
            a.kind = host::env::Answer::Value;
            a.value = com::Variant::I4(static_cast<int32_t>(script_.Next(0)));
        }
        return a;
    }

private:
    Script& script_;
    bool aborts_;
};

// Replies with a status triple from the script: response code, communication status, device status.
class ScriptChannel final : public host::env::CommandSender {
public:
    explicit ScriptChannel(Script& script) : script_(script) {}
    host::env::StatusTriple Exchange(int32_t) override {
        host::env::StatusTriple r;
        r.responseCode = static_cast<std::uint8_t>(script_.Next(256));
        r.commStatus = static_cast<std::uint8_t>(script_.Next(256));
        r.deviceStatus = static_cast<std::uint8_t>(script_.Next(256));
        return r;
    }

private:
    Script& script_;
};

// The gate in front of the environment's operations (RunOptions::gate): a log of every operation
// asked for, a failure at the chosen one, an abort reported from the chosen check on, and a limit
// that stops a body which never ends.
struct Faults {
    struct Call {
        int environment;  // 0: the method; 1, 2, ...: the abort methods, in the order they started
        std::string op;
    };
    std::vector<Call> calls;
    long ops = 0;
    long checks = 0;           // AbortStatus calls so far
    long abortAtCheck = 0;     // from this check on the run is aborted (0: never)
    long abortReportedAt = 0;  // calls logged up to the check that first aborted the run
    long failAtOp = 0;         // this operation fails with failHr (0: none)
    com::HRESULT failHr = com::E_FAIL;
    long opLimit = 20000;      // E_ABORT from here on
    Script* script = nullptr;  // with a script: a failure one operation in 64, an abort one check in 16
    bool scriptedFailures = false;
    bool scriptedAborts = false;

    host::env::OperationGate Gate() {
        return [this](int environment, std::string_view op, bool& abort) -> com::HRESULT {
            calls.push_back({environment, std::string(op)});
            ++ops;
            if (failAtOp > 0 && ops == failAtOp) return failHr;
            if (ops > opLimit) return com::E_ABORT;
            if (script && scriptedFailures && script->Next(64) == 63) return com::E_FAIL;
            if (op != "AbortStatus") return com::S_OK;
            ++checks;
            abort = (abortAtCheck > 0 && checks >= abortAtCheck) || (script && scriptedAborts && script->Next(16) == 15);
            if (abort && abortReportedAt == 0) abortReportedAt = static_cast<long>(calls.size());
            return com::S_OK;
        };
    }

    // The operations environment `environment` asked for, from the `from`-th call on.
    std::vector<std::string> Ops(int environment, std::size_t from = 0) const {
        std::vector<std::string> out;
        for (std::size_t i = from; i < calls.size(); ++i)
            if (calls[i].environment == environment) out.push_back(calls[i].op);
        return out;
    }
};

// The method of each environment of a transcript, in the order they started.
inline std::vector<std::string> Environments(const nlohmann::ordered_json& transcript) {
    std::vector<std::string> out;
    for (const auto& e : transcript.at("events"))
        if (e.at("op") == "begin") out.push_back(e.at("method").get<std::string>());
    return out;
}

// The abort-method list as the body read it once its run was aborted (needs RunOptions::allEvents).
inline std::vector<std::string> ListReadAfterAbort(const nlohmann::ordered_json& transcript) {
    bool aborted = false;
    for (const auto& e : transcript.at("events")) {
        if (e.at("op") == "AbortStatus" && e.at("aborted") == true) aborted = true;
        if (aborted && e.at("op") == "AbortMethods") return e.at("names").get<std::vector<std::string>>();
    }
    return {};
}

}  // namespace testing_support
