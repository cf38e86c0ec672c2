// The generic filler: turns one variable record into the host calls of its attribute and validity
// procedures. Order: validity, classes, handling, texts, action lists, type; header_status takes
// its handling and device_status its action list after the type. Nothing here allocates: texts
// are views into the table and every list is a new host object.
#include "src/variables/conditional_attrs.h"
#include "src/variables/definitions.h"
#include "src/variables/enumerations.h"
#include "src/variables/variables.h"

namespace ddc::variables {

namespace {

constexpr com::VBool Flag(bool b) { return b ? com::VTrue : com::VFalse; }

// The item is marked valid before the rule runs, then the rule's result is written over it. With
// assignsOnlyFalse set, a rule that holds gets no second write and the initial true stands; a rule
// that fails writes false either way.
void FillValidity(const Ctx& c, const ValidityRule& rule, ht::VariableItem* v) {
    v->SetValidity(com::VTrue);
    // Kept in a local because the rule reads its operands afresh on each call; calling it again
    // below would repeat those reads.
    bool holds = rule.holds(c);
    if (!(rule.assignsOnlyFalse && holds)) v->SetValidity(Flag(holds));
}

void FillClasses(const Ctx& c, const VarDef& d, ht::VariableItem* v) {
    ht::VariableClassSet* set = NotNothing(v->ClassSet(), "ClassSet");
    ClearVariableClasses(set);
    // A classIf that does not hold replaces the table's classes with LOCAL alone. Without a
    // classIf the table's classes apply unconditionally.
    if (d.classIf && !d.classIf(c)) {
        set->SetClass(LOCAL, com::VTrue);
        return;
    }
    for (std::uint8_t i = 0; i < d.classes.n; ++i) set->SetClass(d.classes.flags[i], com::VTrue);
}

// Only turns flags on. A right passed as false is left as it was, so the caller has to clear the
// handling first.
void SetAccess(ht::VariableItem* v, bool read, bool write) {
    if (read) v->SetHandling(ht::HandlingRead, com::VTrue);
    if (write) v->SetHandling(ht::HandlingWrite, com::VTrue);
}

void FillHandling(const Ctx& c, Handling h, ht::VariableItem* v) {
    // Returns before the clearing step, so None keeps whatever handling the item already has
    // instead of removing it.
    if (h == Handling::None) return;
    ClearVariableHandling(v);
    switch (h) {
        case Handling::None: break;
        case Handling::Read: SetAccess(v, true, false); break;
        case Handling::Write: SetAccess(v, false, true); break;
        case Handling::ReadWrite: SetAccess(v, true, true); break;
        // Reading is granted in both cases; the condition decides only about writing. When
        // WriteProtected holds, the item ends up read-only.
        case Handling::WriteProtect: SetAccess(v, true, !cond::WriteProtected(c)); break;
        case Handling::ServiceCode: SetAccess(v, true, cond::SC(c)); break;
        case Handling::HeaderStatus:
            switch (attrs::HeaderStatus(c)) {
                case attrs::HeaderAccess::WriteOnly: SetAccess(v, false, true); break;
                case attrs::HeaderAccess::ReadOnly: SetAccess(v, true, false); break;
                case attrs::HeaderAccess::ReadWrite: SetAccess(v, true, true); break;
            }
            break;
    }
}

void FillTexts(const Ctx& c, const VarDef& d, ht::VariableItem* v) {
    if (IsSet(d.label)) v->SetLabel(d.label);
    // Runs after the fixed label, so a label set by the rule replaces the one from the table.
    if (d.labelRule) d.labelRule(c, v);
    if (IsSet(d.help)) v->SetHelp(d.help);
    if (IsSet(d.unit)) v->SetConstantUnit(d.unit);
}

// Built last method first, each inserted at the front, so the list ends in definition order.
void FillActions(const VarDef& d, ht::VariableItem* v) {
    for (const ActionList& a : d.actions) {
        if (a.kind == ActionKind::None) continue;
        auto list = ht::New<ht::ReferenceList>();
        NotNothing(list.get(), "ReferenceList");
        for (auto m = a.methods.rbegin(); m != a.methods.rend(); ++m) {
            // Empty names are unused slots. With methods A, B and an empty one, the loop skips the
            // empty slot, inserts B, then A in front of it, giving A, B.
            if (m->empty()) continue;
            list->Add(Ctx::Ref(*m, ht::KindMethod).get(), 1, 0);
        }
        switch (a.kind) {
            case ActionKind::None: break;
            case ActionKind::PreEdit: v->SetPreEditActions(list.get()); break;
            case ActionKind::PostEdit: v->SetPostEditActions(list.get()); break;
            case ActionKind::PostRead: v->SetPostReadActions(list.get()); break;
            case ActionKind::PostWrite: v->SetPostWriteActions(list.get()); break;
        }
    }
}

// Sets defaults first, then applies the table's operations in order, so a later operation of the
// same kind wins over an earlier one.
void FillArithmetic(const Ctx& c, const VarDef& d, ht::VariableType* t) {
    t->SetScalingFactor(com::Variant::I2(1));
    t->SetDisplayFormat("%G");
    t->SetEditFormat("%G");
    t->SetNumericOption(0);
    for (const TypeOp& op : d.ops) {
        switch (op.kind) {
            case TypeOp::None: break;
            case TypeOp::Display: t->SetDisplayFormat(op.format); break;
            case TypeOp::Edit: t->SetEditFormat(op.format); break;
            case TypeOp::Scale: t->SetScalingFactor(op.num.ToVariant()); break;
            case TypeOp::Min: t->SetMinValue(0, op.num.ToVariant()); break;
            case TypeOp::Max: t->SetMaxValue(0, op.num.ToVariant()); break;
        }
    }
    // Comes last so that formats chosen from current values override both the defaults and the
    // table's operations.
    if (d.formats) d.formats(c, t);
}

void FillType(Ctx& c, std::size_t index, const VarDef& d, ht::VariableItem* v) {
    const ht::TypeCode code = d.type.code;
    ComPtr<ht::VariableType> fresh;
    ht::VariableType* t = nullptr;
    // Only float and signed integer types get a descriptor of their own.
    if (code == ht::TypeFloat || code == ht::TypeInteger) {
        // The smart pointer holds its reference until the function returns, so t stays usable for
        // all the calls below.
        fresh = ht::New<ht::VariableType>();
        t = NotNothing(fresh.get(), "VariableType");
        v->SetType(t);
    } else {
        // The remaining types, unsigned included, are filled into the descriptor the item already
        // carries.
        t = NotNothing(v->Type(), "Type");
    }
    t->SetTypeCode(code);
    if (code != ht::TypeFloat) t->SetSize(d.type.size);
    switch (code) {
        case ht::TypeFloat:
        case ht::TypeInteger:
        case ht::TypeUnsigned: FillArithmetic(c, d, t); break;
        case ht::TypeEnumerated:
            t->SetLargestValue(d.largest);
            AddEntries(c, index, t);
            break;
        case ht::TypeBitEnumerated:
            t->SetLargestBit(d.largest);
            AddEntries(c, index, t);
            break;
        default: break;  // text and date: code and size only
    }
}

}  // namespace

// The index must be a valid position in Definitions(). Each late bit is tested once before and
// once after the type, with opposite sense, so handling and actions are each filled exactly once.
void ComputeAttrs(Ctx& c, std::size_t index, ht::VariableItem* v) {
    const VarDef& d = Definitions()[index];
    if (d.validity.holds) FillValidity(c, d.validity, v);
    FillClasses(c, d, v);
    if (!(d.late & LateHandling)) FillHandling(c, d.handling, v);
    FillTexts(c, d, v);
    if (!(d.late & LateActions)) FillActions(d, v);
    FillType(c, index, d, v);
    if (d.late & LateHandling) FillHandling(c, d.handling, v);
    if (d.late & LateActions) FillActions(d, v);
}

// Shares FillValidity with ComputeAttrs, so both apply the rule in the same way.
void ComputeValidity(Ctx& c, std::size_t index, ht::VariableItem* v) {
    const VarDef& d = Definitions()[index];
    if (d.validity.holds) FillValidity(c, d.validity, v);
}

}  // namespace ddc::variables
