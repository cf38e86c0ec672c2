/*
 * Answers the host's interfaces with objects that keep nothing: setters drop their arguments, and
 * getters return constants or the address of another shared object. Install puts g_factory in
 * place for the objects the component creates, while Kernel and Model hand out the services; the
 * object pointers given out from there lead into the one Objects instance behind O(). With one
 * object per type, results of separate calls are often the same pointer, and no call allocates or
 * frees a host object. The one answer that can be changed is g_value, set by the free function
 * SetValue and read through VariableItem::Value.
 */
#include "bench/null_host.h"

#include <string_view>

namespace bench::null_host {
namespace {

using com::HRESULT;
using com::Variant;
using com::VBool;

// Plain integers without locking, so the counts hold only while one thread at a time calls the
// host. Nothing here sets them back to zero: a user takes differences or resets them through
// counters().
Counters g_counters;
// All variables share it, as there is one VariableItem. Value returns a reference to it, so a
// later SetValue shows through references already handed out.
Variant g_value;

inline void Hit() { ++g_counters.calls; }

// Supplies the reference counting and QueryInterface part of I, leaving a derived struct only the
// interface's own operations. Lifetime does not depend on references: the objects are static, and
// Release deletes nothing.
template <class I>
struct Null : I {
    // The IID is not compared, so there is no "no such interface" answer. The pointer goes out
    // without an AddRef: one QueryInterface adds one to calls and leaves refcounts alone.
    HRESULT QueryInterface(const com::IID&, void** out) override {
        Hit();
        if (!out) return com::E_POINTER;
        *out = static_cast<I*>(this);
        return com::S_OK;
    }
    // The comma operator discards the counter and returns 1. AddRef, AddRef and Release add 3 to
    // refcounts and each returns 1, so the result does not tell how many references are held.
    com::ULONG AddRef() override { return ++g_counters.refcounts, 1; }
    com::ULONG Release() override { return ++g_counters.refcounts, 1; }
};

// The braces are part of the macro, so a declaration that uses it ends without a semicolon. The
// arguments stay unread: a pointer passed to such a setter is neither kept nor given an AddRef.
#define NOTHING { Hit(); }

struct Objects;
// Declared ahead because Objects holds the structs below by value and is complete only after them.
// Members that return another shared object are therefore only declared in their structs and
// defined after O().
Objects& O();

// Name is empty and Kind is KindVariable even after Set, so code that branches on the kind of a
// reference takes its variable branch here.
struct ItemReference final : Null<ht::ItemReference> {
    std::string_view Name() const override { Hit(); return {}; }
    int32_t Kind() const override { Hit(); return ht::KindVariable; }
    void Set(std::string_view, int32_t) override NOTHING
};
// Count stays 0 after any number of Add calls, so a loop bounded by it makes no rounds. Item does
// not check its index and returns the shared ItemReference for every value.
struct ReferenceList final : Null<ht::ReferenceList> {
    void Add(ht::ItemReference*, int32_t, int32_t) override NOTHING
    int32_t Count() const override { Hit(); return 0; }
    ht::ItemReference* Item(int32_t) const override;
};
struct ItemReferenceList final : Null<ht::ItemReferenceList> {
    void Add(ht::ItemReference*) override NOTHING
    int32_t Count() const override { Hit(); return 0; }
    ht::ItemReference* Item(int32_t) const override;
};
// Flags are not stored: SetClass with VTrue followed by Class still gives VFalse.
struct VariableClassSet final : Null<ht::VariableClassSet> {
    void SetClass(int32_t, VBool) override NOTHING
    VBool Class(int32_t) const override { Hit(); return com::VFalse; }
};
struct EnumValue final : Null<ht::EnumValue> {
    void SetValue(int32_t) override NOTHING
    std::string_view Description() const override { Hit(); return {}; }
    void SetDescription(std::string_view) override NOTHING
    void SetHelp(std::string_view) override NOTHING
};
struct OutputClass final : Null<ht::OutputClass> {
    void Set(int32_t, VBool) override NOTHING
    void SetKind(int32_t) override NOTHING
};
struct OutputClassList final : Null<ht::OutputClassList> {
    void Add(ht::OutputClass*) override NOTHING
};
struct StatusClassSet final : Null<ht::StatusClassSet> {
    ht::OutputClassList* OutputClasses() override;
    void SetOutputClasses(ht::OutputClassList*) override NOTHING
    void Set(int32_t, VBool) override NOTHING
};
struct BitEnumValue final : Null<ht::BitEnumValue> {
    void SetValue(int32_t) override NOTHING
    void SetDescription(std::string_view) override NOTHING
    void SetHelp(std::string_view) override NOTHING
    void SetClasses(ht::VariableClassSet*) override NOTHING
    ht::StatusClassSet* StatusClasses() override;
    void SetStatusClasses(ht::StatusClassSet*) override NOTHING
    void SetActions(ht::ItemReference*) override NOTHING
};
struct VariableType final : Null<ht::VariableType> {
    void SetTypeCode(int32_t) override NOTHING
    void SetSize(int16_t) override NOTHING
    void SetNumericOption(int16_t) override NOTHING
    void SetMinValue(int32_t, const Variant&) override NOTHING
    void SetMaxValue(int32_t, const Variant&) override NOTHING
    void SetScalingFactor(const Variant&) override NOTHING
    void SetDisplayFormat(std::string_view) override NOTHING
    void SetEditFormat(std::string_view) override NOTHING
    void SetLargestValue(int32_t) override NOTHING
    void SetLargestBit(int32_t) override NOTHING
    ht::EnumValue* EnumValue(int32_t) override;
    void AddEnumValue(int32_t, ht::EnumValue*) override NOTHING
    void AddBitEnumValue(int32_t, ht::BitEnumValue*) override NOTHING
};
// ClassSet, Type and Entry return non-null pointers from the start, without a setter having run.
// The setters do not change that answer: after SetType(t), Type still returns the shared
// VariableType and not t.
struct VariableItem final : Null<ht::VariableItem> {
    ht::VariableClassSet* ClassSet() override;
    void SetConstantUnit(std::string_view) override NOTHING
    void SetHelp(std::string_view) override NOTHING
    void SetLabel(std::string_view) override NOTHING
    void SetPreEditActions(ht::ReferenceList*) override NOTHING
    void SetPostEditActions(ht::ReferenceList*) override NOTHING
    void SetPostReadActions(ht::ReferenceList*) override NOTHING
    void SetPostWriteActions(ht::ReferenceList*) override NOTHING
    ht::VariableType* Type() override;
    void SetType(ht::VariableType*) override NOTHING
    VBool Validity() const override { Hit(); return com::VTrue; }
    void SetValidity(VBool) override NOTHING
    void SetHandling(int32_t, VBool) override NOTHING
    void SetReference(ht::ItemReference*) override NOTHING
    hc::ItemEntry* Entry() override;
    // Returns a reference, so this call costs the same whatever g_value holds. The member SetValue
    // below drops its argument, so a value the component writes is not read back.
    const Variant& Value() const override { Hit(); return g_value; }
    void SetValue(const Variant&) override NOTHING
};
struct DataItem final : Null<ht::DataItem> {
    void SetMask(int32_t) override NOTHING
    void SetInfo(VBool) override NOTHING
    void SetIndex(VBool) override NOTHING
    void SetKind(int32_t) override NOTHING
    void SetConstant(const Variant&) override NOTHING
    void SetReference(ht::ItemReference*) override NOTHING
};
struct DataItemList final : Null<ht::DataItemList> {
    void Add(ht::DataItem*, int32_t, int32_t) override NOTHING
};
struct Transaction final : Null<ht::Transaction> {
    void SetNumber(int32_t) override NOTHING
    ht::DataItemList* Request() override;
    void SetRequest(ht::DataItemList*) override NOTHING
    ht::DataItemList* Reply() override;
    void SetReply(ht::DataItemList*) override NOTHING
};
struct TransactionList final : Null<ht::TransactionList> {
    void Add(ht::Transaction*) override NOTHING
};
struct ResponseCode final : Null<ht::ResponseCode> {
    void SetValue(int32_t) override NOTHING
    void SetDescription(std::string_view) override NOTHING
    void SetHelp(std::string_view) override NOTHING
    void SetType(int32_t) override NOTHING
};
struct ResponseCodeList final : Null<ht::ResponseCodeList> {
    void Add(ht::ResponseCode*) override NOTHING
};
struct CommandItem final : Null<ht::CommandItem> {
    void SetNumber(int32_t) override NOTHING
    ht::TransactionList* Transactions() override;
    ht::ResponseCodeList* ResponseCodes() override;
    void SetResponseCodes(ht::ResponseCodeList*) override NOTHING
    void SetReference(ht::ItemReference*) override NOTHING
    void SetOperation(int32_t) override NOTHING
    hc::ItemEntry* Entry() override;
};
struct MenuEntry final : Null<ht::MenuEntry> {
    void SetReference(ht::ItemReference*) override NOTHING
    void SetQualifier(int32_t, VBool) override NOTHING
};
struct MenuEntryList final : Null<ht::MenuEntryList> {
    void Add(ht::MenuEntry*, int32_t, int32_t) override NOTHING
};
struct MenuItem final : Null<ht::MenuItem> {
    ht::MenuEntryList* Entries() override;
    void SetEntries(ht::MenuEntryList*) override NOTHING
    void SetLabel(std::string_view) override NOTHING
    void SetReference(ht::ItemReference*) override NOTHING
    hc::ItemEntry* Entry() override;
};
struct MethodClassSet final : Null<ht::MethodClassSet> {
    void Set(int32_t, VBool) override NOTHING
    VBool Get(int32_t) const override { Hit(); return com::VFalse; }
};
// Validity stays VTrue even after SetValidity(VFalse), as in VariableItem, so code that skips
// invalid items does not skip this one.
struct MethodItem final : Null<ht::MethodItem> {
    ht::MethodClassSet* ClassSet() override;
    void SetLabel(std::string_view) override NOTHING
    void SetHelp(std::string_view) override NOTHING
    VBool Validity() const override { Hit(); return com::VTrue; }
    void SetReference(ht::ItemReference*) override NOTHING
    hc::ItemEntry* Entry() override;
    void SetValidity(VBool) override NOTHING
};
// Text, Size and ByteAt agree on an empty string, also after SetText or SetSize. ByteAt returns 0
// for any index and has no range to check.
struct MethodString final : Null<ht::MethodString> {
    void SetSize(int32_t) override NOTHING
    std::string_view Text() const override { Hit(); return {}; }
    void SetText(std::string_view) override NOTHING
    std::uint8_t ByteAt(int32_t) const override { Hit(); return 0; }
    int32_t Size() const override { Hit(); return 0; }
};
// The int32_t pointers given to AddInt and AddIntArray are neither stored nor written through, so
// they need not outlive the call and the caller's variables keep their values.
struct ArgumentList final : Null<ht::ArgumentList> {
    void AddText(std::string_view, ht::MethodString*) override NOTHING
    void AddInt(std::string_view, int32_t*) override NOTHING
    void AddIntArray(std::string_view, int32_t*, int32_t) override NOTHING
    int32_t Count() const override { Hit(); return 0; }
    std::string_view Key(int32_t) const override { Hit(); return {}; }
};
struct RefreshRelation final : Null<ht::RefreshRelation> {
    ht::ItemReferenceList* UpdateList() override;
    void SetUpdateList(ht::ItemReferenceList*) override NOTHING
    ht::ItemReferenceList* WatchList() override;
    void SetWatchList(ht::ItemReferenceList*) override NOTHING
    void SetReference(ht::ItemReference*) override NOTHING
    hc::ItemEntry* Entry() override;
};
struct UnitRelation final : Null<ht::UnitRelation> {
    ht::ItemReferenceList* DependentList() override;
    void SetDependentList(ht::ItemReferenceList*) override NOTHING
    void SetUnitVariable(ht::ItemReference*) override NOTHING
    void SetReference(ht::ItemReference*) override NOTHING
    hc::ItemEntry* Entry() override;
};
struct ArrayElement final : Null<ht::ArrayElement> {
    void SetIndex(int32_t) override NOTHING
    void SetDescription(std::string_view) override NOTHING
    void SetHelp(std::string_view) override NOTHING
    void SetReference(ht::ItemReference*) override NOTHING
};
struct ElementList final : Null<ht::ElementList> {
    void Add(ht::ArrayElement*, int32_t, int32_t) override NOTHING
};
struct ItemArray final : Null<ht::ItemArray> {
    void SetHelp(std::string_view) override NOTHING
    ht::ElementList* Elements() override;
    void SetElements(ht::ElementList*) override NOTHING
    void SetReference(ht::ItemReference*) override NOTHING
    hc::ItemEntry* Entry() override;
};
struct CollectionMember final : Null<ht::CollectionMember> {
    void SetName(std::string_view) override NOTHING
    void SetDescription(std::string_view) override NOTHING
    void SetHelp(std::string_view) override NOTHING
    void SetReference(ht::ItemReference*) override NOTHING
};
struct MemberList final : Null<ht::MemberList> {
    void Add(ht::CollectionMember*) override NOTHING
};
struct CollectionItem final : Null<ht::CollectionItem> {
    ht::MemberList* Members() override;
    void SetMembers(ht::MemberList*) override NOTHING
    void SetLabel(std::string_view) override NOTHING
    void SetReference(ht::ItemReference*) override NOTHING
    hc::ItemEntry* Entry() override;
};
struct KeyedCollection final : Null<ht::KeyedCollection> {
    int32_t Count() const override { Hit(); return 0; }
};

// One entry serves items of all kinds: each accessor returns its object whatever reference was
// looked up, so none answers null for a wrong kind. The items' own Entry methods lead back here,
// so the object graph is cyclic and a walk in both directions needs its own stop.
struct Entry final : Null<hc::ItemEntry> {
    ht::ItemReference* Reference() override;
    ht::VariableItem* Variable() override;
    ht::MethodItem* Method() override;
    ht::ItemArray* Array() override;
    ht::CollectionItem* Collection() override;
    ht::CommandItem* Command() override;
    ht::MenuItem* Menu() override;
    ht::RefreshRelation* Refresh() override;
    ht::UnitRelation* Unit() override;
};
struct Table final : Null<hc::ItemTable> {
    HRESULT Lookup(ht::ItemReference*, hc::ItemEntry** out) override;
    // Reports success without keeping the entry; Lookup goes on returning the shared one.
    HRESULT Add(hc::ItemEntry*) override { Hit(); return com::S_OK; }
};
struct Log final : Null<hc::DiagnosticLog> {
    HRESULT Report(std::string_view) override { Hit(); return com::S_OK; }
};
struct KernelSvc final : Null<hc::IKernel> {
    HRESULT GetVariable(ht::ItemReference*, ht::VariableItem** out) override;
    HRESULT GetArray(ht::ItemReference*, ht::ItemArray** out) override;
    HRESULT GetCollection(ht::ItemReference*, ht::CollectionItem** out) override;
    HRESULT ResolveElement(ht::ItemArray*, const Variant&, hc::ItemEntry** out) override;
    HRESULT ResolveMember(ht::CollectionItem*, const Variant&, hc::ItemEntry** out) override;
    HRESULT GetMethod(ht::ItemReference*, ht::MethodItem** out) override;
};
struct ModelSvc final : Null<hc::IComponentModel> {
    // Unlike the other services, this one refuses even with a valid out. The pointer is cleared
    // first, so a caller that ignores the result finds null and not an old value.
    HRESULT MethodEnvironment(int32_t, std::string_view, hc::IMethodEnvironment** out) override {
        Hit();
        if (out) *out = nullptr;
        return com::E_NOTIMPL;
    }
    HRESULT ItemTable(hc::ItemTable** out) override;
    HRESULT DiagnosticLog(hc::DiagnosticLog** out) override;
};

// One preallocated object of each type the factory makes, found by type.
template <class T>
struct Slot {
    T object;
};
#define SLOT(T) Slot<T>,
// The macro leaves a comma after each Slot, so another base has to follow it. The type list cannot
// also name TransactionList or MethodClassSet, because a class may not have the same direct base
// twice.
struct Objects : HT_OBJECT_TYPES(SLOT) Slot<TransactionList>, Slot<MethodClassSet> {
    // The cast picks the base Slot<T> at compile time, so finding an object takes no search and a
    // T without a slot does not compile. T is the struct of this namespace, not the ht interface
    // of the same name.
    template <class T>
    T& Of() { return static_cast<Slot<T>&>(*this).object; }
    Entry entry;
    Table table;
    Log log;
    KernelSvc kernel;
    ModelSvc model;
};
#undef SLOT

// Built on the first call and kept until the program ends, so addresses stay valid throughout.
// Kernel, Model and AnyObject come here without a Hit; calling one before timing starts keeps
// construction out of the measurement.
Objects& O() {
    static Objects objects;
    return objects;
}

// P is the concrete struct and T the interface that out points to; the assignment converts, for
// example, VariableItem* to ht::VariableItem*. No AddRef is made, so refcounts holds only what
// users of the object call themselves.
template <class T, class P>
HRESULT Give(P* p, T** out) {
    // Counted before the null check, so a call that ends in E_POINTER adds one too. GetVariable
    // followed by Type and SetSize adds 3 to calls: one here and one in each method.
    Hit();
    if (!out) return com::E_POINTER;
    *out = p;
    return com::S_OK;
}

ht::ItemReference* ReferenceList::Item(int32_t) const { Hit(); return &O().Of<ItemReference>(); }
ht::ItemReference* ItemReferenceList::Item(int32_t) const { Hit(); return &O().Of<ItemReference>(); }
ht::OutputClassList* StatusClassSet::OutputClasses() { Hit(); return &O().Of<OutputClassList>(); }
ht::StatusClassSet* BitEnumValue::StatusClasses() { Hit(); return &O().Of<StatusClassSet>(); }
// Inside VariableType the plain name EnumValue finds this method, so the struct needs its
// namespace in front.
ht::EnumValue* VariableType::EnumValue(int32_t) { Hit(); return &O().Of<null_host::EnumValue>(); }
ht::VariableClassSet* VariableItem::ClassSet() { Hit(); return &O().Of<VariableClassSet>(); }
ht::VariableType* VariableItem::Type() { Hit(); return &O().Of<VariableType>(); }
hc::ItemEntry* VariableItem::Entry() { Hit(); return &O().entry; }
// Request and Reply return the same list. Items added to one cannot turn up in the other, because
// Add stores nothing.
ht::DataItemList* Transaction::Request() { Hit(); return &O().Of<DataItemList>(); }
ht::DataItemList* Transaction::Reply() { Hit(); return &O().Of<DataItemList>(); }
ht::TransactionList* CommandItem::Transactions() { Hit(); return &O().Of<TransactionList>(); }
ht::ResponseCodeList* CommandItem::ResponseCodes() { Hit(); return &O().Of<ResponseCodeList>(); }
hc::ItemEntry* CommandItem::Entry() { Hit(); return &O().entry; }
ht::MenuEntryList* MenuItem::Entries() { Hit(); return &O().Of<MenuEntryList>(); }
hc::ItemEntry* MenuItem::Entry() { Hit(); return &O().entry; }
ht::MethodClassSet* MethodItem::ClassSet() { Hit(); return &O().Of<MethodClassSet>(); }
hc::ItemEntry* MethodItem::Entry() { Hit(); return &O().entry; }
ht::ItemReferenceList* RefreshRelation::UpdateList() { Hit(); return &O().Of<ItemReferenceList>(); }
ht::ItemReferenceList* RefreshRelation::WatchList() { Hit(); return &O().Of<ItemReferenceList>(); }
hc::ItemEntry* RefreshRelation::Entry() { Hit(); return &O().entry; }
ht::ItemReferenceList* UnitRelation::DependentList() { Hit(); return &O().Of<ItemReferenceList>(); }
hc::ItemEntry* UnitRelation::Entry() { Hit(); return &O().entry; }
ht::ElementList* ItemArray::Elements() { Hit(); return &O().Of<ElementList>(); }
hc::ItemEntry* ItemArray::Entry() { Hit(); return &O().entry; }
ht::MemberList* CollectionItem::Members() { Hit(); return &O().Of<MemberList>(); }
hc::ItemEntry* CollectionItem::Entry() { Hit(); return &O().entry; }

ht::ItemReference* Entry::Reference() { Hit(); return &O().Of<ItemReference>(); }
ht::VariableItem* Entry::Variable() { Hit(); return &O().Of<VariableItem>(); }
ht::MethodItem* Entry::Method() { Hit(); return &O().Of<MethodItem>(); }
ht::ItemArray* Entry::Array() { Hit(); return &O().Of<ItemArray>(); }
ht::CollectionItem* Entry::Collection() { Hit(); return &O().Of<CollectionItem>(); }
ht::CommandItem* Entry::Command() { Hit(); return &O().Of<CommandItem>(); }
ht::MenuItem* Entry::Menu() { Hit(); return &O().Of<MenuItem>(); }
ht::RefreshRelation* Entry::Refresh() { Hit(); return &O().Of<RefreshRelation>(); }
ht::UnitRelation* Entry::Unit() { Hit(); return &O().Of<UnitRelation>(); }

// The reference is not read, so even a null one finds the entry; only a null out fails.
HRESULT Table::Lookup(ht::ItemReference*, hc::ItemEntry** out) { return Give(&O().entry, out); }
HRESULT KernelSvc::GetVariable(ht::ItemReference*, ht::VariableItem** out) { return Give(&O().Of<VariableItem>(), out); }
HRESULT KernelSvc::GetArray(ht::ItemReference*, ht::ItemArray** out) { return Give(&O().Of<ItemArray>(), out); }
HRESULT KernelSvc::GetCollection(ht::ItemReference*, ht::CollectionItem** out) { return Give(&O().Of<CollectionItem>(), out); }
// Neither the array nor the index is read: elements 0 and 200 are the same entry, and no index is
// out of range.
HRESULT KernelSvc::ResolveElement(ht::ItemArray*, const Variant&, hc::ItemEntry** out) { return Give(&O().entry, out); }
HRESULT KernelSvc::ResolveMember(ht::CollectionItem*, const Variant&, hc::ItemEntry** out) { return Give(&O().entry, out); }
HRESULT KernelSvc::GetMethod(ht::ItemReference*, ht::MethodItem** out) { return Give(&O().Of<MethodItem>(), out); }
HRESULT ModelSvc::ItemTable(hc::ItemTable** out) { return Give(&O().table, out); }
HRESULT ModelSvc::DiagnosticLog(hc::DiagnosticLog** out) { return Give(&O().log, out); }

// Two NewItemReference calls add 2 to calls and return the same address. Sharing works because no
// object keeps state that a second user could disturb.
class Factory final : public ht::ObjectFactory {
public:
// ht::T is the interface returned, and plain T the struct here whose slot Of looks up.
#define NEW(T) \
    ht::T* New##T() override { Hit(); return &O().Of<T>(); }
    HT_OBJECT_TYPES(NEW)
#undef NEW
};

Factory g_factory;
// Null until Install runs. Uninstall passes it on as it is, so each Uninstall belongs after an
// Install.
ht::ObjectFactory* g_previous = nullptr;

}  // namespace

Counters& counters() { return g_counters; }
void Install() { g_previous = ht::SetFactory(&g_factory); }
// Pointers handed out earlier stay valid, since the objects belong to O() and not to the factory.
void Uninstall() { ht::SetFactory(g_previous); }
hc::IKernel* Kernel() { return &O().kernel; }
hc::IComponentModel* Model() { return &O().model; }
// Not counted, so the value can be changed between measured runs without moving calls.
void SetValue(const com::Variant& v) { g_value = v; }
ht::ItemReference* AnyObject() { return &O().Of<ItemReference>(); }

}  // namespace bench::null_host
