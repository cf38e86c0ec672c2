// The run-time contract every method body works through: its method environment, its text
// buffers and locals, the abort check after each dialog or command, and the abort protocol.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "src/framework/context.h"

namespace ddc::methods {

// A method local as the argument list hands it to the environment: a reference, never a copy.
struct Local {
    std::string_view key;
    ht::MethodString* text = nullptr;
    int32_t* ints = nullptr;
    int32_t count = 0;  // 0 for a plain integer, n for an array of n

    static Local Text(std::string_view key, ht::MethodString* s) { return {key, s, nullptr, 0}; }
    static Local Int(std::string_view key, int32_t& v) { return {key, nullptr, &v, 0}; }
    template <std::size_t N>
    static Local Array(std::string_view key, int32_t (&a)[N]) {
        return {key, nullptr, a, static_cast<int32_t>(N)};
    }
};

// A new text buffer of the given capacity.
ComPtr<ht::MethodString> NewBuffer(int32_t capacity);

// Thrown by the abort protocol once the abort methods have run: the body is left at once.
// Caught only by the body dispatcher.
struct LeaveBody {};

// Where a body names dynamic_variables[1].ANALOG_VALUE: the line and the element and member
// columns, for the diagnostics.
struct AnalogSite {
    int line;
    int elementCol;
    int memberCol;
};

// The name that dynamic_variables[1].ANALOG_VALUE resolves to right now; the entry that owns the
// name is kept alive with it.
struct ResolvedName {
    ComPtr<hc::ItemEntry> owner;
    std::string_view name;
};
inline constexpr std::string_view kNothing = "!Nothing!";

// One run of one body. Operations that the contract follows with the abort check do it
// themselves, so a body cannot forget it or add one.
class Run {
public:
    Run(Ctx& c, std::string_view name, int32_t obj, VBool& inAbort);
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // The locals handed over before every dialog, in key order. The span must outlive the run.
    void SetLocals(std::span<const Local> locals) { locals_ = locals; }

    // Prompt text: the multilingual literal in the user's language, into a buffer.
    void Say(ht::MethodString* buffer, std::string_view text);

    // Dialogs: fresh argument list, SetMethodLocals, the operation, the abort check.
    void Acknowledgement(ht::MethodString* prompt, hc::VarIds ids = {});
    int32_t SelectFromList(ht::MethodString* prompt, hc::VarIds ids, ht::MethodString* options);
    void GetDevVarValue(ht::MethodString* prompt, hc::VarIds ids, std::string_view var);
    void DelayFor(int32_t seconds, ht::MethodString* prompt, hc::VarIds ids = {});
    // These take no prompt and hand over no locals.
    void DisplayResponseStatus(int32_t command, std::uint8_t code);
    int32_t VarId(std::string_view var);
    void ProcessAbort();

    // Communication, each followed by the abort check. Send returns the response code.
    std::uint8_t Send(int32_t command, ht::MethodString* status);
    void SendCommand(int32_t command);

    // Variable access and list maintenance: no abort check.
    void FAssign(std::string_view var, float value);
    void AssignInt(std::string_view var, int16_t value);
    void IAssign(std::string_view var, int16_t value);
    void VAssign(std::string_view dest, std::string_view source);
    int16_t IntValue(std::string_view var);
    int16_t IVarValue(std::string_view var);
    int16_t IGetVal();
    void ISetVal(int16_t value);
    void SaveValues();
    void AddAbortMethod(std::string_view method);
    void RemoveAbortMethod(std::string_view method);

    // Status handling (the bodies always pass mask 255, action 0).
    void SetAllCodesHandling(int32_t action);
    void SetStatusMaskHandling(int32_t mask, int32_t action);
    void SetXmtrAllCodesHandling(int32_t action);
    void SetXmtrStatusMaskHandling(int32_t mask, int32_t action);

    // dynamic_variables[1].ANALOG_VALUE, resolved anew for each statement that uses it.
    ResolvedName AnalogValue(const AnalogSite& site) const;

private:
    void HandOverLocals();
    void Check();
    void RunAbortMethods();

    Ctx& c_;
    int32_t obj_;
    VBool& inAbort_;
    ComPtr<hc::IMethodEnvironment> env_;
    ComPtr<com::IUnknown> env2_;
    std::span<const Local> locals_;
};

}  // namespace ddc::methods
