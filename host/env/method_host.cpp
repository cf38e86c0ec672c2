/*
 * Runs a method body of the component in an environment that turns its requests into dialogs,
 * value changes and device commands, and notes them as events. Run resets the run state and starts
 * the body with a fixed handle; the provider set in the constructor answers that handle with an
 * environment. A nested body gets an environment of its own, but all of them share one state: the
 * abort flag, abort list, events and command count. When the outermost body returns, the events
 * and the final values are written out as an ordered JSON transcript.
 */
#include "host/env/method_host.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <type_traits>
#include <variant>
#include <map>
#include <set>

#include <fmt/format.h>

#include "host/dump/dump.h"
#include "host/env/dictionary.h"
#include "hostlib/com/boundary.h"
#include "hostlib/types/recording.h"

namespace host::env {

using com::HRESULT;
using com::VBool;
using json = nlohmann::ordered_json;

namespace {

// Run passes this handle to the component and the environment provider accepts no other, so the
// two must agree.
constexpr int32_t kRunHandle = 1;

// Returns the code it was given, so a caller can record the text and leave in one statement. Run
// later reads the text back as the error of a failed run.
HRESULT Fail(HRESULT hr, const std::string& what) {
    com::SetErrorInfo(hr, "MethodEnvironment", what);
    return hr;
}

// Why IGetVal or ISetVal has no variable to address.
std::string NoActionVariable(std::string_view op, const std::vector<std::string>& candidates) {
    if (candidates.size() < 2) return std::string(op) + ": no variable's action runs this method (name one with action_variable)";
    std::string names;
    // The separator goes in front of each name but the first: "a" and "b" give "a, b".
    for (const auto& c : candidates) names += (names.empty() ? "" : ", ") + c;
    return std::string(op) + ": the actions of several variables run this method (" + names +
           "): name one with action_variable";
}

// The dump's tagged form of a value ({"float": 1.5}) as transcript JSON. A number JSON cannot hold
// (NaN, infinity) is written as null, and is null here too, so a transcript reads back as written.
json Transcribed(const nlohmann::json& j) {
    // The dump's JSON type sorts its keys while the transcript's keeps insertion order. They are
    // different types, so the value is rebuilt level by level, which also gives the chance to
    // replace numbers JSON cannot hold.
    switch (j.type()) {
        case nlohmann::json::value_t::object: {
            json o = json::object();
            for (const auto& [key, value] : j.items()) o[key] = Transcribed(value);
            return o;
        }
        case nlohmann::json::value_t::array: {
            json a = json::array();
            for (const auto& value : j) a.push_back(Transcribed(value));
            return a;
        }
        case nlohmann::json::value_t::number_float: {
            double d = j.get<double>();
            return std::isfinite(d) ? json(d) : json(nullptr);
        }
        default: return json(j);
    }
}

json Tagged(const com::Variant& v) { return Transcribed(ToJson(v)); }

// One field of an event, kept as the value it is until the transcript is written.
class Field {
public:
    // The constructors convert implicitly so that an event can be written as a plain brace list of
    // keys and values.
    Field(bool b) : v_(b) {}
    Field(int16_t i) : v_(std::int64_t{i}) {}
    Field(int32_t i) : v_(std::int64_t{i}) {}
    Field(std::uint8_t u) : v_(std::uint64_t{u}) {}
    // Needed beside the string_view form: without it a literal would convert to bool, since the
    // built-in pointer conversion is preferred over one through a class.
    Field(const char* text) : v_(std::string(text)) {}
    Field(std::string_view text) : v_(std::string(text)) {}
    Field(std::string text) : v_(std::move(text)) {}
    Field(com::Variant value) : v_(std::move(value)) {}
    Field(std::vector<int32_t> ids) : v_(std::move(ids)) {}
    Field(std::vector<std::string> names) : v_(std::move(names)) {}
    Field(json structured) : v_(std::move(structured)) {}

    // A Variant comes out in its tagged form, so its exact type shows in the transcript; the other
    // alternatives are written as bare JSON.
    json ToJson() const {
        return std::visit(
            [](const auto& v) -> json {
                if constexpr (std::is_same_v<std::decay_t<decltype(v)>, com::Variant>) return Tagged(v);
                else return json(v);
            },
            v_);
    }

private:
    std::variant<bool, std::int64_t, std::uint64_t, std::string, com::Variant, std::vector<int32_t>,
                 std::vector<std::string>, json>
        v_;
};

// What the body asked for and what came of it, as typed fields in transcript order; written out
// once, when the run ends.
class Event {
public:
    struct Entry {
        const char* key;
        Field value;
    };
    Event(std::initializer_list<Entry> entries) : entries_(entries) {}
    void Add(const char* key, Field value) { entries_.push_back({key, std::move(value)}); }

    // Entries are put in the order they were added, and the ordered JSON type keeps it, so "op"
    // stays in front when it was given first.
    json ToJson() const {
        json e = json::object();
        for (const auto& entry : entries_) e[entry.key] = entry.value.ToJson();
        return e;
    }

private:
    std::vector<Entry> entries_;
};

std::string Format(const com::Variant& v) {
    switch (v.type()) {
        case com::VarType::Empty: return "";
        case com::VarType::Bool: return v.boolean() ? "true" : "false";
        case com::VarType::I2: return std::to_string(v.i2());
        case com::VarType::I4: return std::to_string(v.i4());
        case com::VarType::UI1: return std::to_string(v.ui1());
        case com::VarType::R4: return fmt::format("{}", v.r4());
        case com::VarType::R8: return fmt::format("{}", v.r8());
        case com::VarType::Str: return v.str();
    }
    return "";
}

// What one run gathers; each run starts from a fresh one.
struct RunState {
    // Whether the outermost body itself runs as an abort method; bodies started below it count as
    // in abort anyway.
    bool topInAbort = false;
    // Bodies open at the moment: raised when an environment is made, lowered when it is destroyed.
    int depth = 0;
    // Also the number the next environment gets, so the outermost body is 0.
    int environments = 0;  // environments handed out so far
    // Nothing in a run sets this back to false; only the next run starts clean.
    bool aborted = false;
    std::vector<std::string> abortList = {};
    std::vector<Event> events = {};
    std::vector<std::string> assigned = {};  // in order of first assignment
    int commands = 0;
    // The dialog for which the operator had no answer left; stays empty when the run ended
    // otherwise.
    std::string noAnswerFor = {};
    bool endedByUser = false;
};

}  // namespace

// The part that belongs to one run is a base class so that Run can replace it in a single
// assignment, while the references and options below live as long as the host.
struct MethodHost::State : RunState {
    State(Kernel& kernel, Operator& oper, CommandSender& ch, RunOptions options)
        : k(kernel), op(oper), channel(ch), opt(std::move(options)) {}

    Kernel& k;
    Operator& op;
    CommandSender& channel;
    RunOptions opt;

    void Record(Event e) { events.push_back(std::move(e)); }

    bool Known(std::string_view var) const { return k.IsVariable(var); }

    // The value goes to the kernel at once, so later reads in the same run see it. Only the name
    // is remembered, once; the transcript fetches the final value at the end.
    void Assign(std::string_view var, const com::Variant& v) {
        k.SetValue(var, v);
        if (std::find(assigned.begin(), assigned.end(), var) == assigned.end()) assigned.emplace_back(var);
    }

    // Identifiers are registration positions, counted from 1; 0 is no variable.
    int16_t IdOf(std::string_view var) const {
        // Items of other kinds take up positions too, so identifiers of variables may have gaps:
        // with a menu first and a variable second, the variable's identifier is 2.
        const auto& items = k.items();
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].kind == ht::KindVariable && items[i].name == var) return static_cast<int16_t>(i + 1);
        return 0;
    }
    const RegisteredItem* VariableOfId(int32_t id) const {
        // The inverse of IdOf. The range is tested before the 1 is taken off, so 0 and negative
        // identifiers do not reach the index; an identifier that lands on another kind of item
        // gives null as well.
        if (id < 1 || static_cast<std::size_t>(id) > k.items().size()) return nullptr;
        const RegisteredItem& it = k.items()[static_cast<std::size_t>(id - 1)];
        return it.kind == ht::KindVariable ? &it : nullptr;
    }

    // "%0" shows the current value of the variable whose identifier stands at index 0.
    std::string Shown(std::string_view prompt, hc::VarIds ids) const {
        std::string s(prompt);
        auto pos = s.find("%0");
        if (pos == std::string::npos) return s;
        // With no identifiers, or one that names no variable, the placeholder is shown as "?" and
        // the dialog still goes ahead.
        const RegisteredItem* v = ids.empty() ? nullptr : VariableOfId(ids[0]);
        std::string value = v ? Format(v->entry->Variable()->Value()) : "?";
        // The search goes on behind the inserted value, so a value that itself contains "%0" is
        // not expanded again and the loop ends. With the value 7, "%0 of %0" becomes "7 of 7".
        for (; pos != std::string::npos; pos = s.find("%0", pos + value.size())) s.replace(pos, 2, value);
        return s;
    }

    static Field Ids(hc::VarIds ids) {
        // No identifiers are written as a bare 0; a single one is still an array, such as [3].
        if (ids.empty()) return int32_t{0};
        return std::vector<int32_t>(ids.begin(), ids.end());
    }

    Event DialogEvent(std::string_view opName, std::string_view prompt, hc::VarIds ids) const {
        Event e{{"op", opName}, {"prompt", prompt}, {"ids", Ids(ids)}};
        // The filled-in text is added only when it can differ from the prompt, and is taken before
        // the operator answers, so it shows the value as it was when asked.
        if (prompt.find("%0") != std::string_view::npos) e.Add("shown", Shown(prompt, ids));
        return e;
    }

    // Asks the operator; fills the event's answer. A failed HRESULT ends the run.
    HRESULT Ask(Dialog& d, Event& e, Answer& a) {
        d.runAborted = aborted;
        try {
            a = op.Ask(d);
        } catch (const std::exception& ex) {
            // A throwing operator fails the operation, and the event is dropped since it has no
            // answer.
            return Fail(com::E_INVALIDARG, ex.what());
        }
        switch (a.kind) {
            // This case and the next return before the event is recorded, so the open dialog is
            // missing from the transcript. Run reports the reason through its result instead.
            case Answer::NoneLeft: noAnswerFor = std::string(d.op); return Fail(com::E_ABORT, a.error);
            case Answer::EndRun: endedByUser = true; return Fail(com::E_ABORT, a.error);
            // An abort answer is not a failure: the flag is set, the event is recorded and the
            // operation succeeds. The body learns of it when it asks for AbortStatus.
            case Answer::Abort: aborted = true; e.Add("answer", "abort"); break;
            case Answer::Choice: e.Add("answer", a.choice); break;
            case Answer::Value: e.Add("answer", a.value); break;
            case Answer::Ok: e.Add("answer", "ok"); break;
        }
        Record(std::move(e));
        return com::S_OK;
    }

    HRESULT Exchange(int32_t command, StatusTriple& reply) {
        // Stops a body that keeps sending in a loop. With a limit of 3, three commands go out and
        // the fourth fails here without reaching the channel; a limit of 0 or less means none.
        if (opt.maxCommands > 0 && commands >= opt.maxCommands)
            return Fail(com::E_ABORT, "run stopped after " + std::to_string(commands) +
                                          " commands (command " + std::to_string(command) + " again)");
        // Counted before the exchange, so a command that gets no reply counts as well.
        ++commands;
        try {
            reply = channel.Exchange(command);
        } catch (const std::exception& e) {
            // No valid reply: the run cannot know what the device did, so it ends here.
            return Fail(com::E_FAIL, e.what());
        }
        return com::S_OK;
    }

    // The text of a response code, in the run's language ("" when none is known).
    std::string ResponseText(int32_t command, int32_t code) {
        if (!opt.responseText) return {};
        try {
            return env::DictionaryText(opt.responseText(command, code), opt.language);
        } catch (const std::exception&) {
            // A text that cannot be found is no reason to end the run; the dialog is shown with an
            // empty text.
            return {};
        }
    }
};

namespace {

// Failures inside the environment's operations end at its boundary, recorded under its name.
constexpr std::string_view kSource = "MethodEnvironment";

// One body's view of the run: obtained at the body's start, released at its end.
class Environment final : public com::RefCounted<hc::IMethodEnvironment, com::PlatformCount, hc::IID_IMethodEnvironment,
                                                 hc::IID_IMethodEnvironment2> {
public:
    Environment(MethodHost::State& s, std::string_view method) : s_(s), method_(method), number_(s.environments++) {
        // Read before the depth goes up. The outermost body sees depth 0 and reports what Run was
        // told; a body opened while another is still open reports true.
        const bool inAbort = s_.depth > 0 || s_.topInAbort;
        ++s_.depth;
        s_.Record({{"op", "begin"}, {"method", method_}, {"in_abort", inAbort}});
    }
    // Runs when the last reference is released, which is what marks the end of the body in the
    // transcript. A reference kept longer would delay the "end" event and leave the depth raised.
    ~Environment() override {
        --s_.depth;
        s_.Record({{"op", "end"}, {"method", method_}});
    }

    HRESULT COM_CALL AbortStatus(VBool* flag) override {
        return Op("AbortStatus", [&]() -> HRESULT {
            if (!flag) return com::E_POINTER;
            *flag = com::ToVBool(s_.aborted);
            if (s_.opt.allEvents) s_.Record({{"op", "AbortStatus"}, {"aborted", s_.aborted}});
            return com::S_OK;
        });
    }
    HRESULT COM_CALL AbortMethods(ht::ReferenceList** out) override {
        return Op("AbortMethods", [&]() -> HRESULT {
            if (!out) return com::E_POINTER;
            auto list = ht::New<ht::ReferenceList>();
            for (const auto& m : s_.abortList) {
                auto ref = ht::New<ht::ItemReference>();
                ref->Set(m, ht::KindMethod);
                list->Add(ref.get(), 0, 0);
            }
            if (s_.opt.allEvents) s_.Record({{"op", "AbortMethods"}, {"names", s_.abortList}});
            *out = list.Detach();
            // The list has been detached by now, so the caller owns the reference and has to
            // release it.
            return com::S_OK;
        });
    }
    HRESULT COM_CALL SetStatusMaskHandling(int32_t mask, int32_t action) override {
        return Op("SetStatusMaskHandling", [&]() -> HRESULT {
            // This setting and the three that follow are only noted in the transcript. The run
            // keeps no handling state, so later exchanges go the same way whatever was set.
            s_.Record({{"op", "SetStatusMaskHandling"}, {"mask", mask}, {"action", action}});
            return com::S_OK;
        });
    }
    HRESULT COM_CALL SetAllCodesHandling(int32_t action) override {
        return Op("SetAllCodesHandling", [&]() -> HRESULT {
            s_.Record({{"op", "SetAllCodesHandling"}, {"action", action}});
            return com::S_OK;
        });
    }
    HRESULT COM_CALL SetXmtrStatusMaskHandling(int32_t mask, int32_t action) override {
        return Op("SetXmtrStatusMaskHandling", [&]() -> HRESULT {
            s_.Record({{"op", "SetXmtrStatusMaskHandling"}, {"mask", mask}, {"action", action}});
            return com::S_OK;
        });
    }
    HRESULT COM_CALL SetXmtrAllCodesHandling(int32_t action) override {
        return Op("SetXmtrAllCodesHandling", [&]() -> HRESULT {
            s_.Record({{"op", "SetXmtrAllCodesHandling"}, {"action", action}});
            return com::S_OK;
        });
    }

    HRESULT COM_CALL Acknowledgement(std::string_view prompt, hc::VarIds ids, int32_t* result) override {
        return Op("Acknowledgement", [&]() -> HRESULT {
            if (!result) return com::E_POINTER;
            Event e = s_.DialogEvent("Acknowledgement", prompt, ids);
            // Built whether or not the prompt has a placeholder, because the dialog needs the full
            // text while the event repeats it only when it differs.
            std::string shown = s_.Shown(prompt, ids);
            Dialog d{.op = "Acknowledgement", .shown = shown};
            Answer a;
            *result = 0;
            return s_.Ask(d, e, a);
        });
    }
    HRESULT COM_CALL DelayFor(int32_t seconds, std::string_view prompt, hc::VarIds ids) override {
        return Op("DelayFor", [&]() -> HRESULT {
            Event e = s_.DialogEvent("DelayFor", prompt, ids);
            e.Add("seconds", seconds);
            std::string shown = s_.Shown(prompt, ids);
            // There is no waiting here; the operator gets the number of seconds and decides when
            // to answer.
            Dialog d{.op = "DelayFor", .shown = shown, .seconds = seconds};
            Answer a;
            return s_.Ask(d, e, a);
        });
    }
    HRESULT COM_CALL DisplayResponseStatus(int32_t command, std::uint8_t code) override {
        return Op("DisplayResponseStatus", [&]() -> HRESULT {
            Event e{{"op", "DisplayResponseStatus"}, {"command", command}, {"response_code", code}};
            // Empty when the options supply no text for the code; the operator still gets the
            // number itself.
            std::string text = s_.ResponseText(command, code);
            Dialog d{.op = "DisplayResponseStatus", .shown = text, .command = command, .responseCode = code};
            Answer a;
            return s_.Ask(d, e, a);
        });
    }
    HRESULT COM_CALL SelectFromList(std::string_view prompt, hc::VarIds ids, std::string_view options, int32_t* choice) override {
        return Op("SelectFromList", [&]() -> HRESULT {
            if (!choice) return com::E_POINTER;
            Event e = s_.DialogEvent("SelectFromList", prompt, ids);
            e.Add("options", options);
            std::string shown = s_.Shown(prompt, ids);
            Dialog d{.op = "SelectFromList", .shown = shown, .options = options};
            Answer a;
            // The result is kept so that the choice can be set on each outcome: an abort, a
            // failure or any answer other than a choice gives the body -1.
            HRESULT hr = s_.Ask(d, e, a);
            *choice = a.kind == Answer::Choice ? a.choice : -1;
            return hr;
        });
    }
    HRESULT COM_CALL GetDevVarValue(std::string_view prompt, hc::VarIds ids, std::string_view name, int32_t* result) override {
        return Op("GetDevVarValue", [&]() -> HRESULT {
            if (!result) return com::E_POINTER;
            *result = 0;
            Event e = s_.DialogEvent("GetDevVarValue", prompt, ids);
            e.Add("name", name);
            std::string shown = s_.Shown(prompt, ids);
            Dialog d{.op = "GetDevVarValue", .shown = shown, .variable = name};
            // Left unset for an unknown name. The question is asked anyway, but its answer is then
            // not stored.
            if (s_.Known(name)) d.current = s_.k.Value(name);
            Answer a;
            if (HRESULT hr = s_.Ask(d, e, a); com::Failed(hr)) return hr;
            if (a.kind == Answer::Value && s_.Known(name)) {
                // Numbers keep an integer variable integer; anything else held as a 4-byte float.
                com::Variant v = a.value;
                // Both the current and the new value must be integers for the integer to be kept.
                // An answer of 5 to a variable holding 1.5 is stored as the float 5.0, and 2.5
                // given to an integer variable turns it into a float; text passes unchanged.
                if (!v.isText() && !(d.current.isInteger() && a.value.isInteger()))
                    v = com::Variant::R4(static_cast<float>(*a.value.number()));
                s_.Assign(name, v);
            }
            return com::S_OK;
        });
    }

    HRESULT COM_CALL AddAbortMethod(std::string_view name, VBool* ok) override {
        return Op("AddAbortMethod", [&]() -> HRESULT {
            if (!ok) return com::E_POINTER;
            s_.Record({{"op", "AddAbortMethod"}, {"name", name}});
            // Only methods the host knows can go on the list.
            *ok = com::ToVBool(s_.k.Find(name, ht::KindMethod) != nullptr);
            // The list does not filter duplicates, so a method added twice stands in it twice.
            if (*ok) s_.abortList.emplace_back(name);
            return com::S_OK;
        });
    }
    HRESULT COM_CALL RemoveAbortMethod(std::string_view name, VBool* ok) override {
        return Op("RemoveAbortMethod", [&]() -> HRESULT {
            if (!ok) return com::E_POINTER;
            s_.Record({{"op", "RemoveAbortMethod"}, {"name", name}});
            // Finds the first match only: of two equal entries one stays. A name that is not on
            // the list gives false, not an error.
            auto it = std::find(s_.abortList.begin(), s_.abortList.end(), name);
            *ok = com::ToVBool(it != s_.abortList.end());
            if (it != s_.abortList.end()) s_.abortList.erase(it);
            return com::S_OK;
        });
    }
    HRESULT COM_CALL ProcessAbort() override {
        return Op("ProcessAbort", [&]() -> HRESULT {
            s_.Record({{"op", "ProcessAbort"}});
            // Raises the flag and returns normally; nothing here stops the body, which goes on
            // until it returns by itself.
            s_.aborted = true;
            return com::S_OK;
        });
    }

    HRESULT COM_CALL FAssign(std::string_view name, float value, VBool* ok) override {
        return Op("FAssign", [&]() -> HRESULT {
            return AssignValue("FAssign", name, com::Variant::R4(value), ok);
        });
    }
    HRESULT COM_CALL AssignInt(std::string_view name, int16_t value, VBool* result) override {
        return Op("AssignInt", [&]() -> HRESULT {
            return AssignValue("AssignInt", name, com::Variant::I2(value), result);
        });
    }
    HRESULT COM_CALL IAssign(std::string_view name, int16_t value, VBool* result) override {
        return Op("IAssign", [&]() -> HRESULT {
            return AssignValue("IAssign", name, com::Variant::I2(value), result);
        });
    }
    HRESULT COM_CALL VAssign(std::string_view dest, std::string_view source, VBool* result) override {
        return Op("VAssign", [&]() -> HRESULT {
            if (!result) return com::E_POINTER;
            // The two names are treated differently: an unknown source fails the call, as there is
            // no value to copy, while an unknown destination only gives false.
            if (!s_.Known(source)) return Fail(com::E_INVALIDARG, "VAssign: no variable named '" + std::string(source) + "'");
            com::Variant v = s_.k.Value(source);
            s_.Record({{"op", "VAssign"}, {"name", dest}, {"source", source}, {"value", v}});
            *result = com::ToVBool(s_.Known(dest));
            // The value is stored with the type it had in the source, without conversion to the
            // destination's.
            if (*result) s_.Assign(dest, v);
            return com::S_OK;
        });
    }
    HRESULT COM_CALL IntValue(std::string_view name, int16_t* value) override {
        return Op("IntValue", [&]() -> HRESULT { return ReadInt("IntValue", name, value); });
    }
    HRESULT COM_CALL IVarValue(std::string_view name, int16_t* value) override {
        return Op("IVarValue", [&]() -> HRESULT { return ReadInt("IVarValue", name, value); });
    }
    HRESULT COM_CALL IGetVal(int16_t* value) override {
        return Op("IGetVal", [&]() -> HRESULT {
            if (!value) return com::E_POINTER;
            if (s_.opt.actionVariable.empty())
                return Fail(com::E_FAIL, NoActionVariable("IGetVal", s_.opt.actionCandidates));
            HRESULT hr = ToInt(s_.opt.actionVariable, value);
            // Recorded only on success, since *value is not set by a failed conversion.
            if (com::Succeeded(hr))
                s_.Record({{"op", "IGetVal"}, {"name", s_.opt.actionVariable}, {"value", *value}});
            return hr;
        });
    }
    HRESULT COM_CALL ISetVal(int16_t value, int16_t* result) override {
        return Op("ISetVal", [&]() -> HRESULT {
            if (!result) return com::E_POINTER;
            if (s_.opt.actionVariable.empty())
                return Fail(com::E_FAIL, NoActionVariable("ISetVal", s_.opt.actionCandidates));
            // Wrapped as a Variant so the transcript shows the type as well as the number,
            // {"int16": 5} for 5; IGetVal records the bare number.
            s_.Record({{"op", "ISetVal"}, {"name", s_.opt.actionVariable}, {"value", com::Variant::I2(value)}});
            s_.Assign(s_.opt.actionVariable, com::Variant::I2(value));
            *result = value;
            return com::S_OK;
        });
    }
    HRESULT COM_CALL SaveValues(int32_t* result) override {
        return Op("SaveValues", [&]() -> HRESULT {
            if (!result) return com::E_POINTER;
            // Assignments already went to the kernel's store; nothing is left to commit.
            s_.Record({{"op", "SaveValues"}});
            *result = 0;
            return com::S_OK;
        });
    }
    HRESULT COM_CALL Send(int32_t command, ht::MethodString* status, int32_t* result) override {
        return Op("Send", [&]() -> HRESULT {
            // Both pointers are tested before the command goes out, so a bad call has no effect on
            // the device or the command count.
            if (!status || !result) return com::E_POINTER;
            StatusTriple r;
            if (HRESULT hr = s_.Exchange(command, r); com::Failed(hr)) return hr;
            const char triple[3] = {static_cast<char>(r.responseCode), static_cast<char>(r.commStatus),
                                    static_cast<char>(r.deviceStatus)};
            // The length is given explicitly because the bytes may be 0: a reply of 0, 0, 0 must
            // become a text of three characters, not an empty one.
            status->SetText(std::string_view(triple, 3));
            s_.Record({{"op", "Send"}, {"command", command}, {"response_code", r.responseCode}});
            *result = 0;
            return com::S_OK;
        });
    }
    HRESULT COM_CALL SendCommand(int32_t command, int32_t* result) override {
        return Op("SendCommand", [&]() -> HRESULT {
            if (!result) return com::E_POINTER;
            StatusTriple r;
            // The same exchange as in Send, with the same limit and failures, but the body gets no
            // status bytes; only the transcript shows the response code.
            if (HRESULT hr = s_.Exchange(command, r); com::Failed(hr)) return hr;
            s_.Record({{"op", "SendCommand"}, {"command", command}, {"response_code", r.responseCode}});
            *result = 0;
            return com::S_OK;
        });
    }
    HRESULT COM_CALL VarId(std::string_view name, int16_t* id) override {
        return Op("VarId", [&]() -> HRESULT {
            if (!id) return com::E_POINTER;
            *id = s_.IdOf(name);
            // An unknown name is recorded with identifier 0 and the call succeeds.
            s_.Record({{"op", "VarId"}, {"name", name}, {"id", *id}});
            return com::S_OK;
        });
    }
    HRESULT COM_CALL DictionaryText(std::string_view text, std::string* out) override {
        return Op("DictionaryText", [&]() -> HRESULT {
            if (!out) return com::E_POINTER;
            *out = env::DictionaryText(text, s_.opt.language);
            // The member hides the free function of the same name, which is why the call above is
            // qualified with its namespace.
            if (s_.opt.allEvents) s_.Record({{"op", "DictionaryText"}, {"text", text}, {"result", *out}});
            return com::S_OK;
        });
    }
    HRESULT COM_CALL SetMethodLocals(ht::ArgumentList* locals) override {
        return Op("SetMethodLocals", [&]() -> HRESULT {
            if (!locals) return com::E_POINTER;
            // The locals serve only the full transcript, so without it the list is not looked at.
            if (!s_.opt.allEvents) return com::S_OK;
            // Read through the references, as a dialog would.
            json values = json::array();
            for (const auto& a : ht::rec::As<ht::rec::ArgumentList>(locals)->args) {
                json v;
                // Three shapes are told apart: a text buffer with its capacity, an array when the
                // count is above 0, and otherwise a single number.
                if (a.text) v = json{{"capacity", a.text->Size()}, {"text", a.text->Text()}};
                else if (a.count > 0) v = std::vector<int32_t>(a.ints, a.ints + a.count);
                else v = *a.ints;
                values.push_back(json{{"key", a.key}, {"value", v}});
            }
            s_.Record({{"op", "SetMethodLocals"}, {"locals", values}});
            return com::S_OK;
        });
    }

private:
    // The common way into the operations of the interface. Exceptions end at the boundary, and the
    // gate, when there is one, is asked before the body runs and can refuse it by returning a
    // failure.
    template <class Body>
    HRESULT Op(std::string_view name, Body&& body) {
        return com::Boundary(kSource, [&]() -> HRESULT {
            if (s_.opt.gate) {
                bool abort = false;
                // The number tells the gate which body is calling, since several can be open at
                // once.
                HRESULT hr = s_.opt.gate(number_, name, abort);
                // Taken over before the result is tested, so an abort counts even when the gate
                // also refuses the operation. An AbortStatus call that passes the gate this way
                // already reports true.
                if (abort) s_.aborted = true;
                if (com::Failed(hr)) return hr;
            }
            return body();
        });
    }

    HRESULT AssignValue(const char* opName, std::string_view name, const com::Variant& v, VBool* ok) {
        if (!ok) return com::E_POINTER;
        // Recorded before the name is looked up, so an assignment that comes to nothing still
        // shows in the transcript.
        s_.Record({{"op", opName}, {"name", name}, {"value", v}});
        // A name that is no variable ("!Nothing!" from an unresolved reference) assigns nothing.
        *ok = com::ToVBool(s_.Known(name));
        if (*ok) s_.Assign(name, v);
        return com::S_OK;
    }
    // Converts to the 16 bits the interface offers: 300 stays 300, while a larger number keeps its
    // low 16 bits, so 70000 comes back as 4464. An unknown name and a value that is no number fail
    // with different codes.
    HRESULT ToInt(std::string_view name, int16_t* value) {
        if (!s_.Known(name)) return Fail(com::E_INVALIDARG, "no variable named '" + std::string(name) + "'");
        auto n = s_.k.Value(name).integer();
        if (!n) return Fail(com::DISP_E_TYPEMISMATCH, "the value of '" + std::string(name) + "' is not a number");
        *value = static_cast<int16_t>(*n);
        return com::S_OK;
    }
    // Tests the pointer itself because ToInt writes through it without looking.
    HRESULT ReadInt(const char* opName, std::string_view name, int16_t* value) {
        if (!value) return com::E_POINTER;
        HRESULT hr = ToInt(name, value);
        if (com::Succeeded(hr)) s_.Record({{"op", opName}, {"name", name}, {"value", *value}});
        return hr;
    }

    MethodHost::State& s_;
    std::string method_;
    int number_;
};

}  // namespace

// Null services mean the kernel's own interface; a caller can pass another one for the component
// to use during the run. The provider captures the state by plain pointer, so it must not outlive
// this object.
MethodHost::MethodHost(Kernel& kernel, Operator& op, CommandSender& channel, RunOptions options,
                       hc::IKernel* services)
    : kernel_(kernel),
      services_(services ? services : kernel.kernel()), state_(std::make_unique<State>(kernel, op, channel, std::move(options))) {
    kernel_.SetEnvironmentProvider([s = state_.get()](int32_t obj, std::string_view name, hc::IMethodEnvironment** out) {
        if (obj != kRunHandle) return Fail(com::E_INVALIDARG, "no method run with handle " + std::to_string(obj));
        auto* env = new Environment(*s, name);
        // This reference belongs to the caller, and releasing it leads to the "end" event.
        env->AddRef();
        *out = env;
        return com::S_OK;
    });
}

// The provider is withdrawn first; members are destroyed after this body, so the kernel holds no
// pointer to the state once it is gone.
MethodHost::~MethodHost() { kernel_.SetEnvironmentProvider({}); }

RunResult MethodHost::Run(std::string_view method, bool inAbort) {
    State& s = *state_;
    // Replaces only the base part. Events, abort list and counters of the run before are gone,
    // while the kernel's values are left as they are.
    static_cast<RunState&>(s) = RunState{.topInAbort = inAbort};
    kernel_.ClearLogs();
    // Otherwise a run that fails without a text of its own would report the message of an earlier
    // failure.
    com::ClearErrorInfo();

    RunResult r;
    VBool flag = com::ToVBool(inAbort);
    r.hr = kernel_.model()->ExecuteMethodBody(services_, kernel_.componentModel(), method, kRunHandle, &flag);
    if (com::Failed(r.hr)) r.error = com::GetErrorInfo().description;
    r.noAnswerFor = s.noAnswerFor;
    r.endedByUser = s.endedByUser;

    json events = json::array();
    for (const Event& e : s.events) events.push_back(e.ToJson());
    json assigned = json::object();
    // Reads the kernel after the body has returned: a variable set to 1 and then to 2 appears
    // once, with 2, at the place of its first assignment.
    for (const auto& name : s.assigned) assigned[name] = Tagged(kernel_.Value(name));
    // Built for a failed run too, so it shows the events up to the point where the run ended.
    r.transcript = json{{"method", method},
                        {"events", std::move(events)},
                        {"aborted", s.aborted},
                        {"abort_methods", s.abortList},
                        {"assigned", assigned},
                        {"diagnostics", kernel_.diagnostics()}};
    return r;
}

// Copies the matching events in transcript order. at() throws when "events" or an event's "op" is
// missing, so the input must have the form Run produces.
std::vector<json> EventsOf(const json& transcript, std::string_view op) {
    std::vector<json> out;
    for (const auto& e : transcript.at("events"))
        if (e.at("op") == op) out.push_back(e);
    return out;
}

}  // namespace host::env
