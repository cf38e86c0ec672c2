// The platform's own data objects: they keep what was written to them, so a host (or a test)
// can tell "set to empty" from "never set". Fields are public for readers; the component only
// ever sees the interfaces.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hostlib/comps/host_comps.h"
#include "hostlib/types/host_types.h"

namespace ht::rec {

using com::RefCounted;

// Inserts at a 1-based position: before > 0 inserts before it, after > 0 after it, else appends.
template <class V, class T>
void InsertAt(V& v, T item, int32_t before, int32_t after) {
    // When both positions are positive, before wins and after is ignored. Zero or negative values
    // count as not given.
    if (before > 0) {
        // Turns the 1-based position into an offset and clamps it to the end: before 1 gives
        // offset 0, the front, while before 9 in a list of 3 gives 3 and so appends instead of
        // forming an iterator out of range.
        std::size_t pos = std::min<std::size_t>(static_cast<std::size_t>(before - 1), v.size());
        v.insert(v.begin() + static_cast<std::ptrdiff_t>(pos), std::move(item));
    } else if (after > 0) {
        // No subtraction here, because the offset behind the n-th item is n itself: after 2 in a
        // list of 3 gives offset 2, between the second and third items. Larger values clamp to the
        // end.
        std::size_t pos = std::min<std::size_t>(static_cast<std::size_t>(after), v.size());
        v.insert(v.begin() + static_cast<std::ptrdiff_t>(pos), std::move(item));
    } else {
        v.push_back(std::move(item));
    }
}

// The item-table entry of a data object; shares the owner's reference count.
class Entry final : public hc::ItemEntry {
public:
    // The owner is the data object that embeds this entry. Its pointer is kept without taking a
    // reference, since a counted one would make the object hold itself alive forever.
    explicit Entry(com::IUnknown* owner) : owner_(owner) {}
    // All three IUnknown calls go to the owner. Holding an entry therefore keeps the whole data
    // object alive, and a query is answered for the data object rather than for the entry.
    com::HRESULT COM_CALL QueryInterface(const com::IID& iid, void** out) override { return owner_->QueryInterface(iid, out); }
    com::ULONG COM_CALL AddRef() override { return owner_->AddRef(); }
    com::ULONG COM_CALL Release() override { return owner_->Release(); }
    // Null until the owner's SetReference has been called with an object; the pointer is borrowed
    // from the entry.
    ItemReference* COM_CALL Reference() override { return reference.get(); }
    VariableItem* COM_CALL Variable() override { return variable; }
    MethodItem* COM_CALL Method() override { return method; }
    ItemArray* COM_CALL Array() override { return array; }
    CollectionItem* COM_CALL Collection() override { return collection; }
    CommandItem* COM_CALL Command() override { return command; }
    MenuItem* COM_CALL Menu() override { return menu; }
    RefreshRelation* COM_CALL Refresh() override { return refresh; }
    UnitRelation* COM_CALL Unit() override { return unit; }

    ComPtr<ItemReference> reference;
    // The kind pointers are raw because the one that is set points back at the enclosing object.
    // The owner's constructor fills it in, so a reader can tell the kind of an entry by which
    // getter returns non-null.
    VariableItem* variable = nullptr;
    MethodItem* method = nullptr;
    ItemArray* array = nullptr;
    CollectionItem* collection = nullptr;
    CommandItem* command = nullptr;
    MenuItem* menu = nullptr;
    RefreshRelation* refresh = nullptr;
    UnitRelation* unit = nullptr;

private:
    com::IUnknown* owner_;
};

class ItemReference final : public RefCounted<ht::ItemReference> {
public:
    std::string_view COM_CALL Name() const override { return name; }
    int32_t COM_CALL Kind() const override { return kind; }
    void COM_CALL Set(std::string_view n, int32_t k) override { name.assign(n); kind = k; }
    std::string name;
    // Starts at -1, which is no Kind enumerator, so a reference that was never Set differs from a
    // variable, whose kind is 0.
    int32_t kind = -1;
};

// One body serves both list interfaces. The Add overload whose signature matches Base overrides
// its virtual function and the other is just an extra member, which is why neither can be marked
// override.
template <class Base>
class RefListImpl final : public RefCounted<Base> {
public:
    void COM_CALL Add(ht::ItemReference* r, int32_t before, int32_t after) { InsertAt(items, ComPtr<ht::ItemReference>(r), before, after); }
    void COM_CALL Add(ht::ItemReference* r) { items.emplace_back(r); }
    int32_t COM_CALL Count() const override { return static_cast<int32_t>(items.size()); }
    // The at() call throws std::out_of_range for a bad index. A negative i becomes a huge size_t
    // in the cast and throws as well, so callers must stay within 0 to Count() - 1.
    ht::ItemReference* COM_CALL Item(int32_t i) const override { return items.at(static_cast<std::size_t>(i)).get(); }
    std::vector<ComPtr<ht::ItemReference>> items;
};
using ReferenceList = RefListImpl<ht::ReferenceList>;
using ItemReferenceList = RefListImpl<ht::ItemReferenceList>;

class VariableClassSet final : public RefCounted<ht::VariableClassSet> {
public:
    void COM_CALL SetClass(int32_t i, VBool f) override {
        // Marked before the range check, so even a call with an ignored index counts as the
        // component having touched the set.
        written = true;
        if (i >= 0 && i < 13) flags[static_cast<std::size_t>(i)] = f;
    }
    // An index outside 0 to 12 reads as false instead of failing, matching SetClass, which drops
    // such writes.
    VBool COM_CALL Class(int32_t i) const override { return (i >= 0 && i < 13) ? flags[static_cast<std::size_t>(i)] : com::VFalse; }
    bool written = false;
    std::array<VBool, 13> flags{};
};

class EnumValue final : public RefCounted<ht::EnumValue> {
public:
    void COM_CALL SetValue(int32_t v) override { value = v; }
    // Through the interface a missing description and an empty one look the same; only the
    // optional field tells them apart. The view points into that field, so it must not be used
    // after the next SetDescription.
    std::string_view COM_CALL Description() const override { return description ? std::string_view(*description) : std::string_view(); }
    void COM_CALL SetDescription(std::string_view t) override { description = std::string(t); }
    void COM_CALL SetHelp(std::string_view t) override { help = std::string(t); }
    // Empty until SetValue is called. It is separate from the key that VariableType::AddEnumValue
    // stores beside the entry, and nothing here keeps the two equal.
    std::optional<int32_t> value;
    std::optional<std::string> description, help;
};

class OutputClass final : public RefCounted<ht::OutputClass> {
public:
    void COM_CALL Set(int32_t i, VBool v) override {
        // Only indexes 0 and 1 are stored; others are dropped silently.
        if (i >= 0 && i < 2) flags[static_cast<std::size_t>(i)] = v;
    }
    void COM_CALL SetKind(int32_t k) override { kind = k; }
    std::optional<int32_t> kind;
    // Each flag is optional on its own, so a reader can see which of the two was written, even
    // when the written value was false.
    std::array<std::optional<VBool>, 2> flags{};
};

class OutputClassList final : public RefCounted<ht::OutputClassList> {
public:
    void COM_CALL Add(ht::OutputClass* oc) override { items.emplace_back(oc); }
    std::vector<ComPtr<ht::OutputClass>> items;
};

class StatusClassSet final : public RefCounted<ht::StatusClassSet> {
public:
    // Returns null until SetOutputClasses supplies a list, because this object starts without one.
    // A caller has to set the list before it can add to it through this getter.
    ht::OutputClassList* COM_CALL OutputClasses() override { return outputClasses.get(); }
    void COM_CALL SetOutputClasses(ht::OutputClassList* l) override { outputClasses = ComPtr<ht::OutputClassList>(l); }
    void COM_CALL Set(int32_t i, VBool v) override {
        if (i >= 0 && i < 16) flags[static_cast<std::size_t>(i)] = v;
    }
    // Plain values rather than optionals: a flag that was never set reads the same as one set to
    // false.
    std::array<VBool, 16> flags{};
    ComPtr<ht::OutputClassList> outputClasses;
};

class BitEnumValue final : public RefCounted<ht::BitEnumValue> {
public:
    void COM_CALL SetValue(int32_t v) override { value = v; }
    void COM_CALL SetDescription(std::string_view t) override { description = std::string(t); }
    void COM_CALL SetHelp(std::string_view t) override { help = std::string(t); }
    void COM_CALL SetClasses(ht::VariableClassSet* s) override { classes = ComPtr<ht::VariableClassSet>(s); }
    // Unwraps two levels, the optional and the pointer inside it. Null can thus mean either that
    // the setter was never called or that it was called with nullptr; readers who care must look
    // at the field.
    ht::StatusClassSet* COM_CALL StatusClasses() override { return statusClasses ? statusClasses->get() : nullptr; }
    void COM_CALL SetStatusClasses(ht::StatusClassSet* s) override { statusClasses = ComPtr<ht::StatusClassSet>(s); }
    // Assigning even a null pointer engages the optional, which is how an explicit "no actions" is
    // recorded.
    void COM_CALL SetActions(ht::ItemReference* r) override { action = ComPtr<ht::ItemReference>(r); }
    std::optional<int32_t> value;
    std::optional<std::string> description, help;
    // Set means the setter was called; a null pointer inside means "nothing".
    std::optional<ComPtr<ht::VariableClassSet>> classes;
    std::optional<ComPtr<ht::StatusClassSet>> statusClasses;
    std::optional<ComPtr<ht::ItemReference>> action;
};

class VariableType final : public RefCounted<ht::VariableType> {
public:
    void COM_CALL SetTypeCode(int32_t c) override { code = c; }
    void COM_CALL SetSize(int16_t s) override { size = s; }
    void COM_CALL SetNumericOption(int16_t o) override { numericOption = o; }
    // The limits are keyed by index in a map, so indexes may be sparse and arrive in any order.
    // Writing the same index again replaces the earlier limit.
    void COM_CALL SetMinValue(int32_t i, const Variant& v) override { min[i] = v; }
    void COM_CALL SetMaxValue(int32_t i, const Variant& v) override { max[i] = v; }
    void COM_CALL SetScalingFactor(const Variant& v) override { scalingFactor = v; }
    void COM_CALL SetDisplayFormat(std::string_view f) override { displayFormat = std::string(f); }
    void COM_CALL SetEditFormat(std::string_view f) override { editFormat = std::string(f); }
    void COM_CALL SetLargestValue(int32_t v) override { largestValue = v; }
    void COM_CALL SetLargestBit(int32_t v) override { largestBit = v; }
    ht::EnumValue* COM_CALL EnumValue(int32_t v) override {
        // A linear search by the key given to AddEnumValue, not by the entry's own value field. If
        // a key was added twice, the first entry is the one found.
        for (auto& [value, e] : enums)
            if (value == v) return e.get();
        return nullptr;
    }
    // Appends without looking for an existing key, so insertion order is kept and duplicates
    // remain in the list. A caller that wants to extend an entry should look it up with EnumValue
    // first.
    void COM_CALL AddEnumValue(int32_t v, ht::EnumValue* e) override { enums.emplace_back(v, ComPtr<ht::EnumValue>(e)); }
    void COM_CALL AddBitEnumValue(int32_t v, ht::BitEnumValue* e) override { bitEnums.emplace_back(v, ComPtr<ht::BitEnumValue>(e)); }

    std::optional<int32_t> code;
    std::optional<int16_t> size, numericOption;
    // An index missing from the map means that limit was never written, which differs from an
    // index present with an empty Variant.
    std::map<int32_t, Variant> min, max;
    std::optional<Variant> scalingFactor;
    std::optional<std::string> displayFormat, editFormat;
    std::optional<int32_t> largestValue, largestBit;
    std::vector<std::pair<int32_t, ComPtr<ht::EnumValue>>> enums;
    // Held apart from enums: the EnumValue lookup does not see these entries, and they are
    // reachable only by reading this field.
    std::vector<std::pair<int32_t, ComPtr<ht::BitEnumValue>>> bitEnums;
    bool enumsAdded = false;
};

class VariableItem final : public RefCounted<ht::VariableItem> {
public:
    VariableItem();
    ht::VariableClassSet* COM_CALL ClassSet() override { return classSet.get(); }
    void COM_CALL SetConstantUnit(std::string_view t) override { constantUnit = std::string(t); }
    void COM_CALL SetHelp(std::string_view t) override { help = std::string(t); }
    void COM_CALL SetLabel(std::string_view t) override { label = std::string(t); }
    // This and the three setters below replace the whole list. A null argument still engages the
    // optional, so "no actions" is kept apart from "never set".
    void COM_CALL SetPreEditActions(ht::ReferenceList* l) override { preEdit = ComPtr<ht::ReferenceList>(l); }
    void COM_CALL SetPostEditActions(ht::ReferenceList* l) override { postEdit = ComPtr<ht::ReferenceList>(l); }
    void COM_CALL SetPostReadActions(ht::ReferenceList* l) override { postRead = ComPtr<ht::ReferenceList>(l); }
    void COM_CALL SetPostWriteActions(ht::ReferenceList* l) override { postWrite = ComPtr<ht::ReferenceList>(l); }
    ht::VariableType* COM_CALL Type() override { return type.get(); }
    // Drops the reference to the previous type and notes the swap. A type pointer obtained earlier
    // from Type() may dangle afterwards unless the caller holds its own reference.
    void COM_CALL SetType(ht::VariableType* t) override { type = ComPtr<ht::VariableType>(t); typeReplaced = true; }
    VBool COM_CALL Validity() const override { return validity; }
    // The separate flag is needed because validity starts out true: without it, a component
    // writing true could not be told from one writing nothing.
    void COM_CALL SetValidity(VBool v) override { validity = v; validityWritten = true; }
    void COM_CALL SetHandling(int32_t i, VBool f) override {
        // Set for every call, including one whose index is ignored by the range check below.
        handlingWritten = true;
        if (i >= 0 && i < 2) handling[static_cast<std::size_t>(i)] = f;
    }
    // The reference lives in the entry, not in the item, so that code holding only the entry can
    // find out the name and kind.
    void COM_CALL SetReference(ht::ItemReference* r) override { entry.reference = ComPtr<ht::ItemReference>(r); }
    hc::ItemEntry* COM_CALL Entry() override { return &entry; }
    // Hands out a reference to the stored value, not a snapshot: a later SetValue changes what the
    // caller sees, so copy it if the old value is needed.
    const Variant& COM_CALL Value() const override { return value; }
    void COM_CALL SetValue(const Variant& v) override { value = v; }

    // The host's object for this variable's type: fresh and empty.
    ComPtr<rec::VariableClassSet> classSet;
    std::optional<std::string> label, help, constantUnit;
    std::optional<ComPtr<ht::ReferenceList>> preEdit, postEdit, postRead, postWrite;
    ComPtr<ht::VariableType> type;
    // Tells a type supplied through SetType from the one the constructor made and the component
    // filled in place through Type().
    bool typeReplaced = false;
    VBool validity = com::VTrue;
    bool validityWritten = false;
    // Both directions, HandlingWrite at 0 and HandlingRead at 1, are allowed until written
    // otherwise.
    std::array<VBool, 2> handling{com::VTrue, com::VTrue};
    bool handlingWritten = false;
    Variant value;
    // This initializer runs before the constructor's body, so the entry already exists when the
    // body sets its kind pointer. Passing this so early is fine because Entry only stores it.
    rec::Entry entry{this};
};

class DataItem final : public RefCounted<ht::DataItem> {
public:
    void COM_CALL SetMask(int32_t m) override { mask = m; }
    void COM_CALL SetInfo(VBool f) override { info = f; }
    void COM_CALL SetIndex(VBool f) override { index = f; }
    void COM_CALL SetKind(int32_t k) override { kind = k; }
    // Stored independently of the kind and the reference; setting a constant neither changes the
    // kind to 0 nor clears a reference.
    void COM_CALL SetConstant(const Variant& v) override { constant = v; }
    void COM_CALL SetReference(ht::ItemReference* r) override { reference = ComPtr<ht::ItemReference>(r); }
    std::optional<int32_t> mask, kind;
    std::optional<VBool> info, index;
    std::optional<Variant> constant;
    // Not wrapped in an optional, so a reference set to null and one never set look alike here.
    ComPtr<ht::ItemReference> reference;
};

class DataItemList final : public RefCounted<ht::DataItemList> {
public:
    // The temporary ComPtr takes the list's own reference and is then moved into place, so the
    // caller still has to release the one it came with.
    void COM_CALL Add(ht::DataItem* d, int32_t before, int32_t after) override { InsertAt(items, ComPtr<ht::DataItem>(d), before, after); }
    std::vector<ComPtr<ht::DataItem>> items;
};

class Transaction final : public RefCounted<ht::Transaction> {
public:
    Transaction();
    void COM_CALL SetNumber(int32_t n) override { number = n; }
    ht::DataItemList* COM_CALL Request() override { return request.get(); }
    // Replaces the list made by the constructor. Items added to the old list do not carry over, so
    // a caller should either fill the existing list or set a new one, not mix the two.
    void COM_CALL SetRequest(ht::DataItemList* l) override { request = ComPtr<ht::DataItemList>(l); }
    ht::DataItemList* COM_CALL Reply() override { return reply.get(); }
    void COM_CALL SetReply(ht::DataItemList* l) override { reply = ComPtr<ht::DataItemList>(l); }
    std::optional<int32_t> number;
    // Both start as separate empty lists, so Request() and Reply() can be filled at once on a new
    // transaction.
    ComPtr<ht::DataItemList> request, reply;
};

class TransactionList final : public RefCounted<ht::TransactionList> {
public:
    // Keeps call order, which need not be the order of the transaction numbers; duplicate numbers
    // are not merged.
    void COM_CALL Add(ht::Transaction* t) override { items.emplace_back(t); }
    std::vector<ComPtr<ht::Transaction>> items;
};

class ResponseCode final : public RefCounted<ht::ResponseCode> {
public:
    void COM_CALL SetValue(int32_t v) override { value = v; }
    void COM_CALL SetDescription(std::string_view t) override { description = std::string(t); }
    void COM_CALL SetHelp(std::string_view t) override { help = std::string(t); }
    void COM_CALL SetType(int32_t t) override { type = t; }
    // Both optionals start empty, so a code with value 0 can be told from one whose value was
    // never given.
    std::optional<int32_t> value, type;
    std::optional<std::string> description, help;
};

class ResponseCodeList final : public RefCounted<ht::ResponseCodeList> {
public:
    void COM_CALL Add(ht::ResponseCode* r) override { items.emplace_back(r); }
    std::vector<ComPtr<ht::ResponseCode>> items;
};

class CommandItem final : public RefCounted<ht::CommandItem> {
public:
    CommandItem();
    void COM_CALL SetNumber(int32_t n) override { number = n; }
    // There is no matching setter: the list made in the constructor stays for the command's
    // lifetime, and transactions are added to it in place.
    ht::TransactionList* COM_CALL Transactions() override { return transactions.get(); }
    ht::ResponseCodeList* COM_CALL ResponseCodes() override { return responseCodes.get(); }
    void COM_CALL SetResponseCodes(ht::ResponseCodeList* l) override { responseCodes = ComPtr<ht::ResponseCodeList>(l); }
    void COM_CALL SetReference(ht::ItemReference* r) override { entry.reference = ComPtr<ht::ItemReference>(r); }
    void COM_CALL SetOperation(int32_t op) override { operation = op; }
    hc::ItemEntry* COM_CALL Entry() override { return &entry; }
    std::optional<int32_t> number, operation;
    // Can hold the recording type directly, so readers reach items without a cast. The response
    // codes below need the interface type because SetResponseCodes may bring in any
    // implementation.
    ComPtr<rec::TransactionList> transactions;
    ComPtr<ht::ResponseCodeList> responseCodes;
    rec::Entry entry{this};
};

class MenuEntry final : public RefCounted<ht::MenuEntry> {
public:
    void COM_CALL SetReference(ht::ItemReference* r) override {
        reference = ComPtr<ht::ItemReference>(r);
        referenceSet = true;
    }
    void COM_CALL SetQualifier(int32_t i, VBool v) override {
        // Qualifier indexes run from 0 to 15; others are ignored and leave no trace.
        if (i >= 0 && i < 16) qualifiers[static_cast<std::size_t>(i)] = v;
    }
    ComPtr<ht::ItemReference> reference;
    bool referenceSet = false;  // tells "set to nothing" from "never set"
    std::array<VBool, 16> qualifiers{};
};

class MenuEntryList final : public RefCounted<ht::MenuEntryList> {
public:
    // Position rules are those of InsertAt: before 1 puts the entry at the front, and 0 for both
    // appends it.
    void COM_CALL Add(ht::MenuEntry* e, int32_t before, int32_t after) override { InsertAt(items, ComPtr<ht::MenuEntry>(e), before, after); }
    std::vector<ComPtr<ht::MenuEntry>> items;
};

class MenuItem final : public RefCounted<ht::MenuItem> {
public:
    MenuItem();
    ht::MenuEntryList* COM_CALL Entries() override { return entries.get(); }
    void COM_CALL SetEntries(ht::MenuEntryList* l) override { entries = ComPtr<ht::MenuEntryList>(l); }
    void COM_CALL SetLabel(std::string_view t) override { label = std::string(t); }
    void COM_CALL SetReference(ht::ItemReference* r) override { entry.reference = ComPtr<ht::ItemReference>(r); }
    hc::ItemEntry* COM_CALL Entry() override { return &entry; }
    // Begins as the empty list from the constructor; after SetEntries(nullptr), Entries() returns
    // null.
    ComPtr<ht::MenuEntryList> entries;
    std::optional<std::string> label;
    rec::Entry entry{this};
};

class MethodClassSet final : public RefCounted<ht::MethodClassSet> {
public:
    void COM_CALL Set(int32_t i, VBool v) override {
        // Records the attempt before the index is checked, as VariableClassSet does.
        written = true;
        if (i >= 0 && i < 11) flags[static_cast<std::size_t>(i)] = v;
    }
    // Valid indexes are 0 to 10; any other reads as false.
    VBool COM_CALL Get(int32_t i) const override { return (i >= 0 && i < 11) ? flags[static_cast<std::size_t>(i)] : com::VFalse; }
    bool written = false;
    std::array<VBool, 11> flags{};
};

class MethodItem final : public RefCounted<ht::MethodItem> {
public:
    MethodItem();
    ht::MethodClassSet* COM_CALL ClassSet() override { return classSet.get(); }
    void COM_CALL SetLabel(std::string_view t) override { label = std::string(t); }
    void COM_CALL SetHelp(std::string_view t) override { help = std::string(t); }
    VBool COM_CALL Validity() const override { return validity; }
    void COM_CALL SetReference(ht::ItemReference* r) override { entry.reference = ComPtr<ht::ItemReference>(r); }
    hc::ItemEntry* COM_CALL Entry() override { return &entry; }
    // Called from the host side, so unlike in VariableItem no written flag is kept.
    void COM_CALL SetValidity(VBool v) override { validity = v; }
    ComPtr<rec::MethodClassSet> classSet;
    std::optional<std::string> label, help;
    VBool validity = com::VTrue;
    rec::Entry entry{this};
};

class MethodString final : public RefCounted<ht::MethodString> {
public:
    // Only records the number; the text is neither cut nor padded, and Size() reports this value
    // rather than the text's length.
    void COM_CALL SetSize(int32_t n) override { size = n; }
    std::string_view COM_CALL Text() const override { return text; }
    void COM_CALL SetText(std::string_view s) override { text.assign(s); }
    std::uint8_t COM_CALL ByteAt(int32_t i) const override {
        // Reads past the end give 0, like a terminator. The cast to an unsigned byte keeps values
        // above 127 positive: a stored 0xE9 comes back as 233 even where char is signed.
        return (i >= 0 && static_cast<std::size_t>(i) < text.size()) ? static_cast<std::uint8_t>(text[static_cast<std::size_t>(i)]) : 0;
    }
    int32_t COM_CALL Size() const override { return size; }
    int32_t size = 0;
    std::string text;
};

class ArgumentList final : public RefCounted<ht::ArgumentList> {
public:
    // Exactly one of text and ints is meant to be in use: AddText leaves ints null, and the two
    // integer adders leave text null. A reader picks the case by that and then looks at count.
    struct Arg {
        std::string key;
        ht::MethodString* text = nullptr;  // borrowed: the body's local outlives the list's use
        int32_t* ints = nullptr;
        int32_t count = 0;  // 0 for a plain integer, n for an array
    };
    void COM_CALL AddText(std::string_view k, ht::MethodString* s) override { args.push_back({std::string(k), s, nullptr, 0}); }
    // The count of 0 marks a single integer, so a reader must treat it as one value behind the
    // pointer, not as an empty array. The pointer is stored as given and must stay valid while the
    // list is used.
    void COM_CALL AddInt(std::string_view k, int32_t* p) override { args.push_back({std::string(k), nullptr, p, 0}); }
    void COM_CALL AddIntArray(std::string_view k, int32_t* p, int32_t n) override { args.push_back({std::string(k), nullptr, p, n}); }
    int32_t COM_CALL Count() const override { return static_cast<int32_t>(args.size()); }
    // Throws std::out_of_range for a bad index. The view refers to a string inside the vector, and
    // adding another argument can move that string, so do not keep the view across an Add call.
    std::string_view COM_CALL Key(int32_t i) const override { return args.at(static_cast<std::size_t>(i)).key; }
    std::vector<Arg> args;
};

class RefreshRelation final : public RefCounted<ht::RefreshRelation> {
public:
    RefreshRelation();
    ht::ItemReferenceList* COM_CALL UpdateList() override { return update.get(); }
    // Swaps only this list; the watch list is held separately and is not affected.
    void COM_CALL SetUpdateList(ht::ItemReferenceList* l) override { update = ComPtr<ht::ItemReferenceList>(l); }
    ht::ItemReferenceList* COM_CALL WatchList() override { return watch.get(); }
    void COM_CALL SetWatchList(ht::ItemReferenceList* l) override { watch = ComPtr<ht::ItemReferenceList>(l); }
    void COM_CALL SetReference(ht::ItemReference* r) override { entry.reference = ComPtr<ht::ItemReference>(r); }
    hc::ItemEntry* COM_CALL Entry() override { return &entry; }
    ComPtr<ht::ItemReferenceList> update, watch;
    // Supplies the reference count and identity for whoever holds the entry, by forwarding to this
    // relation.
    rec::Entry entry{this};
};

class UnitRelation final : public RefCounted<ht::UnitRelation> {
public:
    UnitRelation();
    ht::ItemReferenceList* COM_CALL DependentList() override { return dependents.get(); }
    void COM_CALL SetDependentList(ht::ItemReferenceList* l) override { dependents = ComPtr<ht::ItemReferenceList>(l); }
    // The optional records that the unit variable was assigned, even if with null. SetReference,
    // by contrast, names the relation itself and goes into the entry.
    void COM_CALL SetUnitVariable(ht::ItemReference* r) override { unitVariable = ComPtr<ht::ItemReference>(r); }
    void COM_CALL SetReference(ht::ItemReference* r) override { entry.reference = ComPtr<ht::ItemReference>(r); }
    hc::ItemEntry* COM_CALL Entry() override { return &entry; }
    ComPtr<ht::ItemReferenceList> dependents;
    std::optional<ComPtr<ht::ItemReference>> unitVariable;
    rec::Entry entry{this};
};

class ArrayElement final : public RefCounted<ht::ArrayElement> {
public:
    void COM_CALL SetIndex(int32_t i) override { index = i; }
    void COM_CALL SetDescription(std::string_view t) override { description = std::string(t); }
    void COM_CALL SetHelp(std::string_view t) override { help = std::string(t); }
    void COM_CALL SetReference(ht::ItemReference* r) override { reference = ComPtr<ht::ItemReference>(r); }
    // The element's own index is data only. Its place in an ElementList comes from the before and
    // after arguments of Add, and the two may differ.
    std::optional<int32_t> index;
    std::optional<std::string> description, help;
    ComPtr<ht::ItemReference> reference;
};

class ElementList final : public RefCounted<ht::ElementList> {
public:
    void COM_CALL Add(ht::ArrayElement* e, int32_t before, int32_t after) override { InsertAt(items, ComPtr<ht::ArrayElement>(e), before, after); }
    std::vector<ComPtr<ht::ArrayElement>> items;
};

class ItemArray final : public RefCounted<ht::ItemArray> {
public:
    ItemArray();
    void COM_CALL SetHelp(std::string_view t) override { help = std::string(t); }
    ht::ElementList* COM_CALL Elements() override { return elements.get(); }
    // Elements already added through Elements() stay with the old list, which is freed if nobody
    // else holds it.
    void COM_CALL SetElements(ht::ElementList* l) override { elements = ComPtr<ht::ElementList>(l); }
    void COM_CALL SetReference(ht::ItemReference* r) override { entry.reference = ComPtr<ht::ItemReference>(r); }
    hc::ItemEntry* COM_CALL Entry() override { return &entry; }
    std::optional<std::string> help;
    ComPtr<ht::ElementList> elements;
    rec::Entry entry{this};
};

class CollectionMember final : public RefCounted<ht::CollectionMember> {
public:
    void COM_CALL SetName(std::string_view n) override { name = std::string(n); }
    void COM_CALL SetDescription(std::string_view t) override { description = std::string(t); }
    void COM_CALL SetHelp(std::string_view t) override { help = std::string(t); }
    void COM_CALL SetReference(ht::ItemReference* r) override { reference = ComPtr<ht::ItemReference>(r); }
    // Three separate optionals, so a reader sees which texts were written, including those written
    // as empty.
    std::optional<std::string> name, description, help;
    ComPtr<ht::ItemReference> reference;
};

class MemberList final : public RefCounted<ht::MemberList> {
public:
    // Takes its own reference and appends; members with the same name are all kept.
    void COM_CALL Add(ht::CollectionMember* m) override { items.emplace_back(m); }
    std::vector<ComPtr<ht::CollectionMember>> items;
};

class CollectionItem final : public RefCounted<ht::CollectionItem> {
public:
    CollectionItem();
    ht::MemberList* COM_CALL Members() override { return members.get(); }
    void COM_CALL SetMembers(ht::MemberList* l) override { members = ComPtr<ht::MemberList>(l); }
    void COM_CALL SetLabel(std::string_view t) override { label = std::string(t); }
    void COM_CALL SetReference(ht::ItemReference* r) override { entry.reference = ComPtr<ht::ItemReference>(r); }
    hc::ItemEntry* COM_CALL Entry() override { return &entry; }
    // Held by interface, since SetMembers may replace the constructor's list with another
    // implementation. Check where the list came from before casting it with As.
    ComPtr<ht::MemberList> members;
    std::optional<std::string> label;
    rec::Entry entry{this};
};

class KeyedCollection final : public RefCounted<ht::KeyedCollection> {
public:
    // Holds no items, so the count is constantly 0.
    int32_t COM_CALL Count() const override { return 0; }
};

// The recording type behind each interface, for readers that walk objects by their fields.
template <class I>
struct RecordingOf;
// Ties each interface to the class of the same name in rec. The primary template has no
// definition, so asking for an unlisted interface fails at compile time.
#define REC_OF(T)                 \
    template <>                   \
    struct RecordingOf<ht::T> {   \
        using type = rec::T;      \
    };
// Driven by the same list as the factory, so a type added there gets its mapping here without
// another edit, provided that rec has a class with that name.
HT_OBJECT_TYPES(REC_OF)
REC_OF(TransactionList)  // made by the host with the command, not by the factory
REC_OF(MethodClassSet)   // made by the host with the method
#undef REC_OF

// Casts an interface pointer back to the recording object behind it. Only valid for objects made
// by the recording factory.
template <class R, class I>
R* As(I* p) {
    // An unchecked downcast: R must be the real class of the object, and nothing detects a
    // mismatch at run time. Null stays null, and the result is borrowed, with no reference added.
    return static_cast<R*>(p);
}

}  // namespace ht::rec
