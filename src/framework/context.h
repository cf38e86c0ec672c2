// Evaluation context of one Compute operation or method body: value reads through the kernel,
// conditions, resolution through arrays and collections, diagnostics. Nothing is cached: every
// call is one fresh round trip to the host, which is the contract hosts count on.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "hostlib/comps/host_comps.h"

namespace ddc {

using com::ComPtr;
using com::Variant;
using com::VBool;
using std::int16_t;
using std::int32_t;

// Source position of a reference, for diagnostic lines.
struct Pos {
    std::string_view path;
    int line;
    int col;
};

// Paths as the host expects them: two backslashes between parts.
inline constexpr std::string_view kDeviceSource = "src\\\\veltrix40_4_1.ddl";
inline constexpr std::string_view kCommonSource = "00\\\\03\\\\0702\\\\CMN7_2.DDL";
inline constexpr std::string_view kUniversalSource = "00\\\\02\\\\0501\\\\UNIV5.DDL";

// Diagnostic endings.
inline constexpr std::string_view kEvaluatesToNothing = "reference evaluates to Nothing";
inline constexpr std::string_view kMustBeVariable = "reference must evaluate to variable";

class Ctx {
public:
    Ctx(hc::IKernel* kernel, hc::IComponentModel* model) : kernel_(kernel), model_(model) {}

    hc::IKernel* kernel() const { return kernel_; }
    hc::IComponentModel* model() const { return model_; }

    // A new host reference set to (name, kind).
    static ComPtr<ht::ItemReference> Ref(std::string_view name, int32_t kind);

    // One fresh read of a variable (new reference, GetVariable). Never null: a missing object is
    // an error, as using an unset object variable would be.
    ComPtr<ht::VariableItem> Variable(std::string_view name) const;
    Variant Value(std::string_view name) const { return Variable(name)->Value(); }

    // Atoms: each reads its operand afresh and compares it by value with the literal.
    bool Eq(std::string_view var, double lit) const;
    bool Ne(std::string_view var, double lit) const;
    bool Gt(std::string_view var, double lit) const;
    bool Lt(std::string_view var, double lit) const;
    // The value counts as true when it is not zero.
    bool Truth(std::string_view var) const;

    // Plain combinations: a braced list is evaluated left to right and completely, so every atom
    // reads its operand. Nested rules use ?: or && / ||, which read only the branch taken.
    static bool All(std::initializer_list<bool> atoms) {
        bool r = true;
        for (bool a : atoms) r = r && a;
        return r;
    }
    static bool Any(std::initializer_list<bool> atoms) {
        bool r = false;
        for (bool a : atoms) r = r || a;
        return r;
    }

    // A value read for a comparison, as a number: empty is 0, a text must read as a number in full;
    // otherwise the type-mismatch error names `var`. Comparing this with a literal gives the same
    // answer as com::CompareByValue, without building a Variant for the literal.
    static double NumberOf(const Variant& value, std::string_view var) {
        switch (value.type()) {
            case com::VarType::Empty: return 0.0;
            case com::VarType::I2:
            case com::VarType::Bool: return value.i2();
            case com::VarType::I4: return value.i4();
            case com::VarType::UI1: return value.ui1();
            case com::VarType::R4: return value.r4();
            case com::VarType::R8: return value.r8();
            default: return TextNumber(value, var);
        }
    }

    // Kernel look-ups that may legitimately yield nothing.
    ComPtr<ht::ItemArray> Array(std::string_view name) const;
    ComPtr<ht::CollectionItem> Collection(std::string_view name) const;
    ComPtr<ht::MethodItem> Method(std::string_view name) const;
    ComPtr<hc::ItemEntry> Element(ht::ItemArray* array, const Variant& index) const;
    ComPtr<hc::ItemEntry> Member(ht::CollectionItem* collection, std::string_view member) const;

    // One line to the diagnostic log: "<path>:<line 4>,<col 3>: <ending>".
    void Report(const Pos& pos, std::string_view ending) const;

private:
    int Compare(std::string_view var, double lit) const;
    static double TextNumber(const Variant& value, std::string_view var);

    hc::IKernel* kernel_;
    hc::IComponentModel* model_;
};

// Formats a diagnostic line into buf; returns the used part.
std::string_view FormatDiagnostic(char* buf, std::size_t size, const Pos& pos, std::string_view ending);

// Shared helpers of the attribute procedures.
void ClearVariableClasses(ht::VariableClassSet* set);
void ClearVariableHandling(ht::VariableItem* item);
void ClearMethodClasses(ht::MethodClassSet* set);

// Raises the error a VB-style procedure raises when it uses an object that is nothing.
[[noreturn]] void ThrowNothing(std::string_view what);

template <class T>
T* NotNothing(T* p, std::string_view what) {
    if (!p) ThrowNothing(what);
    return p;
}

}  // namespace ddc
