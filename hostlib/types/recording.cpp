#include "hostlib/types/recording.h"

namespace ht {
namespace rec {

// A fresh host object comes with the sub-objects and lists the host supplies.
VariableItem::VariableItem() : classSet(com::MakeObject<rec::VariableClassSet>()), type(com::MakeObject<rec::VariableType>()) {
    entry.variable = this;
}
Transaction::Transaction() : request(com::MakeObject<DataItemList>()), reply(com::MakeObject<DataItemList>()) {}
CommandItem::CommandItem()
    : transactions(com::MakeObject<TransactionList>()), responseCodes(com::MakeObject<ResponseCodeList>()) {
    entry.command = this;
}
MenuItem::MenuItem() : entries(com::MakeObject<MenuEntryList>()) { entry.menu = this; }
MethodItem::MethodItem() : classSet(com::MakeObject<MethodClassSet>()) { entry.method = this; }
RefreshRelation::RefreshRelation()
    : update(com::MakeObject<ItemReferenceList>()), watch(com::MakeObject<ItemReferenceList>()) {
    entry.refresh = this;
}
UnitRelation::UnitRelation() : dependents(com::MakeObject<ItemReferenceList>()) { entry.unit = this; }
ItemArray::ItemArray() : elements(com::MakeObject<ElementList>()) { entry.array = this; }
CollectionItem::CollectionItem() : members(com::MakeObject<MemberList>()) { entry.collection = this; }

namespace {

template <class T>
auto* Make() {
    return com::MakeObject<T>().Detach();
}

class RecordingFactory final : public ObjectFactory {
public:
    ht::ItemReference* NewItemReference() override { return Make<ItemReference>(); }
    ht::ReferenceList* NewReferenceList() override { return Make<ReferenceList>(); }
    ht::ItemReferenceList* NewItemReferenceList() override { return Make<ItemReferenceList>(); }
    ht::VariableItem* NewVariableItem() override { return Make<VariableItem>(); }
    ht::VariableType* NewVariableType() override { return Make<VariableType>(); }
    ht::VariableClassSet* NewVariableClassSet() override { return Make<VariableClassSet>(); }
    ht::EnumValue* NewEnumValue() override { return Make<EnumValue>(); }
    ht::BitEnumValue* NewBitEnumValue() override { return Make<BitEnumValue>(); }
    ht::StatusClassSet* NewStatusClassSet() override { return Make<StatusClassSet>(); }
    ht::OutputClassList* NewOutputClassList() override { return Make<OutputClassList>(); }
    ht::OutputClass* NewOutputClass() override { return Make<OutputClass>(); }
    ht::CommandItem* NewCommandItem() override { return Make<CommandItem>(); }
    ht::Transaction* NewTransaction() override { return Make<Transaction>(); }
    ht::DataItemList* NewDataItemList() override { return Make<DataItemList>(); }
    ht::DataItem* NewDataItem() override { return Make<DataItem>(); }
    ht::ResponseCodeList* NewResponseCodeList() override { return Make<ResponseCodeList>(); }
    ht::ResponseCode* NewResponseCode() override { return Make<ResponseCode>(); }
    ht::MenuItem* NewMenuItem() override { return Make<MenuItem>(); }
    ht::MenuEntryList* NewMenuEntryList() override { return Make<MenuEntryList>(); }
    ht::MenuEntry* NewMenuEntry() override { return Make<MenuEntry>(); }
    ht::MethodItem* NewMethodItem() override { return Make<MethodItem>(); }
    ht::MethodString* NewMethodString() override { return Make<MethodString>(); }
    ht::ArgumentList* NewArgumentList() override { return Make<ArgumentList>(); }
    ht::RefreshRelation* NewRefreshRelation() override { return Make<RefreshRelation>(); }
    ht::UnitRelation* NewUnitRelation() override { return Make<UnitRelation>(); }
    ht::ItemArray* NewItemArray() override { return Make<ItemArray>(); }
    ht::ElementList* NewElementList() override { return Make<ElementList>(); }
    ht::ArrayElement* NewArrayElement() override { return Make<ArrayElement>(); }
    ht::CollectionItem* NewCollectionItem() override { return Make<CollectionItem>(); }
    ht::MemberList* NewMemberList() override { return Make<MemberList>(); }
    ht::CollectionMember* NewCollectionMember() override { return Make<CollectionMember>(); }
    ht::KeyedCollection* NewKeyedCollection() override { return Make<KeyedCollection>(); }
};

RecordingFactory recordingFactory;
ObjectFactory* current = &recordingFactory;

}  // namespace
}  // namespace rec

ObjectFactory& Factory() { return *rec::current; }

ObjectFactory* SetFactory(ObjectFactory* f) {
    ObjectFactory* prev = rec::current;
    rec::current = f ? f : &rec::recordingFactory;
    return prev;
}

}  // namespace ht
