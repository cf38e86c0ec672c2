// HostComps: the interfaces the host implements (kernel, component model, item table, diagnostic
// log, method environment) and the two the component implements (IDDDataModel, IKernelInformation).
// Service operations report failure through HRESULT, as every COM call does.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "hostlib/com/com.h"
#include "hostlib/com/variant.h"
#include "hostlib/types/host_types.h"

namespace hc {

using com::HRESULT;
using com::IID;
using com::Variant;
using com::VBool;
using std::int16_t;
using std::int32_t;

// The identifier resources (CUSTOM, the number 16 and the class identifier) by which a component
// file names its classes to a host that has not loaded it.
inline constexpr std::string_view kDataModelClassResource = "_IID_DDDATAMODEL";
inline constexpr std::string_view kKernelInformationClassResource = "_IID_KERNELINFORMATION";

// Interface identifiers, chosen once and kept.
inline constexpr IID IID_IDDDataModel{0x772262df, 0x7407, 0x4f18, {0xb1, 0xdc, 0xdd, 0xb9, 0x87, 0xf4, 0x2c, 0x57}};
// Host and component agree on an interface by this value alone, so a struct whose methods are
// changed or reordered needs a new identifier, or an older component would be called through the
// wrong slots. As an inline constexpr it can stand in a header that several sources include.
inline constexpr IID IID_IKernelInformation{0x542d5008, 0x0e96, 0x446d, {0x83, 0x6d, 0x02, 0x18, 0x2e, 0xe9, 0x69, 0x6d}};
inline constexpr IID IID_IMethodEnvironment{0x8b65ae72, 0xd314, 0x424f, {0xb8, 0xe2, 0x6f, 0xc1, 0x30, 0xf0, 0x04, 0x6a}};
inline constexpr IID IID_IMethodEnvironment2{0xcb329018, 0x9415, 0x416b, {0x80, 0x0e, 0x6c, 0x70, 0x0b, 0x7a, 0x2b, 0x73}};

// One entry of the item table, whatever kind of object it holds. Each kind has its own accessor,
// so a caller gets a typed pointer without a cast. The accessors return the pointer itself and no
// HRESULT, so they cannot give a reason when there is nothing to return.
struct ItemEntry : com::IUnknown {
    virtual ht::ItemReference* COM_CALL Reference() = 0;
    virtual ht::VariableItem* COM_CALL Variable() = 0;
    virtual ht::MethodItem* COM_CALL Method() = 0;
    virtual ht::ItemArray* COM_CALL Array() = 0;
    virtual ht::CollectionItem* COM_CALL Collection() = 0;
    // Host side: the objects of the other kinds.
    virtual ht::CommandItem* COM_CALL Command() = 0;
    virtual ht::MenuItem* COM_CALL Menu() = 0;
    virtual ht::RefreshRelation* COM_CALL Refresh() = 0;
    virtual ht::UnitRelation* COM_CALL Unit() = 0;

protected:
    // Protected, so that delete through an ItemEntry pointer does not compile outside the class:
    // an object goes when its last reference is released. Not virtual, so it takes no slot in the
    // table of virtual methods, which has to be the same on both sides of the interface. The other
    // interfaces here do likewise.
    ~ItemEntry() = default;
};

struct ItemTable : com::IUnknown {
    virtual HRESULT COM_CALL Lookup(ht::ItemReference* ref, ItemEntry** out) = 0;
    virtual HRESULT COM_CALL Add(ItemEntry* entry) = 0;

protected:
    ~ItemTable() = default;
};

struct DiagnosticLog : com::IUnknown {
    virtual HRESULT COM_CALL Report(std::string_view message) = 0;

protected:
    ~DiagnosticLog() = default;
};

// References become objects in two ways. The Get methods lead from a reference straight to a typed
// object; the Resolve methods take a container already fetched and a key, so an array element is
// reached by GetArray first and ResolveElement second. The signature does not fix what kind an
// element is, so the result there is an ItemEntry with its accessors.
struct IKernel : com::IUnknown {
    virtual HRESULT COM_CALL GetVariable(ht::ItemReference* ref, ht::VariableItem** out) = 0;
    virtual HRESULT COM_CALL GetArray(ht::ItemReference* ref, ht::ItemArray** out) = 0;
    virtual HRESULT COM_CALL GetCollection(ht::ItemReference* ref, ht::CollectionItem** out) = 0;
    // *out is nullptr when no element or member matches.
    virtual HRESULT COM_CALL ResolveElement(ht::ItemArray* array, const Variant& index, ItemEntry** out) = 0;
    // Success does not prove a match here: test *out for nullptr as well as the HRESULT before
    // calling through it.
    virtual HRESULT COM_CALL ResolveMember(ht::CollectionItem* collection, const Variant& name, ItemEntry** out) = 0;
    virtual HRESULT COM_CALL GetMethod(ht::ItemReference* ref, ht::MethodItem** out) = 0;

protected:
    ~IKernel() = default;
};

// Declared ahead because IComponentModel hands out a pointer to it before its definition; a
// pointer needs no more than the name.
struct IMethodEnvironment;

struct IComponentModel : com::IUnknown {
    virtual HRESULT COM_CALL MethodEnvironment(int32_t obj, std::string_view name, IMethodEnvironment** out) = 0;
    // The qualification hc:: is needed: inside this struct the plain name ItemTable means the
    // method, not the type. The same goes for DiagnosticLog below.
    virtual HRESULT COM_CALL ItemTable(hc::ItemTable** out) = 0;
    virtual HRESULT COM_CALL DiagnosticLog(hc::DiagnosticLog** out) = 0;

protected:
    ~IComponentModel() = default;
};

// Variable identifiers passed with a prompt: empty stands for the number 0 (none).
using VarIds = std::span<const int32_t>;

// The environment of one method run.
struct IMethodEnvironment : com::IUnknown {
    // The answer comes through the pointer and the HRESULT tells whether the call itself worked,
    // so a false flag and a failed call are two different outcomes.
    virtual HRESULT COM_CALL AbortStatus(VBool* flag) = 0;
    // The run's abort-method list (references of kind 4), in the order they were added.
    virtual HRESULT COM_CALL AbortMethods(ht::ReferenceList** out) = 0;
    virtual HRESULT COM_CALL SetStatusMaskHandling(int32_t mask, int32_t action) = 0;
    virtual HRESULT COM_CALL SetAllCodesHandling(int32_t action) = 0;
    virtual HRESULT COM_CALL SetXmtrStatusMaskHandling(int32_t mask, int32_t action) = 0;
    virtual HRESULT COM_CALL SetXmtrAllCodesHandling(int32_t action) = 0;
    virtual HRESULT COM_CALL Acknowledgement(std::string_view prompt, VarIds ids, int32_t* result) = 0;
    virtual HRESULT COM_CALL AddAbortMethod(std::string_view name, VBool* ok) = 0;
    virtual HRESULT COM_CALL FAssign(std::string_view name, float value, VBool* ok) = 0;
    // IAssign below has the same parameter types, so exchanging the two declarations would still
    // compile and would send calls from a component built earlier to the wrong method.
    virtual HRESULT COM_CALL AssignInt(std::string_view name, int16_t value, VBool* result) = 0;
    virtual HRESULT COM_CALL DelayFor(int32_t seconds, std::string_view prompt, VarIds ids) = 0;
    virtual HRESULT COM_CALL DisplayResponseStatus(int32_t command, std::uint8_t code) = 0;
    virtual HRESULT COM_CALL GetDevVarValue(std::string_view prompt, VarIds ids, std::string_view name, int32_t* result) = 0;
    virtual HRESULT COM_CALL IAssign(std::string_view name, int16_t value, VBool* result) = 0;
    // No name is passed, unlike IntValue and IVarValue, so what is read has to follow from state
    // the environment can reach. ISetVal is in the same position.
    virtual HRESULT COM_CALL IGetVal(int16_t* value) = 0;
    virtual HRESULT COM_CALL IntValue(std::string_view name, int16_t* value) = 0;
    virtual HRESULT COM_CALL ISetVal(int16_t value, int16_t* result) = 0;
    virtual HRESULT COM_CALL IVarValue(std::string_view name, int16_t* value) = 0;
    virtual HRESULT COM_CALL ProcessAbort() = 0;
    virtual HRESULT COM_CALL RemoveAbortMethod(std::string_view name, VBool* ok) = 0;
    virtual HRESULT COM_CALL SaveValues(int32_t* result) = 0;
    virtual HRESULT COM_CALL SelectFromList(std::string_view prompt, VarIds ids, std::string_view options, int32_t* choice) = 0;
    // status is a single pointer, so the caller supplies the string object; an out parameter with
    // two stars, as in AbortMethods, lets the callee supply it.
    virtual HRESULT COM_CALL Send(int32_t command, ht::MethodString* status, int32_t* result) = 0;
    virtual HRESULT COM_CALL SendCommand(int32_t command, int32_t* result) = 0;
    virtual HRESULT COM_CALL VarId(std::string_view name, int16_t* id) = 0;
    virtual HRESULT COM_CALL VAssign(std::string_view dest, std::string_view source, VBool* result) = 0;
    // A std::string is filled across the interface, so both sides must be built with the same
    // library layout and heap for it.
    virtual HRESULT COM_CALL DictionaryText(std::string_view text, std::string* out) = 0;
    virtual HRESULT COM_CALL SetMethodLocals(ht::ArgumentList* locals) = 0;

protected:
    ~IMethodEnvironment() = default;
};

// Implemented by the component: the data model.
struct IDDDataModel : com::IUnknown {
    // The eight Init calls share one signature, and their order here fixes which is which for a
    // component already built. Both lists are single pointers, so the caller supplies them and a
    // call can work on their contents but not replace them. No IKernel is passed at this stage; it
    // comes with the Compute calls.
    virtual HRESULT COM_CALL InitVariables(IComponentModel* cm, ht::ReferenceList* commandList, ht::ReferenceList* relationList) = 0;
    virtual HRESULT COM_CALL InitCommands(IComponentModel* cm, ht::ReferenceList* commandList, ht::ReferenceList* relationList) = 0;
    virtual HRESULT COM_CALL InitMenus(IComponentModel* cm, ht::ReferenceList* commandList, ht::ReferenceList* relationList) = 0;
    virtual HRESULT COM_CALL InitEditDisplays(IComponentModel* cm, ht::ReferenceList* commandList, ht::ReferenceList* relationList) = 0;
    virtual HRESULT COM_CALL InitMethods(IComponentModel* cm, ht::ReferenceList* commandList, ht::ReferenceList* relationList) = 0;
    virtual HRESULT COM_CALL InitRelations(IComponentModel* cm, ht::ReferenceList* commandList, ht::ReferenceList* relationList) = 0;
    virtual HRESULT COM_CALL InitArrays(IComponentModel* cm, ht::ReferenceList* commandList, ht::ReferenceList* relationList) = 0;
    virtual HRESULT COM_CALL InitCollections(IComponentModel* cm, ht::ReferenceList* commandList, ht::ReferenceList* relationList) = 0;

    // Obj is in and out: the filled object is stored back into *obj.
    virtual HRESULT COM_CALL ComputeVarAttrs(IKernel* k, IComponentModel* cm, std::string_view name, ht::VariableItem** obj) = 0;
    virtual HRESULT COM_CALL ComputeVarType(IKernel* k, IComponentModel* cm, std::string_view name, ht::VariableItem** obj) = 0;
    virtual HRESULT COM_CALL ComputeVarValidity(IKernel* k, IComponentModel* cm, std::string_view name, ht::VariableItem** obj, VBool* result) = 0;
    virtual HRESULT COM_CALL ComputeCmdAttrs(IKernel* k, IComponentModel* cm, std::string_view name, ht::CommandItem** obj) = 0;
    virtual HRESULT COM_CALL ComputeMenuAttrs(IKernel* k, IComponentModel* cm, std::string_view name, ht::MenuItem** obj) = 0;
    // Edit displays have no type of their own in this signature, so the object travels as a plain
    // IUnknown; ComputeWriteAsOneSpecifier does the same.
    virtual HRESULT COM_CALL ComputeEditDisplayAttrs(IKernel* k, IComponentModel* cm, std::string_view name, com::IUnknown** obj) = 0;
    virtual HRESULT COM_CALL ComputeMethodAttrs(IKernel* k, IComponentModel* cm, std::string_view name, ht::MethodItem** obj) = 0;
    virtual HRESULT COM_CALL ComputeMethodValidity(IKernel* k, IComponentModel* cm, std::string_view name, ht::MethodItem** obj, VBool* result) = 0;
    // name and obj are the same pair that IComponentModel::MethodEnvironment takes, so the body
    // can ask cm for the environment of its run.
    virtual HRESULT COM_CALL ExecuteMethodBody(IKernel* k, IComponentModel* cm, std::string_view name, int32_t obj, VBool* inAbort) = 0;
    virtual HRESULT COM_CALL ComputeRefreshSpecifier(IKernel* k, IComponentModel* cm, std::string_view name, ht::RefreshRelation** obj) = 0;
    virtual HRESULT COM_CALL ComputeUnitSpecifier(IKernel* k, IComponentModel* cm, std::string_view name, ht::UnitRelation** obj) = 0;
    virtual HRESULT COM_CALL ComputeWriteAsOneSpecifier(IKernel* k, IComponentModel* cm, std::string_view name, com::IUnknown** obj) = 0;
    virtual HRESULT COM_CALL ComputeArrayAttrs(IKernel* k, IComponentModel* cm, std::string_view name, ht::ItemArray** obj) = 0;
    virtual HRESULT COM_CALL ComputeCollectionAttrs(IKernel* k, IComponentModel* cm, std::string_view name, ht::CollectionItem** obj) = 0;
    virtual HRESULT COM_CALL GetCompilerAttrs(ht::KeyedCollection** out) = 0;

protected:
    ~IDDDataModel() = default;
};

// Implemented by the component: how the host lists the device.
struct IKernelInformation : com::IUnknown {
    // None of the calls in this interface takes a kernel or a component model, so a host can make
    // them before it has set up either.
    virtual HRESULT COM_CALL DeviceDescription(std::string* out) = 0;
    virtual HRESULT COM_CALL DeviceIcon(ht::Picture** out) = 0;
    virtual HRESULT COM_CALL DeviceName(std::string* out) = 0;
    virtual HRESULT COM_CALL ExternalHelpFile(std::string* out) = 0;
    virtual HRESULT COM_CALL ExtMenuEntry(int32_t index, int32_t* out) = 0;
    virtual HRESULT COM_CALL GetExtMenuDescription(int32_t index, int32_t* applicationId, std::string* name, std::string* description) = 0;
    virtual HRESULT COM_CALL GetLocalVersion(std::string* out) = 0;
    virtual HRESULT COM_CALL ManufacturerIcon(ht::Picture** out) = 0;
    virtual HRESULT COM_CALL ManufacturerName(std::string* out) = 0;
    virtual HRESULT COM_CALL ServerName(std::string* out) = 0;
    virtual HRESULT COM_CALL ServerPath(std::string* out) = 0;
    virtual HRESULT COM_CALL StdMenuEntry(int32_t menuId, std::string* out) = 0;

protected:
    ~IKernelInformation() = default;
};

}  // namespace hc
