// Host objects that write every call made on them to one log, for the tests where the order of
// the calls is the contract. A SpyScope also routes new type descriptors and reference lists
// through spies; everything else comes from the recording platform.
#pragma once

#include <string>
#include <vector>

#include "hostlib/types/recording.h"

namespace spy {

using Log = std::vector<std::string>;

// The type tag goes in front because I2 1 and R8 1 must not look alike in an expected log.
// std::to_string gives a double six decimals, so 0.01 reads "r8 0.010000". Types outside the three
// cases log their type name and lose the value.
inline std::string Str(const com::Variant& v) {
    switch (v.type()) {
        case com::VarType::I2: return "i2 " + std::to_string(v.i2());
        case com::VarType::I4: return "i4 " + std::to_string(v.i4());
        case com::VarType::R8: return "r8 " + std::to_string(v.r8());
        default: return std::string(v.typeName());
    }
}

// Nothing is stored: a class that was just set still reads back as false. A true flag prints as
// -1, as in SetClass(4,-1).
class ClassSet final : public com::RefCounted<ht::VariableClassSet> {
public:
    explicit ClassSet(Log& log) : log_(log) {}
    void SetClass(int32_t i, com::VBool f) override {
        log_.push_back("SetClass(" + std::to_string(i) + "," + std::to_string(f) + ")");
    }
    com::VBool Class(int32_t) const override { return com::VFalse; }

private:
    // A reference to the caller's log, which must outlive the spies that write to it.
    Log& log_;
};

// The prefix tells two descriptors apart in the shared log: empty for the one a Variable carries,
// "new." for one created during the fill.
class Type final : public com::RefCounted<ht::VariableType> {
public:
    explicit Type(Log& log, std::string prefix) : log_(log), p_(std::move(prefix)) {}
    void SetTypeCode(int32_t c) override { Put("SetTypeCode(" + std::to_string(c) + ")"); }
    void SetSize(int16_t s) override { Put("SetSize(" + std::to_string(s) + ")"); }
    void SetNumericOption(int16_t o) override { Put("SetNumericOption(" + std::to_string(o) + ")"); }
    void SetMinValue(int32_t i, const com::Variant& v) override {
        Put("SetMinValue(" + std::to_string(i) + "," + Str(v) + ")");
    }
    void SetMaxValue(int32_t i, const com::Variant& v) override {
        Put("SetMaxValue(" + std::to_string(i) + "," + Str(v) + ")");
    }
    void SetScalingFactor(const com::Variant& v) override { Put("SetScalingFactor(" + Str(v) + ")"); }
    void SetDisplayFormat(std::string_view f) override { Put("SetDisplayFormat(" + std::string(f) + ")"); }
    void SetEditFormat(std::string_view f) override { Put("SetEditFormat(" + std::string(f) + ")"); }
    void SetLargestValue(int32_t v) override { Put("SetLargestValue(" + std::to_string(v) + ")"); }
    void SetLargestBit(int32_t v) override { Put("SetLargestBit(" + std::to_string(v) + ")"); }
    // No entries are kept, so a lookup after AddEnumValue still gives null.
    ht::EnumValue* EnumValue(int32_t) override { return nullptr; }
    void AddEnumValue(int32_t v, ht::EnumValue*) override { Put("AddEnumValue(" + std::to_string(v) + ")"); }
    void AddBitEnumValue(int32_t v, ht::BitEnumValue*) override { Put("AddBitEnumValue(" + std::to_string(v) + ")"); }

private:
    void Put(std::string s) { log_.push_back(p_ + s); }
    Log& log_;
    std::string p_;
};

// Unlike ClassSet and Type, this spy really keeps what it is given, because Variable::Actions
// reads the names back when the list is assigned.
class RefList final : public com::RefCounted<ht::ReferenceList> {
public:
    explicit RefList(Log& log) : log_(log) {}
    void Add(ht::ItemReference* r, int32_t before, int32_t after) override {
        // Logs the arguments as passed: "Add(set_local_code,4,1,0)" is name, kind, before, after.
        log_.push_back("Add(" + std::string(r->Name()) + "," + std::to_string(r->Kind()) + "," +
                       std::to_string(before) + "," + std::to_string(after) + ")");
        // With before 1 and after 0 the new entry goes to the front: adding set_option_nosolid and
        // then set_option_nodenscon gives nodenscon, nosolid.
        ht::rec::InsertAt(items_, com::ComPtr<ht::ItemReference>(r), before, after);
    }
    int32_t Count() const override { return static_cast<int32_t>(items_.size()); }
    // at() throws on an index past the end; a negative one turns into a huge size_t and throws
    // too.
    ht::ItemReference* Item(int32_t i) const override { return items_.at(static_cast<std::size_t>(i)).get(); }

private:
    Log& log_;
    std::vector<com::ComPtr<ht::ItemReference>> items_;
};

// Shares one log with its class set and its descriptor, so calls on all three objects appear in
// the order they were made.
class Variable final : public com::RefCounted<ht::VariableItem> {
public:
    // The spy:: is needed here: inside this class plain ClassSet and Type name the member
    // functions.
    explicit Variable(Log& log)
        : log_(log), classes_(com::MakeObject<spy::ClassSet>(log)), type_(com::MakeObject<spy::Type>(log, "")) {}
    ht::VariableClassSet* ClassSet() override { return classes_.get(); }
    void SetConstantUnit(std::string_view t) override { log_.push_back("SetConstantUnit(" + std::string(t) + ")"); }
    // Keeps the first 20 characters, so an expected text can end in a blank, as "Code entry -
    // Safety " does.
    void SetHelp(std::string_view t) override { log_.push_back("SetHelp(" + std::string(t.substr(0, 20)) + ")"); }
    void SetLabel(std::string_view t) override { log_.push_back("SetLabel(" + std::string(t) + ")"); }
    void SetPreEditActions(ht::ReferenceList* l) override { Actions("SetPreEditActions", l); }
    void SetPostEditActions(ht::ReferenceList* l) override { Actions("SetPostEditActions", l); }
    void SetPostReadActions(ht::ReferenceList* l) override { Actions("SetPostReadActions", l); }
    void SetPostWriteActions(ht::ReferenceList* l) override { Actions("SetPostWriteActions", l); }
    ht::VariableType* Type() override { return type_.get(); }
    // Logs the change but keeps type_, so Type() goes on returning the descriptor without a
    // prefix. Calls on the new one show up through their own "new." prefix.
    void SetType(ht::VariableType*) override { log_.push_back("SetType"); }
    com::VBool Validity() const override { return validity_; }
    // Stored as well as logged, so a procedure that reads the flag back sees what it wrote. The
    // read itself leaves no trace in the log.
    void SetValidity(com::VBool v) override {
        validity_ = v;
        log_.push_back("SetValidity(" + std::to_string(v) + ")");
    }
    void SetHandling(int32_t i, com::VBool f) override {
        log_.push_back("SetHandling(" + std::to_string(i) + "," + std::to_string(f) + ")");
    }
    void SetReference(ht::ItemReference*) override {}
    hc::ItemEntry* Entry() override { return nullptr; }
    const com::Variant& Value() const override { return value_; }
    void SetValue(const com::Variant& v) override { value_ = v; }

private:
    // Lists the names in their final order, which can differ from the order of the Add calls
    // before it. The list must not be null.
    void Actions(const char* setter, ht::ReferenceList* l) {
        std::string s = std::string(setter) + "(";
        for (int32_t i = 0; i < l->Count(); ++i) s += (i ? "," : "") + std::string(l->Item(i)->Name());
        log_.push_back(s + ")");
    }
    Log& log_;
    com::ComPtr<spy::ClassSet> classes_;
    com::ComPtr<spy::Type> type_;
    com::VBool validity_ = com::VTrue;
    com::Variant value_;
};

// Hands every creation to the factory installed before it, and puts that one back when it goes.
class Forwarding : public ht::ObjectFactory {
public:
    // A copy would put the previous factory back a second time when it is destroyed.
    Forwarding(const Forwarding&) = delete;
    Forwarding& operator=(const Forwarding&) = delete;

// HT_OBJECT_TYPES applies this macro to its types, which gives a forwarding New method for each;
// Scope then overrides two of them.
#define SPY_FORWARD(T) \
    ht::T* New##T() override { return prev_->New##T(); }
    HT_OBJECT_TYPES(SPY_FORWARD)
#undef SPY_FORWARD

protected:
    // SetFactory installs this object and returns the one it replaces. Nested scopes must end in
    // reverse order, since each puts back the factory it found.
    Forwarding() : prev_(ht::SetFactory(this)) {}
    ~Forwarding() { ht::SetFactory(prev_); }

private:
    ht::ObjectFactory* prev_;
};

// While alive, new type descriptors ("new." in the log) and reference lists are spies.
class Scope final : public Forwarding {
public:
    explicit Scope(Log& log) : log_(log) {}

    // Detach passes the reference on to the caller; otherwise the temporary pointer would release
    // the new object at the end of this line.
    ht::VariableType* NewVariableType() override { return com::MakeObject<Type>(log_, "new.").Detach(); }
    ht::ReferenceList* NewReferenceList() override { return com::MakeObject<RefList>(log_).Detach(); }

private:
    Log& log_;
};

}  // namespace spy
