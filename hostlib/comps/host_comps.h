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

// Interface identifiers, chosen once and kept.
inline constexpr IID IID_IDDDataModel{0x772262df, 0x7407, 0x4f18, {0xb1, 0xdc, 0xdd, 0xb9, 0x87, 0xf4, 0x2c, 0x57}};
inline constexpr IID IID_IKernelInformation{0x542d5008, 0x0e96, 0x446d, {0x83, 0x6d, 0x02, 0x18, 0x2e, 0xe9, 0x69, 0x6d}};
inline constexpr IID IID_IMethodEnvironment{0x8b65ae72, 0xd314, 0x424f, {0xb8, 0xe2, 0x6f, 0xc1, 0x30, 0xf0, 0x04, 0x6a}};
inline constexpr IID IID_IMethodEnvironment2{0xcb329018, 0x9415, 0x416b, {0x80, 0x0e, 0x6c, 0x70, 0x0b, 0x7a, 0x2b, 0x73}};

struct ItemEntry : com::IUnknown {
    virtual ht::ItemReference* Reference() = 0;
    virtual ht::VariableItem* Variable() = 0;
    virtual ht::MethodItem* Method() = 0;
    virtual ht::ItemArray* Array() = 0;
    virtual ht::CollectionItem* Collection() = 0;
    // Host side: the objects of the other kinds.
    virtual ht::CommandItem* Command() = 0;
    virtual ht::MenuItem* Menu() = 0;
    virtual ht::RefreshRelation* Refresh() = 0;
    virtual ht::UnitRelation* Unit() = 0;

protected:
    ~ItemEntry() = default;
};

struct ItemTable : com::IUnknown {
    virtual HRESULT Lookup(ht::ItemReference* ref, ItemEntry** out) = 0;
    virtual HRESULT Add(ItemEntry* entry) = 0;

protected:
    ~ItemTable() = default;
};

struct DiagnosticLog : com::IUnknown {
    virtual HRESULT Report(std::string_view message) = 0;

protected:
    ~DiagnosticLog() = default;
};

struct IKernel : com::IUnknown {
    virtual HRESULT GetVariable(ht::ItemReference* ref, ht::VariableItem** out) = 0;
    virtual HRESULT GetArray(ht::ItemReference* ref, ht::ItemArray** out) = 0;
    virtual HRESULT GetCollection(ht::ItemReference* ref, ht::CollectionItem** out) = 0;
    // *out is nullptr when no element or member matches.
    virtual HRESULT ResolveElement(ht::ItemArray* array, const Variant& index, ItemEntry** out) = 0;
    virtual HRESULT ResolveMember(ht::CollectionItem* collection, const Variant& name, ItemEntry** out) = 0;
    virtual HRESULT GetMethod(ht::ItemReference* ref, ht::MethodItem** out) = 0;

protected:
    ~IKernel() = default;
};

struct IMethodEnvironment;

struct IComponentModel : com::IUnknown {
    virtual HRESULT MethodEnvironment(int32_t obj, std::string_view name, IMethodEnvironment** out) = 0;
    virtual HRESULT ItemTable(hc::ItemTable** out) = 0;
    virtual HRESULT DiagnosticLog(hc::DiagnosticLog** out) = 0;

protected:
    ~IComponentModel() = default;
};

// Variable identifiers passed with a prompt: empty stands for the number 0 (none).
using VarIds = std::span<const int32_t>;

// The environment of one method run.
struct IMethodEnvironment : com::IUnknown {
    virtual HRESULT AbortStatus(VBool* flag) = 0;
    // The run's abort-method list (references of kind 4), in the order they were added.
    virtual HRESULT AbortMethods(ht::ReferenceList** out) = 0;
    virtual HRESULT SetStatusMaskHandling(int32_t mask, int32_t action) = 0;
    virtual HRESULT SetAllCodesHandling(int32_t action) = 0;
    virtual HRESULT SetXmtrStatusMaskHandling(int32_t mask, int32_t action) = 0;
    virtual HRESULT SetXmtrAllCodesHandling(int32_t action) = 0;
    virtual HRESULT Acknowledgement(std::string_view prompt, VarIds ids, int32_t* result) = 0;
    virtual HRESULT AddAbortMethod(std::string_view name, VBool* ok) = 0;
    virtual HRESULT FAssign(std::string_view name, float value, VBool* ok) = 0;
    virtual HRESULT AssignInt(std::string_view name, int16_t value, VBool* result) = 0;
    virtual HRESULT DelayFor(int32_t seconds, std::string_view prompt, VarIds ids) = 0;
    virtual HRESULT DisplayResponseStatus(int32_t command, std::uint8_t code) = 0;
    virtual HRESULT GetDevVarValue(std::string_view prompt, VarIds ids, std::string_view name, int32_t* result) = 0;
    virtual HRESULT IAssign(std::string_view name, int16_t value, VBool* result) = 0;
    virtual HRESULT IGetVal(int16_t* value) = 0;
    virtual HRESULT IntValue(std::string_view name, int16_t* value) = 0;
    virtual HRESULT ISetVal(int16_t value, int16_t* result) = 0;
    virtual HRESULT IVarValue(std::string_view name, int16_t* value) = 0;
    virtual HRESULT ProcessAbort() = 0;
    virtual HRESULT RemoveAbortMethod(std::string_view name, VBool* ok) = 0;
    virtual HRESULT SaveValues(int32_t* result) = 0;
    virtual HRESULT SelectFromList(std::string_view prompt, VarIds ids, std::string_view options, int32_t* choice) = 0;
    virtual HRESULT Send(int32_t command, ht::MethodString* status, int32_t* result) = 0;
    virtual HRESULT SendCommand(int32_t command, int32_t* result) = 0;
    virtual HRESULT VarId(std::string_view name, int16_t* id) = 0;
    virtual HRESULT VAssign(std::string_view dest, std::string_view source, VBool* result) = 0;
    virtual HRESULT DictionaryText(std::string_view text, std::string* out) = 0;
    virtual HRESULT SetMethodLocals(ht::ArgumentList* locals) = 0;

protected:
    ~IMethodEnvironment() = default;
};

// Implemented by the component: the data model.
struct IDDDataModel : com::IUnknown {
    virtual HRESULT InitVariables(IComponentModel* cm, ht::ReferenceList* commandList, ht::ReferenceList* relationList) = 0;
    virtual HRESULT InitCommands(IComponentModel* cm, ht::ReferenceList* commandList, ht::ReferenceList* relationList) = 0;
    virtual HRESULT InitMenus(IComponentModel* cm, ht::ReferenceList* commandList, ht::ReferenceList* relationList) = 0;
    virtual HRESULT InitEditDisplays(IComponentModel* cm, ht::ReferenceList* commandList, ht::ReferenceList* relationList) = 0;
    virtual HRESULT InitMethods(IComponentModel* cm, ht::ReferenceList* commandList, ht::ReferenceList* relationList) = 0;
    virtual HRESULT InitRelations(IComponentModel* cm, ht::ReferenceList* commandList, ht::ReferenceList* relationList) = 0;
    virtual HRESULT InitArrays(IComponentModel* cm, ht::ReferenceList* commandList, ht::ReferenceList* relationList) = 0;
    virtual HRESULT InitCollections(IComponentModel* cm, ht::ReferenceList* commandList, ht::ReferenceList* relationList) = 0;

    // Obj is in and out: the filled object is stored back into *obj.
    virtual HRESULT ComputeVarAttrs(IKernel* k, IComponentModel* cm, std::string_view name, ht::VariableItem** obj) = 0;
    virtual HRESULT ComputeVarType(IKernel* k, IComponentModel* cm, std::string_view name, ht::VariableItem** obj) = 0;
    virtual HRESULT ComputeVarValidity(IKernel* k, IComponentModel* cm, std::string_view name, ht::VariableItem** obj, VBool* result) = 0;
    virtual HRESULT ComputeCmdAttrs(IKernel* k, IComponentModel* cm, std::string_view name, ht::CommandItem** obj) = 0;
    virtual HRESULT ComputeMenuAttrs(IKernel* k, IComponentModel* cm, std::string_view name, ht::MenuItem** obj) = 0;
    virtual HRESULT ComputeEditDisplayAttrs(IKernel* k, IComponentModel* cm, std::string_view name, com::IUnknown** obj) = 0;
    virtual HRESULT ComputeMethodAttrs(IKernel* k, IComponentModel* cm, std::string_view name, ht::MethodItem** obj) = 0;
    virtual HRESULT ComputeMethodValidity(IKernel* k, IComponentModel* cm, std::string_view name, ht::MethodItem** obj, VBool* result) = 0;
    virtual HRESULT ExecuteMethodBody(IKernel* k, IComponentModel* cm, std::string_view name, int32_t obj, VBool* inAbort) = 0;
    virtual HRESULT ComputeRefreshSpecifier(IKernel* k, IComponentModel* cm, std::string_view name, ht::RefreshRelation** obj) = 0;
    virtual HRESULT ComputeUnitSpecifier(IKernel* k, IComponentModel* cm, std::string_view name, ht::UnitRelation** obj) = 0;
    virtual HRESULT ComputeWriteAsOneSpecifier(IKernel* k, IComponentModel* cm, std::string_view name, com::IUnknown** obj) = 0;
    virtual HRESULT ComputeArrayAttrs(IKernel* k, IComponentModel* cm, std::string_view name, ht::ItemArray** obj) = 0;
    virtual HRESULT ComputeCollectionAttrs(IKernel* k, IComponentModel* cm, std::string_view name, ht::CollectionItem** obj) = 0;
    virtual HRESULT GetCompilerAttrs(ht::KeyedCollection** out) = 0;

protected:
    ~IDDDataModel() = default;
};

// Implemented by the component: how the host lists the device.
struct IKernelInformation : com::IUnknown {
    virtual HRESULT DeviceDescription(std::string* out) = 0;
    virtual HRESULT DeviceIcon(ht::Picture** out) = 0;
    virtual HRESULT DeviceName(std::string* out) = 0;
    virtual HRESULT ExternalHelpFile(std::string* out) = 0;
    virtual HRESULT ExtMenuEntry(int32_t index, int32_t* out) = 0;
    virtual HRESULT GetExtMenuDescription(int32_t index, int32_t* applicationId, std::string* name, std::string* description) = 0;
    virtual HRESULT GetLocalVersion(std::string* out) = 0;
    virtual HRESULT ManufacturerIcon(ht::Picture** out) = 0;
    virtual HRESULT ManufacturerName(std::string* out) = 0;
    virtual HRESULT ServerName(std::string* out) = 0;
    virtual HRESULT ServerPath(std::string* out) = 0;
    virtual HRESULT StdMenuEntry(int32_t menuId, std::string* out) = 0;

protected:
    ~IKernelInformation() = default;
};

}  // namespace hc
