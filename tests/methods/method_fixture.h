// Runs method bodies against the scripted environment, with dynamic_variables[1].ANALOG_VALUE
// resolved by a stand-in in front of the kernel, so each way the resolution can go is reachable.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "host/env/method_host.h"
#include "host/env/script.h"
#include "src/framework/context.h"
#include "tests/support/fixture.h"

namespace methods_test {

using ojson = nlohmann::ordered_json;

// How dynamic_variables[1].ANALOG_VALUE resolves.
enum class Analog { Current1, NoArray, NoElement, ElementNotCollection, NoMember, MemberNotVariable };

// Passes lookups on to the host kernel, except for the array named dynamic_variables and the
// collection behind it. Those two are recognised by pointer in the later calls: GetArray hands out
// array_, ResolveElement turns it into the entry of collection_, and ResolveMember turns that into
// a variable. Each Analog mode breaks this chain at one step.
class AnalogKernel final : public hc::IKernel {
public:
    explicit AnalogKernel(host::Kernel& k) : k_(k) {
        array_ = ht::New<ht::ItemArray>();
        collection_ = ht::New<ht::CollectionItem>();
        // ResolveElement hands out this collection's own entry, so its reference is set once here,
        // before any lookup. The array needs no content, since only its address is compared.
        collection_->SetReference(ddc::Ctx::Ref("analog_stream", ht::KindCollection).get());
    }
    // Read on each lookup, so a test may change it after construction as long as it does so before
    // the run.
    Analog mode = Analog::Current1;
    // Counts over the life of the object and is not reset between runs.
    int getMethodCalls = 0;

    com::HRESULT QueryInterface(const com::IID&, void** out) override {
        *out = nullptr;
        // COM requires the out pointer to be null when the interface is refused.
        return com::E_NOINTERFACE;
    }
    // The counts are fixed because the object is a plain member or local; a Release must not
    // delete it.
    com::ULONG AddRef() override { return 2; }
    com::ULONG Release() override { return 1; }

    com::HRESULT GetVariable(ht::ItemReference* ref, ht::VariableItem** out) override {
        return inner()->GetVariable(ref, out);
    }
    com::HRESULT GetArray(ht::ItemReference* ref, ht::ItemArray** out) override {
        if (ref->Name() != "dynamic_variables") return inner()->GetArray(ref, out);
        *out = mode == Analog::NoArray ? nullptr : array_.get();
        // The caller receives a reference of its own. In NoArray mode it gets null together with
        // S_OK, so the lookup itself does not count as failed.
        if (*out) (*out)->AddRef();
        return com::S_OK;
    }
    com::HRESULT GetCollection(ht::ItemReference* ref, ht::CollectionItem** out) override {
        return inner()->GetCollection(ref, out);
    }
    com::HRESULT ResolveElement(ht::ItemArray* array, const com::Variant& index, hc::ItemEntry** out) override {
        if (array != array_.get()) return inner()->ResolveElement(array, index, out);
        // A failed EXPECT marks the test as failed but lets the call go on, so the method still
        // runs to its end.
        EXPECT_EQ(index.integer(), 1);
        hc::ItemEntry* e = nullptr;
        // A variable's entry stands where a collection is expected. In NoElement mode the entry
        // stays null.
        if (mode == Analog::ElementNotCollection) e = Entry("actual_current_1", ht::KindVariable);
        else if (mode != Analog::NoElement) e = collection_->Entry();
        return Give(e, out);
    }
    com::HRESULT ResolveMember(ht::CollectionItem* c, const com::Variant& name, hc::ItemEntry** out) override {
        if (c != collection_.get()) return inner()->ResolveMember(c, name, out);
        EXPECT_EQ(name.str(), "ANALOG_VALUE");
        hc::ItemEntry* e = nullptr;
        // loop_test is simply an item of another kind, a method where a variable is expected.
        if (mode == Analog::MemberNotVariable) e = Entry("loop_test", ht::KindMethod);
        else if (mode != Analog::NoMember) e = Entry("actual_current_1", ht::KindVariable);
        return Give(e, out);
    }
    com::HRESULT GetMethod(ht::ItemReference* ref, ht::MethodItem** out) override {
        ++getMethodCalls;
        return inner()->GetMethod(ref, out);
    }

private:
    hc::IKernel* inner() { return k_.kernel(); }
    // The name must exist in the kernel with this kind, since the result of Find is used without a
    // check.
    hc::ItemEntry* Entry(std::string_view name, int32_t kind) { return k_.Find(name, kind)->entry.get(); }
    // Adds the reference the caller will own. A null entry is passed on with S_OK and stands for
    // "not found".
    static com::HRESULT Give(hc::ItemEntry* e, hc::ItemEntry** out) {
        if (e) e->AddRef();
        *out = e;
        return com::S_OK;
    }
    // Not owned; the kernel has to outlive this object.
    host::Kernel& k_;
    com::ComPtr<ht::ItemArray> array_;
    com::ComPtr<ht::CollectionItem> collection_;
};

// One line per event, compact: "Send 40 -> 3", "begin leave_fixed_current_mode (abort)".
inline std::string Line(const ojson& e) {
    const std::string op = e.at("op");
    // Strings are printed without quotes, anything else as JSON. A key the event lacks makes at()
    // throw, so a changed event format fails the test.
    auto str = [&](const char* k) { return e.at(k).is_string() ? e.at(k).get<std::string>() : e.at(k).dump(); };
    auto answer = [&] { return " -> " + str("answer"); };
    // A typed value such as {"double":4.0} is reduced to its first member, "4.0".
    auto value = [&] { return e.at("value").is_object() ? e.at("value").begin()->dump() : e.at("value").dump(); };
    if (op == "begin") return "begin " + str("method") + (e.at("in_abort").get<bool>() ? " (abort)" : "");
    if (op == "end") return "end " + str("method");
    // The text as shown is preferred over the raw prompt when the event holds both.
    if (op == "Acknowledgement" || op == "DelayFor")
        return op + " " + (e.contains("shown") ? str("shown") : str("prompt")) + answer();
    if (op == "SelectFromList") return op + " " + (e.contains("shown") ? str("shown") : str("prompt")) + answer();
    if (op == "GetDevVarValue") return op + " " + str("name") + answer();
    if (op == "DisplayResponseStatus") return op + " " + str("command") + " " + str("response_code") + answer();
    if (op == "Send" || op == "SendCommand") return op + " " + str("command") + " -> " + str("response_code");
    if (op == "FAssign" || op == "AssignInt" || op == "IAssign" || op == "ISetVal")
        return op + " " + str("name") + " = " + value();
    if (op == "IntValue" || op == "IVarValue" || op == "IGetVal") return op + " " + str("name");
    if (op == "VarId" || op == "AddAbortMethod" || op == "RemoveAbortMethod") return op + " " + str("name");
    if (op == "VAssign") return op + " " + str("name") + " = " + str("source");
    // Other ops print as their bare name, for example "ProcessAbort".
    return op;
}

inline const std::set<std::string> kStatusHandling = {"SetAllCodesHandling", "SetStatusMaskHandling",
                                                      "SetXmtrAllCodesHandling", "SetXmtrStatusMaskHandling"};

// The run's events as lines; status handling left out unless asked for.
inline std::vector<std::string> Trace(const ojson& transcript, bool withStatusHandling = false) {
    std::vector<std::string> out;
    for (const auto& e : transcript.at("events"))
        if (withStatusHandling || !kStatusHandling.count(e.at("op").get<std::string>())) out.push_back(Line(e));
    return out;
}

// Only the events with these ops.
inline std::vector<std::string> Trace(const ojson& transcript, const std::set<std::string>& ops) {
    std::vector<std::string> out;
    for (const auto& e : transcript.at("events"))
        if (ops.count(e.at("op").get<std::string>())) out.push_back(Line(e));
    return out;
}

// The order of the members matters: analog keeps a reference to *k, so k has to be built first and
// destroyed last.
class MethodTest : public testing_support::LeakCheck {
protected:
    std::unique_ptr<host::Kernel> k = testing_support::MakeKernel();
    AnalogKernel analog{*k};

    // Builds a new operator, device and host for each call, while the kernel and its values carry
    // over from one run to the next within a test.
    host::env::RunResult Run(std::string_view method, const nlohmann::json& script = nlohmann::json::object(),
                             bool inAbort = false, host::env::RunOptions opt = {}) {
        host::env::Script s = host::env::ParseScript(script);
        host::env::ScriptedOperator op(s.answers);
        host::env::ScriptedResponses device(s.responses);
        opt.language = s.language;
        // A variable named in the script wins over the one in opt; without one, opt keeps its own.
        if (!s.actionVariable.empty()) opt.actionVariable = s.actionVariable;
        host::env::MethodHost mh(*k, op, device, opt, &analog);
        host::env::RunResult r = mh.Run(method, inAbort);
        // Leftover answers mean that the method asked less often than the script expected.
        EXPECT_EQ(op.left(), 0u) << "answers left over in " << method;
        return r;
    }
};

}  // namespace methods_test
