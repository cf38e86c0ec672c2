/*
 * Carries out a body's requests by calling the host's method environment and passing each call's
 * result code to com::Check. Dialogs first hand over the current locals, then call the host, then
 * test for an abort; commands skip the locals, and variable access skips both steps. On an abort
 * the registered abort methods run nested through ExecuteBodyNamed, and then LeaveBody unwinds the
 * body up to ExecuteBody. Any operation that ends in the abort test may therefore never return to
 * its caller.
 */
#include "src/methods/run.h"

#include <string>

#include "src/methods/methods.h"

namespace ddc::methods {
namespace {

// Diagnostics for the two kind checks in AnalogValue, on the array element and on its member.
constexpr std::string_view kMustBeCollections = "reference must evaluate to collections";
constexpr std::string_view kMustBeVariableInBody = "reference must evaluate to Variable";

}  // namespace

// The caller owns the result and must keep it while a Local or a prompt refers to it, since those
// hold plain pointers.
ComPtr<ht::MethodString> NewBuffer(int32_t capacity) {
    auto s = ht::New<ht::MethodString>();
    NotNothing(s.get(), "MethodString")->SetSize(capacity);
    return s;
}

// The context and inAbort are kept as references, so both must outlive the run. The environment is
// tested for null as well as for a failed call, because every later operation goes through it.
Run::Run(Ctx& c, std::string_view name, int32_t obj, VBool& inAbort) : c_(c), obj_(obj), inAbort_(inAbort) {
    com::Check(c_.model()->MethodEnvironment(obj, name, env_.put()), "IComponentModel.MethodEnvironment");
    NotNothing(env_.get(), "MethodEnvironment");
    // No body uses the second interface, but a host that cannot give it is not the host we run on.
    com::Check(env_->QueryInterface(hc::IID_IMethodEnvironment2, reinterpret_cast<void**>(env2_.put())),
               "IMethodEnvironment2");
}

void Run::Say(ht::MethodString* buffer, std::string_view text) {
    std::string shown;
    com::Check(env_->DictionaryText(text, &shown), "IMethodEnvironment.DictionaryText");
    buffer->SetText(shown);
}

// Builds a new list each time. The text pointer is tested first, then the count: Local::Array on
// three integers has count 3 and goes in as an array, while Local::Int has count 0 and goes in as
// a single integer. Without SetLocals an empty list is still handed over.
void Run::HandOverLocals() {
    auto list = ht::New<ht::ArgumentList>();
    NotNothing(list.get(), "ArgumentList");
    for (const Local& l : locals_) {
        if (l.text)
            list->AddText(l.key, l.text);
        else if (l.count > 0)
            list->AddIntArray(l.key, l.ints, l.count);
        else
            list->AddInt(l.key, l.ints);
    }
    com::Check(env_->SetMethodLocals(list.get()), "IMethodEnvironment.SetMethodLocals");
}

// The abort check. Both flags are 16-bit Booleans: only a host true (all bits) outside an abort
// method leaves a non-zero result.
void Run::Check() {
    VBool flag = com::VFalse;
    com::Check(env_->AbortStatus(&flag), "IMethodEnvironment.AbortStatus");
    // With a true of -1 and inAbort 0, -1 & ~0 is -1 and the abort goes ahead; with inAbort -1,
    // ~(-1) is 0 and the result is 0. The complement works bit by bit, so inAbort must be exactly
    // 0 or -1: a value of 1 would leave -2 and start the protocol again.
    if (static_cast<int16_t>(flag & ~inAbort_) == 0) return;
    RunAbortMethods();
    throw LeaveBody{};
}

// The list is read now, at the moment of the abort; each method runs nested, as an abort method.
void Run::RunAbortMethods() {
    // Count is asked again on each turn, so the loop follows a list whose length changes while it
    // runs.
    ComPtr<ht::ReferenceList> list;
    com::Check(env_->AbortMethods(list.put()), "IMethodEnvironment.AbortMethods");
    NotNothing(list.get(), "AbortMethods");
    for (int32_t i = 0; i < list->Count(); ++i) {
        ComPtr<ht::ItemReference> ref(list->Item(i));
        ComPtr<hc::ItemTable> table;
        com::Check(c_.model()->ItemTable(table.put()), "IComponentModel.ItemTable");
        ComPtr<hc::ItemEntry> entry;
        com::Check(NotNothing(table.get(), "ItemTable")->Lookup(ref.get(), entry.put()), "ItemTable.Lookup");
        ComPtr<ht::MethodItem> method(entry ? entry->Method() : nullptr);  // taken, as the host expects
        // Set anew for each abort method. A true here makes Check return early inside the nested
        // body, so its own dialogs do not start the protocol again while the host still reports
        // the abort.
        VBool nested = com::VTrue;
        ExecuteBodyNamed(c_, ref->Name(), obj_, nested);
    }
    // A second list is requested after the abort methods have run, instead of reusing the first.
    // The methods fetched from it are released on each turn without being run.
    ComPtr<ht::ReferenceList> again;
    com::Check(env_->AbortMethods(again.put()), "IMethodEnvironment.AbortMethods");
    NotNothing(again.get(), "AbortMethods");
    for (int32_t i = 0; i < again->Count(); ++i) {
        ComPtr<ht::MethodItem> unused;
        com::Check(c_.kernel()->GetMethod(again->Item(i), unused.put()), "IKernel.GetMethod");
    }
}

void Run::Acknowledgement(ht::MethodString* prompt, hc::VarIds ids) {
    HandOverLocals();
    int32_t ignored = 0;
    com::Check(env_->Acknowledgement(prompt->Text(), ids, &ignored), "IMethodEnvironment.Acknowledgement");
    Check();
}

// The choice is returned only if no abort is found; otherwise Check throws and the caller gets no
// value.
int32_t Run::SelectFromList(ht::MethodString* prompt, hc::VarIds ids, ht::MethodString* options) {
    HandOverLocals();
    int32_t choice = 0;
    com::Check(env_->SelectFromList(prompt->Text(), ids, options->Text(), &choice), "IMethodEnvironment.SelectFromList");
    Check();
    return choice;
}

void Run::GetDevVarValue(ht::MethodString* prompt, hc::VarIds ids, std::string_view var) {
    HandOverLocals();
    int32_t ignored = 0;
    com::Check(env_->GetDevVarValue(prompt->Text(), ids, var, &ignored), "IMethodEnvironment.GetDevVarValue");
    Check();
}

void Run::DelayFor(int32_t seconds, ht::MethodString* prompt, hc::VarIds ids) {
    HandOverLocals();
    com::Check(env_->DelayFor(seconds, prompt->Text(), ids), "IMethodEnvironment.DelayFor");
    Check();
}

void Run::DisplayResponseStatus(int32_t command, std::uint8_t code) {
    com::Check(env_->DisplayResponseStatus(command, code), "IMethodEnvironment.DisplayResponseStatus");
    Check();
}

// The host writes a 16-bit id, which is widened on return. Unlike IntValue, this lookup can end
// the body through the abort test.
int32_t Run::VarId(std::string_view var) {
    int16_t id = 0;
    com::Check(env_->VarId(var, &id), "IMethodEnvironment.VarId");
    Check();
    return id;
}

// If the host reports an abort after this call, the abort methods run from here and the body is
// left.
void Run::ProcessAbort() {
    com::Check(env_->ProcessAbort(), "IMethodEnvironment.ProcessAbort");
    Check();
}

// Byte 0 of the status buffer is read after the abort test, so an aborted send yields no response
// code. The buffer must not be null.
std::uint8_t Run::Send(int32_t command, ht::MethodString* status) {
    int32_t ignored = 0;
    com::Check(env_->Send(command, status, &ignored), "IMethodEnvironment.Send");
    Check();
    return status->ByteAt(0);
}

void Run::SendCommand(int32_t command) {
    int32_t ignored = 0;
    com::Check(env_->SendCommand(command, &ignored), "IMethodEnvironment.SendCommand");
    Check();
}

// As in the other assignments, `ok` is not examined, so the caller learns only of a failed call.
void Run::FAssign(std::string_view var, float value) {
    VBool ok = com::VFalse;
    com::Check(env_->FAssign(var, value, &ok), "IMethodEnvironment.FAssign");
}

void Run::AssignInt(std::string_view var, int16_t value) {
    VBool ok = com::VFalse;
    com::Check(env_->AssignInt(var, value, &ok), "IMethodEnvironment.AssignInt");
}

void Run::IAssign(std::string_view var, int16_t value) {
    VBool ok = com::VFalse;
    com::Check(env_->IAssign(var, value, &ok), "IMethodEnvironment.IAssign");
}

void Run::VAssign(std::string_view dest, std::string_view source) {
    VBool ok = com::VFalse;
    com::Check(env_->VAssign(dest, source, &ok), "IMethodEnvironment.VAssign");
}

// Without an abort test, a series of reads such as the one in ComputeOption runs to its end and
// the flag is still written.
int16_t Run::IntValue(std::string_view var) {
    int16_t v = 0;
    com::Check(env_->IntValue(var, &v), "IMethodEnvironment.IntValue");
    return v;
}

int16_t Run::IVarValue(std::string_view var) {
    int16_t v = 0;
    com::Check(env_->IVarValue(var, &v), "IMethodEnvironment.IVarValue");
    return v;
}

// Takes no variable name, so the host determines which value is meant. UnlockPreventTot pairs it
// with ISetVal: a 16 read here is written back as 1.
int16_t Run::IGetVal() {
    int16_t v = 0;
    com::Check(env_->IGetVal(&v), "IMethodEnvironment.IGetVal");
    return v;
}

void Run::ISetVal(int16_t value) {
    int16_t ignored = 0;
    com::Check(env_->ISetVal(value, &ignored), "IMethodEnvironment.ISetVal");
}

// Assignments meant to be saved must come first, as in SetLocalCode, which writes local_code
// before calling this.
void Run::SaveValues() {
    int32_t ignored = 0;
    com::Check(env_->SaveValues(&ignored), "IMethodEnvironment.SaveValues");
}

void Run::AddAbortMethod(std::string_view method) {
    VBool ok = com::VFalse;
    com::Check(env_->AddAbortMethod(method, &ok), "IMethodEnvironment.AddAbortMethod");
}

void Run::RemoveAbortMethod(std::string_view method) {
    VBool ok = com::VFalse;
    com::Check(env_->RemoveAbortMethod(method, &ok), "IMethodEnvironment.RemoveAbortMethod");
}

void Run::SetAllCodesHandling(int32_t action) {
    com::Check(env_->SetAllCodesHandling(action), "IMethodEnvironment.SetAllCodesHandling");
}
void Run::SetStatusMaskHandling(int32_t mask, int32_t action) {
    com::Check(env_->SetStatusMaskHandling(mask, action), "IMethodEnvironment.SetStatusMaskHandling");
}
void Run::SetXmtrAllCodesHandling(int32_t action) {
    com::Check(env_->SetXmtrAllCodesHandling(action), "IMethodEnvironment.SetXmtrAllCodesHandling");
}
void Run::SetXmtrStatusMaskHandling(int32_t mask, int32_t action) {
    com::Check(env_->SetXmtrStatusMaskHandling(mask, action), "IMethodEnvironment.SetXmtrStatusMaskHandling");
}

// Walks from the array to element 1 to its member, checking each step before the next uses it.
// Every failure returns a null owner with kNothing as the name, so callers can tell it from a real
// variable.
ResolvedName Run::AnalogValue(const AnalogSite& site) const {
    auto array = c_.Array("dynamic_variables");
    // A missing array or element returns without a report from this function; the later failures
    // report the site's line with the element or member column.
    if (!array) return {nullptr, kNothing};
    auto element = c_.Element(array.get(), Variant::I4(1));
    if (!element) return {nullptr, kNothing};
    ht::ItemReference* elementRef = element->Reference();
    if (!elementRef || elementRef->Kind() != ht::KindCollection) {
        c_.Report({kCommonSource, site.line, site.elementCol}, kMustBeCollections);
        return {nullptr, kNothing};
    }
    auto member = c_.Member(element->Collection(), "ANALOG_VALUE");
    if (!member) {
        c_.Report({kCommonSource, site.line, site.memberCol}, kEvaluatesToNothing);
        return {nullptr, kNothing};
    }
    ht::ItemReference* memberRef = member->Reference();
    if (!memberRef || memberRef->Kind() != ht::KindVariable) {
        c_.Report({kCommonSource, site.line, site.memberCol}, kMustBeVariableInBody);
        return {nullptr, kNothing};
    }
    // The name is taken before the entry is moved out, as `member` is empty afterwards. The view
    // stays valid because the entry itself does not move, only its ownership.
    std::string_view name = memberRef->Name();
    return {std::move(member), name};
}

}  // namespace ddc::methods
