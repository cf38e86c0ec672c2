/*
 * Turns item names into host objects through the kernel, compares variable values with numbers and
 * writes diagnostic lines. Each look-up by name builds a new reference, passes it to the kernel
 * and checks the result code. A missing variable raises an error, while a missing array,
 * collection or method comes back as null for the caller to test. The comparison atoms share one
 * three-way compare over a fresh read.
 */
#include "src/framework/context.h"

#include <charconv>
#include <cstdio>
#include <string>

namespace ddc {

ComPtr<ht::ItemReference> Ctx::Ref(std::string_view name, int32_t kind) {
    auto r = ht::New<ht::ItemReference>();
    NotNothing(r.get(), "ItemReference");
    r->Set(name, kind);
    return r;
}

ComPtr<ht::VariableItem> Ctx::Variable(std::string_view name) const {
    auto ref = Ref(name, ht::KindVariable);
    ComPtr<ht::VariableItem> v;
    com::Check(kernel_->GetVariable(ref.get(), v.put()), "IKernel.GetVariable");
    // The call can succeed and still leave the pointer empty, so this test comes on top of the
    // result check and names the variable in the error.
    if (!v) ThrowNothing(name);
    return v;
}

double Ctx::TextNumber(const Variant& value, std::string_view var) {
    // A value that does not convert raises the error below instead of counting as 0; only an empty
    // value does that, in NumberOf.
    if (auto n = value.number()) return *n;
    throw com::ComError(com::DISP_E_TYPEMISMATCH, "DDDataModel",
                        "type mismatch: the value of '" + std::string(var) + "' is not a number");
}

// For a value of 3 against the literal 1 the result is 1, so Gt and Ne hold while Eq and Lt do
// not.
int Ctx::Compare(std::string_view var, double lit) const {
    const double x = NumberOf(Variable(var)->Value(), var);
    if (x < lit) return -1;
    if (x > lit) return 1;
    if (x == lit) return 0;
    return 2;  // unordered (NaN): no comparison holds
}

bool Ctx::Eq(std::string_view var, double lit) const { return Compare(var, lit) == 0; }
// NaN gives 2 in Compare, which differs from 0, so Ne and Truth are true for it while Eq, Gt and
// Lt are false.
bool Ctx::Ne(std::string_view var, double lit) const { return Compare(var, lit) != 0; }
bool Ctx::Gt(std::string_view var, double lit) const { return Compare(var, lit) == 1; }
bool Ctx::Lt(std::string_view var, double lit) const { return Compare(var, lit) == -1; }
bool Ctx::Truth(std::string_view var) const { return Compare(var, 0) != 0; }

ComPtr<ht::ItemArray> Ctx::Array(std::string_view name) const {
    auto ref = Ref(name, ht::KindArray);
    ComPtr<ht::ItemArray> a;
    com::Check(kernel_->GetArray(ref.get(), a.put()), "IKernel.GetArray");
    return a;
}

ComPtr<ht::CollectionItem> Ctx::Collection(std::string_view name) const {
    auto ref = Ref(name, ht::KindCollection);
    ComPtr<ht::CollectionItem> c;
    com::Check(kernel_->GetCollection(ref.get(), c.put()), "IKernel.GetCollection");
    return c;
}

ComPtr<ht::MethodItem> Ctx::Method(std::string_view name) const {
    auto ref = Ref(name, ht::KindMethod);
    ComPtr<ht::MethodItem> m;
    com::Check(kernel_->GetMethod(ref.get(), m.put()), "IKernel.GetMethod");
    return m;
}

// A null array raises an error before the kernel is asked, but a null entry is returned as it is,
// so callers must test the result.
ComPtr<hc::ItemEntry> Ctx::Element(ht::ItemArray* array, const Variant& index) const {
    ComPtr<hc::ItemEntry> e;
    com::Check(kernel_->ResolveElement(NotNothing(array, "array"), index, e.put()), "IKernel.ResolveElement");
    return e;
}

ComPtr<hc::ItemEntry> Ctx::Member(ht::CollectionItem* collection, std::string_view member) const {
    ComPtr<hc::ItemEntry> e;
    com::Check(kernel_->ResolveMember(NotNothing(collection, "collection"), Variant::Str(member), e.put()),
               "IKernel.ResolveMember");
    return e;
}

std::string_view FormatDiagnostic(char* buf, std::size_t size, const Pos& pos, std::string_view ending) {
    int n = std::snprintf(buf, size, "%.*s:%4d,%3d: %.*s", static_cast<int>(pos.path.size()), pos.path.data(), pos.line,
                          pos.col, static_cast<int>(ending.size()), ending.data());
    if (n < 0) return {};
    // snprintf returns the length the full text would need, not what it stored. With a 256-byte
    // buffer and a 300-character line, n is 300 and the view is cut to 255, leaving out the
    // terminator.
    return {buf, std::min(static_cast<std::size_t>(n), size - 1)};
}

void Ctx::Report(const Pos& pos, std::string_view ending) const {
    char buf[256];
    // The view points into the local buffer, so it must not be used after this function returns.
    std::string_view line = FormatDiagnostic(buf, sizeof buf, pos, ending);
    ComPtr<hc::DiagnosticLog> log;
    com::Check(model_->DiagnosticLog(log.put()), "IComponentModel.DiagnosticLog");
    com::Check(NotNothing(log.get(), "DiagnosticLog")->Report(line), "DiagnosticLog.Report");
}

void ClearVariableClasses(ht::VariableClassSet* set) {
    // The upper bound is inclusive, so classes 0 to 12 are cleared. Whatever was set before is
    // lost; set the wanted classes after this call.
    for (int32_t i = 0; i <= 12; ++i) set->SetClass(i, com::VFalse);
}

void ClearVariableHandling(ht::VariableItem* item) {
    item->SetHandling(ht::HandlingWrite, com::VFalse);
    item->SetHandling(ht::HandlingRead, com::VFalse);
}

void ClearMethodClasses(ht::MethodClassSet* set) {
    for (int32_t i = 0; i <= 10; ++i) set->Set(i, com::VFalse);
}

void ThrowNothing(std::string_view what) {
    throw com::ComError(com::E_POINTER, "DDDataModel", "object variable not set: " + std::string(what));
}

}  // namespace ddc
