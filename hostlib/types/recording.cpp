/*
 * Builds the recording objects together with the sub-objects their getters return from the start,
 * and routes creation through one replaceable factory. Each item constructor also sets the one
 * kind pointer in its entry that matches it and leaves the others null. Factory() returns whatever
 * the current pointer designates, at first the recording factory; SetFactory swaps that pointer
 * and hands back the old one.
 */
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
    // Detach gives up the smart pointer's claim without releasing, so the raw pointer carries the
    // one reference that New<T>() later attaches.
    return com::MakeObject<T>().Detach();
}

class RecordingFactory final : public ObjectFactory {
public:
#define REC_NEW(T) \
    ht::T* New##T() override { return Make<T>(); }
    HT_OBJECT_TYPES(REC_NEW)
#undef REC_NEW
};

RecordingFactory recordingFactory;
ObjectFactory* current = &recordingFactory;

}  // namespace
}  // namespace rec

ObjectFactory& Factory() { return *rec::current; }

ObjectFactory* SetFactory(ObjectFactory* f) {
    ObjectFactory* prev = rec::current;
    // Null maps to the built-in factory, so current stays non-null and Factory() can dereference
    // it unchecked.
    rec::current = f ? f : &rec::recordingFactory;
    return prev;
}

}  // namespace ht
