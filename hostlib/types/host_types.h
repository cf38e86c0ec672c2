// HostTypes: the host's data objects that the component creates, fills and registers.
// Operations carry the names the component calls them by, in the host interface's order.
// Getters that return objects hand out borrowed pointers, valid while the owner lives;
// setters that take objects keep their own reference.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "hostlib/com/com.h"
#include "hostlib/com/variant.h"

namespace hc {
struct ItemEntry;
}

namespace ht {

using com::ComPtr;
using com::Variant;
using com::VBool;
using std::int16_t;
using std::int32_t;

// Item kinds of an ItemReference.
enum Kind : int32_t {
    KindVariable = 0,
    KindCommand = 1,
    KindMenu = 2,
    KindMethod = 4,
    KindRefresh = 5,
    KindUnit = 6,
    KindArray = 8,
    KindCollection = 9,
};

struct ItemReference : com::IUnknown {
    virtual std::string_view COM_CALL Name() const = 0;
    virtual int32_t COM_CALL Kind() const = 0;
    virtual void COM_CALL Set(std::string_view name, int32_t kind) = 0;
};

// Ordered list of item references with an insert position: before 1 inserts at the front,
// before 0 and after 0 append.
struct ReferenceList : com::IUnknown {
    virtual void COM_CALL Add(ItemReference* ref, int32_t before, int32_t after) = 0;
    virtual int32_t COM_CALL Count() const = 0;
    virtual ItemReference* COM_CALL Item(int32_t i) const = 0;
};

// Ordered list of references that only appends (relations).
struct ItemReferenceList : com::IUnknown {
    virtual void COM_CALL Add(ItemReference* ref) = 0;
    virtual int32_t COM_CALL Count() const = 0;
    virtual ItemReference* COM_CALL Item(int32_t i) const = 0;
};

// ---- variables ----

struct VariableClassSet : com::IUnknown {
    virtual void COM_CALL SetClass(int32_t index, VBool flag) = 0;
    virtual VBool COM_CALL Class(int32_t index) const = 0;
};

struct EnumValue : com::IUnknown {
    virtual void COM_CALL SetValue(int32_t value) = 0;
    virtual std::string_view COM_CALL Description() const = 0;
    virtual void COM_CALL SetDescription(std::string_view text) = 0;
    virtual void COM_CALL SetHelp(std::string_view text) = 0;
};

struct OutputClass : com::IUnknown {
    virtual void COM_CALL Set(int32_t index, VBool value) = 0;
    virtual void COM_CALL SetKind(int32_t kind) = 0;
};

struct OutputClassList : com::IUnknown {
    virtual void COM_CALL Add(OutputClass* oc) = 0;
};

struct StatusClassSet : com::IUnknown {
    virtual OutputClassList* COM_CALL OutputClasses() = 0;
    virtual void COM_CALL SetOutputClasses(OutputClassList* list) = 0;
    virtual void COM_CALL Set(int32_t index, VBool value) = 0;
};

struct BitEnumValue : com::IUnknown {
    virtual void COM_CALL SetValue(int32_t value) = 0;
    virtual void COM_CALL SetDescription(std::string_view text) = 0;
    virtual void COM_CALL SetHelp(std::string_view text) = 0;
    virtual void COM_CALL SetClasses(VariableClassSet* set) = 0;  // nullptr: nothing
    virtual StatusClassSet* COM_CALL StatusClasses() = 0;
    virtual void COM_CALL SetStatusClasses(StatusClassSet* set) = 0;  // nullptr: nothing
    virtual void COM_CALL SetActions(ItemReference* method) = 0;      // nullptr: nothing
};

struct VariableType : com::IUnknown {
    virtual void COM_CALL SetTypeCode(int32_t code) = 0;
    virtual void COM_CALL SetSize(int16_t size) = 0;
    virtual void COM_CALL SetNumericOption(int16_t option) = 0;
    virtual void COM_CALL SetMinValue(int32_t index, const Variant& v) = 0;
    virtual void COM_CALL SetMaxValue(int32_t index, const Variant& v) = 0;
    virtual void COM_CALL SetScalingFactor(const Variant& v) = 0;
    virtual void COM_CALL SetDisplayFormat(std::string_view f) = 0;
    virtual void COM_CALL SetEditFormat(std::string_view f) = 0;
    virtual void COM_CALL SetLargestValue(int32_t v) = 0;
    virtual void COM_CALL SetLargestBit(int32_t v) = 0;
    // The entry with that value, or nullptr when the type has none.
    virtual ht::EnumValue* COM_CALL EnumValue(int32_t value) = 0;
    virtual void COM_CALL AddEnumValue(int32_t value, ht::EnumValue* entry) = 0;
    virtual void COM_CALL AddBitEnumValue(int32_t value, ht::BitEnumValue* entry) = 0;
};

// Type codes of VariableType.
enum TypeCode : int32_t {
    TypeFloat = 0,
    TypeInteger = 2,
    TypeUnsigned = 3,
    TypeEnumerated = 4,
    TypeBitEnumerated = 5,
    TypeAscii = 7,
    TypePackedAscii = 8,
    TypeDate = 11,
};

// Handling flag indexes.
enum Handling : int32_t { HandlingWrite = 0, HandlingRead = 1 };

struct VariableItem : com::IUnknown {
    virtual VariableClassSet* COM_CALL ClassSet() = 0;
    virtual void COM_CALL SetConstantUnit(std::string_view text) = 0;
    virtual void COM_CALL SetHelp(std::string_view text) = 0;
    virtual void COM_CALL SetLabel(std::string_view text) = 0;
    virtual void COM_CALL SetPreEditActions(ReferenceList* list) = 0;
    virtual void COM_CALL SetPostEditActions(ReferenceList* list) = 0;
    virtual void COM_CALL SetPostReadActions(ReferenceList* list) = 0;
    virtual void COM_CALL SetPostWriteActions(ReferenceList* list) = 0;
    virtual VariableType* COM_CALL Type() = 0;
    virtual void COM_CALL SetType(VariableType* type) = 0;
    virtual VBool COM_CALL Validity() const = 0;
    virtual void COM_CALL SetValidity(VBool v) = 0;
    virtual void COM_CALL SetHandling(int32_t index, VBool flag) = 0;
    virtual void COM_CALL SetReference(ItemReference* ref) = 0;
    virtual hc::ItemEntry* COM_CALL Entry() = 0;
    virtual const Variant& COM_CALL Value() const = 0;
    // Host side: the value store writes the current value here.
    virtual void COM_CALL SetValue(const Variant& v) = 0;
};

// ---- commands ----

struct DataItem : com::IUnknown {
    virtual void COM_CALL SetMask(int32_t mask) = 0;
    virtual void COM_CALL SetInfo(VBool flag) = 0;
    virtual void COM_CALL SetIndex(VBool flag) = 0;
    virtual void COM_CALL SetKind(int32_t kind) = 0;  // 1 variable reference, 0 constant
    virtual void COM_CALL SetConstant(const Variant& v) = 0;
    virtual void COM_CALL SetReference(ItemReference* ref) = 0;  // nullptr: nothing
};

struct DataItemList : com::IUnknown {
    virtual void COM_CALL Add(DataItem* item, int32_t before, int32_t after) = 0;
};

struct Transaction : com::IUnknown {
    virtual void COM_CALL SetNumber(int32_t n) = 0;
    virtual DataItemList* COM_CALL Request() = 0;
    virtual void COM_CALL SetRequest(DataItemList* list) = 0;
    virtual DataItemList* COM_CALL Reply() = 0;
    virtual void COM_CALL SetReply(DataItemList* list) = 0;
};

struct TransactionList : com::IUnknown {
    virtual void COM_CALL Add(Transaction* t) = 0;
};

struct ResponseCode : com::IUnknown {
    virtual void COM_CALL SetValue(int32_t v) = 0;
    virtual void COM_CALL SetDescription(std::string_view text) = 0;
    virtual void COM_CALL SetHelp(std::string_view text) = 0;
    virtual void COM_CALL SetType(int32_t type) = 0;
};

struct ResponseCodeList : com::IUnknown {
    virtual void COM_CALL Add(ResponseCode* rc) = 0;
};

struct CommandItem : com::IUnknown {
    virtual void COM_CALL SetNumber(int32_t n) = 0;
    virtual TransactionList* COM_CALL Transactions() = 0;  // supplied by the host
    virtual ResponseCodeList* COM_CALL ResponseCodes() = 0;
    virtual void COM_CALL SetResponseCodes(ResponseCodeList* list) = 0;
    virtual void COM_CALL SetReference(ItemReference* ref) = 0;
    virtual void COM_CALL SetOperation(int32_t op) = 0;  // 0 read, 1 write, 2 command
    virtual hc::ItemEntry* COM_CALL Entry() = 0;
};

// ---- menus ----

struct MenuEntry : com::IUnknown {
    virtual void COM_CALL SetReference(ItemReference* ref) = 0;  // nullptr: none
    virtual void COM_CALL SetQualifier(int32_t index, VBool value) = 0;
};

struct MenuEntryList : com::IUnknown {
    virtual void COM_CALL Add(MenuEntry* entry, int32_t before, int32_t after) = 0;
};

struct MenuItem : com::IUnknown {
    virtual MenuEntryList* COM_CALL Entries() = 0;
    virtual void COM_CALL SetEntries(MenuEntryList* list) = 0;
    virtual void COM_CALL SetLabel(std::string_view text) = 0;
    virtual void COM_CALL SetReference(ItemReference* ref) = 0;
    virtual hc::ItemEntry* COM_CALL Entry() = 0;
};

// ---- methods ----

struct MethodClassSet : com::IUnknown {
    virtual void COM_CALL Set(int32_t index, VBool value) = 0;
    virtual VBool COM_CALL Get(int32_t index) const = 0;
};

struct MethodItem : com::IUnknown {
    virtual MethodClassSet* COM_CALL ClassSet() = 0;
    virtual void COM_CALL SetLabel(std::string_view text) = 0;
    virtual void COM_CALL SetHelp(std::string_view text) = 0;
    virtual VBool COM_CALL Validity() const = 0;
    virtual void COM_CALL SetReference(ItemReference* ref) = 0;
    virtual hc::ItemEntry* COM_CALL Entry() = 0;
    // Host side.
    virtual void COM_CALL SetValidity(VBool v) = 0;
};

// A text local of a method body with a fixed capacity.
struct MethodString : com::IUnknown {
    virtual void COM_CALL SetSize(int32_t n) = 0;
    virtual std::string_view COM_CALL Text() const = 0;
    virtual void COM_CALL SetText(std::string_view s) = 0;
    virtual std::uint8_t COM_CALL ByteAt(int32_t index) const = 0;
    virtual int32_t COM_CALL Size() const = 0;
};

// Keyed, ordered references to a method's locals; the environment reads and writes through them.
struct ArgumentList : com::IUnknown {
    virtual void COM_CALL AddText(std::string_view key, MethodString* local) = 0;
    virtual void COM_CALL AddInt(std::string_view key, int32_t* local) = 0;
    virtual void COM_CALL AddIntArray(std::string_view key, int32_t* first, int32_t count) = 0;
    virtual int32_t COM_CALL Count() const = 0;
    virtual std::string_view COM_CALL Key(int32_t i) const = 0;
};

// ---- relations ----

struct RefreshRelation : com::IUnknown {
    virtual ItemReferenceList* COM_CALL UpdateList() = 0;
    virtual void COM_CALL SetUpdateList(ItemReferenceList* list) = 0;
    virtual ItemReferenceList* COM_CALL WatchList() = 0;
    virtual void COM_CALL SetWatchList(ItemReferenceList* list) = 0;
    virtual void COM_CALL SetReference(ItemReference* ref) = 0;
    virtual hc::ItemEntry* COM_CALL Entry() = 0;
};

struct UnitRelation : com::IUnknown {
    virtual ItemReferenceList* COM_CALL DependentList() = 0;
    virtual void COM_CALL SetDependentList(ItemReferenceList* list) = 0;
    virtual void COM_CALL SetUnitVariable(ItemReference* ref) = 0;
    virtual void COM_CALL SetReference(ItemReference* ref) = 0;
    virtual hc::ItemEntry* COM_CALL Entry() = 0;
};

// ---- arrays and collections ----

struct ArrayElement : com::IUnknown {
    virtual void COM_CALL SetIndex(int32_t index) = 0;
    virtual void COM_CALL SetDescription(std::string_view text) = 0;
    virtual void COM_CALL SetHelp(std::string_view text) = 0;
    virtual void COM_CALL SetReference(ItemReference* ref) = 0;
};

struct ElementList : com::IUnknown {
    virtual void COM_CALL Add(ArrayElement* e, int32_t before, int32_t after) = 0;
};

struct ItemArray : com::IUnknown {
    virtual void COM_CALL SetHelp(std::string_view text) = 0;
    virtual ElementList* COM_CALL Elements() = 0;
    virtual void COM_CALL SetElements(ElementList* list) = 0;
    virtual void COM_CALL SetReference(ItemReference* ref) = 0;
    virtual hc::ItemEntry* COM_CALL Entry() = 0;
};

struct CollectionMember : com::IUnknown {
    virtual void COM_CALL SetName(std::string_view name) = 0;
    virtual void COM_CALL SetDescription(std::string_view text) = 0;
    virtual void COM_CALL SetHelp(std::string_view text) = 0;
    virtual void COM_CALL SetReference(ItemReference* ref) = 0;
};

struct MemberList : com::IUnknown {
    virtual void COM_CALL Add(CollectionMember* m) = 0;
};

struct CollectionItem : com::IUnknown {
    virtual MemberList* COM_CALL Members() = 0;
    virtual void COM_CALL SetMembers(MemberList* list) = 0;
    virtual void COM_CALL SetLabel(std::string_view text) = 0;
    virtual void COM_CALL SetReference(ItemReference* ref) = 0;
    virtual hc::ItemEntry* COM_CALL Entry() = 0;
};

// The keyed collection GetCompilerAttrs hands out.
struct KeyedCollection : com::IUnknown {
    virtual int32_t COM_CALL Count() const = 0;
};

// A picture made from an icon resource.
struct Picture : com::IUnknown {
    virtual int32_t COM_CALL Width() const = 0;
    virtual int32_t COM_CALL Height() const = 0;
    virtual int32_t COM_CALL BitsPerPixel() const = 0;
    // Rows top to bottom, 3 bytes (R, G, B) per pixel.
    virtual std::span<const std::uint8_t> COM_CALL Pixels() const = 0;
};

// The data objects a host creates for the component, each listed once: the factory, New<T>() and
// every factory implementation (recording, benchmark, test spies) expand this list, so a new type
// is one line here plus its interface and its recording object.
#define HT_OBJECT_TYPES(X) \
    X(ItemReference)       \
    X(ReferenceList)       \
    X(ItemReferenceList)   \
    X(VariableItem)        \
    X(VariableType)        \
    X(VariableClassSet)    \
    X(EnumValue)           \
    X(BitEnumValue)        \
    X(StatusClassSet)      \
    X(OutputClassList)     \
    X(OutputClass)         \
    X(CommandItem)         \
    X(Transaction)         \
    X(DataItemList)        \
    X(DataItem)            \
    X(ResponseCodeList)    \
    X(ResponseCode)        \
    X(MenuItem)            \
    X(MenuEntryList)       \
    X(MenuEntry)           \
    X(MethodItem)          \
    X(MethodString)        \
    X(ArgumentList)        \
    X(RefreshRelation)     \
    X(UnitRelation)        \
    X(ItemArray)           \
    X(ElementList)         \
    X(ArrayElement)        \
    X(CollectionItem)      \
    X(MemberList)          \
    X(CollectionMember)    \
    X(KeyedCollection)

// Creates the data objects. The platform installs a recording implementation; a host may install
// its own (a benchmark's null host, for instance). Every call returns an object with one reference
// owned by the caller.
struct ObjectFactory {
#define HT_FACTORY_NEW(T) virtual ht::T* New##T() = 0;
    HT_OBJECT_TYPES(HT_FACTORY_NEW)
#undef HT_FACTORY_NEW

protected:
    ~ObjectFactory() = default;
};

HOSTLIB_API ObjectFactory& Factory();
// Installs another factory (nullptr restores the recording one); returns the previous one.
HOSTLIB_API ObjectFactory* SetFactory(ObjectFactory* f);

// Convenience: New<T>() wraps the factory call in an owning pointer.
template <class T>
ComPtr<T> New();

#define HT_NEW(T)                                          \
    template <>                                            \
    inline ComPtr<T> New<T>() {                            \
        return ComPtr<T>::Attach(Factory().New##T());      \
    }
HT_OBJECT_TYPES(HT_NEW)
#undef HT_NEW

}  // namespace ht
