// A minimal scripted method environment: every answer, failure and abort comes from a Script, so a
// fuzzer can drive it from its input and a test from a fixed plan. It keeps a log of what each run
// asked for, which is what an abort-protocol check needs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/kernel/kernel.h"
#include "hostlib/comps/host_comps.h"
#include "hostlib/types/recording.h"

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

// What all environments of the runs of one host handle share: the abort-method list, the abort
// state, the counters and the call log.
struct RunState {
    struct Call {
        int environment;  // index into `environments`
        std::string op;
    };
    std::vector<std::string> environments;  // method name of each environment handed out, in order
    std::vector<Call> calls;
    std::vector<std::string> abortList;
    bool aborted = false;
    long abortReportedAt = 0;                 // calls logged up to the first check that reported an abort
    std::vector<std::string> listWhenAborted;  // the abort-method list at that moment
    long checks = 0;        // AbortStatus calls so far
    long abortAtCheck = 0;  // from this check on the run reports an abort (0: only when scripted)
    long ops = 0;
    long failAtOp = 0;  // this environment operation fails with failHr (0: none)
    com::HRESULT failHr = com::E_FAIL;
    long opLimit = 20000;  // a body that never ends gets E_ABORT from here on
    bool scriptedFailures = false;  // let the script fail operations now and then
    bool scriptedAborts = false;    // let the script abort now and then
};

class Environment final : public com::RefCounted<hc::IMethodEnvironment> {
public:
    Environment(RunState& run, Script& script, int id) : run_(run), script_(script), id_(id) {}

    com::HRESULT QueryInterface(const com::IID& iid, void** out) override {
        if (!out) return com::E_POINTER;
        // The second interface adds nothing a body calls; the same object answers for it.
        if (iid == com::IID_IUnknown || iid == hc::IID_IMethodEnvironment || iid == hc::IID_IMethodEnvironment2) {
            *out = static_cast<hc::IMethodEnvironment*>(this);
            AddRef();
            return com::S_OK;
        }
        *out = nullptr;
        return com::E_NOINTERFACE;
    }

    com::HRESULT AbortStatus(com::VBool* flag) override {
        if (auto hr = Step("AbortStatus"); com::Failed(hr)) return hr;
        if (!flag) return com::E_POINTER;
        ++run_.checks;
        if (run_.abortAtCheck > 0 && run_.checks >= run_.abortAtCheck) run_.aborted = true;
        if (run_.scriptedAborts && script_.Next(16) == 15) run_.aborted = true;
        if (run_.aborted && run_.abortReportedAt == 0) {
            run_.abortReportedAt = static_cast<long>(run_.calls.size());
            run_.listWhenAborted = run_.abortList;
        }
        *flag = com::ToVBool(run_.aborted);
        return com::S_OK;
    }
    com::HRESULT AbortMethods(ht::ReferenceList** out) override {
        if (auto hr = Step("AbortMethods"); com::Failed(hr)) return hr;
        if (!out) return com::E_POINTER;
        auto list = ht::New<ht::ReferenceList>();
        for (const auto& name : run_.abortList) {
            auto ref = ht::New<ht::ItemReference>();
            ref->Set(name, ht::KindMethod);
            list->Add(ref.get(), 0, 0);
        }
        *out = list.Detach();
        return com::S_OK;
    }
    com::HRESULT SetStatusMaskHandling(int32_t, int32_t) override { return Step("SetStatusMaskHandling"); }
    com::HRESULT SetAllCodesHandling(int32_t) override { return Step("SetAllCodesHandling"); }
    com::HRESULT SetXmtrStatusMaskHandling(int32_t, int32_t) override { return Step("SetXmtrStatusMaskHandling"); }
    com::HRESULT SetXmtrAllCodesHandling(int32_t) override { return Step("SetXmtrAllCodesHandling"); }
    com::HRESULT Acknowledgement(std::string_view prompt, hc::VarIds ids, int32_t* result) override {
        if (auto hr = Dialog("Acknowledgement", prompt, ids); com::Failed(hr)) return hr;
        return Answer(result, static_cast<int32_t>(script_.Next(0)));
    }
    com::HRESULT AddAbortMethod(std::string_view name, com::VBool* ok) override {
        if (auto hr = Step("AddAbortMethod"); com::Failed(hr)) return hr;
        run_.abortList.emplace_back(name);
        return Answer(ok, com::VTrue);
    }
    com::HRESULT FAssign(std::string_view, float, com::VBool* ok) override {
        if (auto hr = Step("FAssign"); com::Failed(hr)) return hr;
        return Answer(ok, com::VTrue);
    }
    com::HRESULT AssignInt(std::string_view, int16_t, com::VBool* result) override {
        if (auto hr = Step("AssignInt"); com::Failed(hr)) return hr;
        return Answer(result, com::VTrue);
    }
    com::HRESULT DelayFor(int32_t, std::string_view prompt, hc::VarIds ids) override {
        return Dialog("DelayFor", prompt, ids);
    }
    com::HRESULT DisplayResponseStatus(int32_t, std::uint8_t) override { return Step("DisplayResponseStatus"); }
    com::HRESULT GetDevVarValue(std::string_view prompt, hc::VarIds ids, std::string_view, int32_t* result) override {
        if (auto hr = Dialog("GetDevVarValue", prompt, ids); com::Failed(hr)) return hr;
        return Answer(result, static_cast<int32_t>(script_.Next(0)));
    }
    com::HRESULT IAssign(std::string_view, int16_t, com::VBool* result) override {
        if (auto hr = Step("IAssign"); com::Failed(hr)) return hr;
        return Answer(result, com::VTrue);
    }
    com::HRESULT IGetVal(int16_t* value) override {
        if (auto hr = Step("IGetVal"); com::Failed(hr)) return hr;
        return Answer(value, static_cast<int16_t>(script_.Next(0)));
    }
    com::HRESULT IntValue(std::string_view, int16_t* value) override {
        if (auto hr = Step("IntValue"); com::Failed(hr)) return hr;
        return Answer(value, static_cast<int16_t>(script_.Next(0)));
    }
    com::HRESULT ISetVal(int16_t value, int16_t* result) override {
        if (auto hr = Step("ISetVal"); com::Failed(hr)) return hr;
        return Answer(result, value);
    }
    com::HRESULT IVarValue(std::string_view, int16_t* value) override {
        if (auto hr = Step("IVarValue"); com::Failed(hr)) return hr;
        return Answer(value, static_cast<int16_t>(script_.Next(0)));
    }
    com::HRESULT ProcessAbort() override {
        if (auto hr = Step("ProcessAbort"); com::Failed(hr)) return hr;
        run_.aborted = true;
        return com::S_OK;
    }
    com::HRESULT RemoveAbortMethod(std::string_view name, com::VBool* ok) override {
        if (auto hr = Step("RemoveAbortMethod"); com::Failed(hr)) return hr;
        auto it = std::find(run_.abortList.begin(), run_.abortList.end(), name);
        if (it != run_.abortList.end()) run_.abortList.erase(it);
        return Answer(ok, com::VTrue);
    }
    com::HRESULT SaveValues(int32_t* result) override {
        if (auto hr = Step("SaveValues"); com::Failed(hr)) return hr;
        return Answer(result, 0);
    }
    com::HRESULT SelectFromList(std::string_view prompt, hc::VarIds ids, std::string_view options,
                                int32_t* choice) override {
        if (auto hr = Dialog("SelectFromList", prompt, ids); com::Failed(hr)) return hr;
        auto count = static_cast<std::uint32_t>(std::count(options.begin(), options.end(), ';') + 1);
        return Answer(choice, static_cast<int32_t>(script_.Next(count)));
    }
    com::HRESULT Send(int32_t, ht::MethodString* status, int32_t* result) override {
        if (auto hr = Step("Send"); com::Failed(hr)) return hr;
        if (!status) return com::E_POINTER;
        // The reply's status triple: response code, communication status, device status.
        char triple[3];
        for (char& c : triple) c = static_cast<char>(script_.Next(256));
        status->SetText(std::string_view(triple, 3));
        return Answer(result, 0);
    }
    com::HRESULT SendCommand(int32_t, int32_t* result) override {
        if (auto hr = Step("SendCommand"); com::Failed(hr)) return hr;
        return Answer(result, 0);
    }
    com::HRESULT VarId(std::string_view, int16_t* id) override {
        if (auto hr = Step("VarId"); com::Failed(hr)) return hr;
        return Answer(id, static_cast<int16_t>(script_.Next(1000)));
    }
    com::HRESULT VAssign(std::string_view, std::string_view, com::VBool* result) override {
        if (auto hr = Step("VAssign"); com::Failed(hr)) return hr;
        return Answer(result, com::VTrue);
    }
    com::HRESULT DictionaryText(std::string_view text, std::string* out) override {
        if (auto hr = Step("DictionaryText"); com::Failed(hr)) return hr;
        if (!out) return com::E_POINTER;
        // The English version: everything before the first language tag.
        out->assign(text.substr(0, std::min(text.find('|'), text.size())));
        return com::S_OK;
    }
    com::HRESULT SetMethodLocals(ht::ArgumentList* locals) override {
        if (auto hr = Step("SetMethodLocals"); com::Failed(hr)) return hr;
        locals_ = com::ComPtr<ht::ArgumentList>(locals);
        return com::S_OK;
    }

private:
    com::HRESULT Step(const char* op) {
        run_.calls.push_back({id_, op});
        ++run_.ops;
        if (run_.failAtOp > 0 && run_.ops == run_.failAtOp) return run_.failHr;
        if (run_.ops > run_.opLimit) return com::E_ABORT;
        if (run_.scriptedFailures && script_.Next(64) == 63) return com::E_FAIL;
        return com::S_OK;
    }

    // A dialog shows the prompt with the locals the body handed over: read them all, as a real
    // environment formatting "%0" and the buffers would.
    com::HRESULT Dialog(const char* op, std::string_view prompt, hc::VarIds ids) {
        if (auto hr = Step(op); com::Failed(hr)) return hr;
        std::size_t sum = prompt.size();
        for (int32_t id : ids) sum += static_cast<std::size_t>(id);
        if (locals_) {
            for (const auto& arg : ht::rec::As<ht::rec::ArgumentList>(locals_.get())->args) {
                if (arg.text) sum += arg.text->Text().size() + static_cast<std::size_t>(arg.text->Size());
                if (arg.ints)
                    for (int32_t i = 0; i < std::max<int32_t>(arg.count, 1); ++i) sum += static_cast<std::size_t>(arg.ints[i]);
            }
        }
        seen_ += sum;
        return com::S_OK;
    }

    template <class T, class V>
    static com::HRESULT Answer(T* out, V v) {
        if (!out) return com::E_POINTER;
        *out = static_cast<T>(v);
        return com::S_OK;
    }

    RunState& run_;
    Script& script_;
    int id_;
    com::ComPtr<ht::ArgumentList> locals_;
    std::size_t seen_ = 0;
};

// Hands a new environment to every run (the outer body and each abort method nested in it).
inline host::EnvironmentProvider Provider(RunState& run, Script& script) {
    return [&run, &script](int32_t, std::string_view name, hc::IMethodEnvironment** out) -> com::HRESULT {
        if (!out) return com::E_POINTER;
        run.environments.emplace_back(name);
        *out = com::MakeObject<Environment>(run, script, static_cast<int>(run.environments.size() - 1)).Detach();
        return com::S_OK;
    };
}

}  // namespace testing_support
