/*
 * Serves a COM host that asks for the device description item by item. The Init calls create one
 * object per name and enter it in the host's item table; later the host passes a name and an
 * object to a Compute call, which looks up the name's position and lets the matching module fill
 * the object in. Method bodies take a separate path, by name. The class declares no fields of its
 * own: kernel, component model and objects arrive with the calls. Entry points with nothing to do,
 * such as those for edit displays, just report success.
 */
#include "src/shell/data_model.h"

#include <optional>
#include <utility>

#include "hostlib/com/boundary.h"
#include "src/commands/commands.h"
#include "src/framework/context.h"
#include "src/framework/names.h"
#include "src/methods/methods.h"
#include "src/shell/server.h"
#include "src/ui/arrays.h"
#include "src/ui/collections.h"
#include "src/ui/menus.h"
#include "src/ui/relations.h"
#include "src/variables/variables.h"

namespace ddc {
namespace {

using com::HRESULT;

// Errors end the operation and reach the host as its failure, with the error record beside it.
template <class F>
HRESULT Boundary(F&& f) {
    // C++ exceptions must not cross a COM interface, so the code that can fail runs inside this
    // wrapper.
    return com::Boundary("DDDataModel", std::forward<F>(f));
}

// Registration: new object, new reference set to (name, kind), optional list entry, reference
// attached, entry added to the item table.
template <class Obj>
void Register(hc::IComponentModel* cm, std::span<const std::string_view> names, int32_t kind, ComPtr<Obj> (*make)(),
              ht::ReferenceList* list) {
    // There is no rollback: if one name fails, the entries made for earlier names stay in the
    // table and in the list.
    for (std::string_view name : names) {
        ComPtr<Obj> obj = make();
        NotNothing(obj.get(), "data object");
        auto ref = Ctx::Ref(name, kind);
        if (list) list->Add(ref.get(), 0, 0);
        obj->SetReference(ref.get());
        ComPtr<hc::ItemTable> table;
        com::Check(NotNothing(cm, "ComponentModel")->ItemTable(table.put()), "IComponentModel.ItemTable");
        com::Check(NotNothing(table.get(), "ItemTable")->Add(obj->Entry()), "ItemTable.Add");
    }
}

template <NamesFn Names, auto Proc, class Obj>
HRESULT Compute(hc::IKernel* k, hc::IComponentModel* cm, std::string_view name, Obj** obj) {
    // A null pointer, or a pointer to null, is refused before anything is looked up; further down
    // obj is dereferenced without another test.
    if (!obj || !*obj) return com::E_POINTER;
    return Boundary([&] {
        auto i = IndexOf<Names>().Find(name);
        if (!i) return;  // no such item: the object goes back as it came
        // The procedure gets the position in the name list, not the name, so the list and the
        // module's procedure have to agree on the order.
        Ctx c(k, cm);
        Proc(c, *i, *obj);
    });
}

// A validity procedure fills the object; the result is the validity it leaves there.
template <NamesFn Names, auto Proc, class Obj>
HRESULT ValidityOf(hc::IKernel* k, hc::IComponentModel* cm, std::string_view name, Obj** obj, VBool* result) {
    // Checked first, so that no procedure runs whose answer could not be returned.
    if (!result) return com::E_POINTER;
    HRESULT hr = Compute<Names, Proc>(k, cm, name, obj);
    // Success means that Compute found *obj non-null, so it can be read here; on failure *result
    // stays untouched. An unknown name is a success too, and the answer is then the validity the
    // object arrived with.
    if (com::Succeeded(hr)) *result = (*obj)->Validity();
    return hr;
}

class DataModel final : public shell::ServerObject<hc::IDDDataModel, hc::IID_IDDDataModel> {
public:
    HRESULT COM_CALL InitVariables(hc::IComponentModel* cm, ht::ReferenceList*, ht::ReferenceList*) override {
        // The last argument is null because variables go into the item table alone; commands and
        // relations also get a list entry.
        return Boundary([&] { Register(cm, variables::Names(), ht::KindVariable, &ht::New<ht::VariableItem>, nullptr); });
    }
    HRESULT COM_CALL InitCommands(hc::IComponentModel* cm, ht::ReferenceList* commandList, ht::ReferenceList*) override {
        return Boundary([&] {
            // Register takes a null list to mean that no list is wanted, so this check keeps a
            // missing command list from passing unnoticed.
            Register(cm, commands::Names(), ht::KindCommand, &ht::New<ht::CommandItem>, NotNothing(commandList, "CommandList"));
        });
    }
    HRESULT COM_CALL InitMenus(hc::IComponentModel* cm, ht::ReferenceList*, ht::ReferenceList*) override {
        return Boundary([&] { Register(cm, menus::Names(), ht::KindMenu, &ht::New<ht::MenuItem>, nullptr); });
    }
    HRESULT COM_CALL InitEditDisplays(hc::IComponentModel*, ht::ReferenceList*, ht::ReferenceList*) override { return com::S_OK; }
    HRESULT COM_CALL InitMethods(hc::IComponentModel* cm, ht::ReferenceList*, ht::ReferenceList*) override {
        return Boundary([&] { Register(cm, methods::Names(), ht::KindMethod, &ht::New<ht::MethodItem>, nullptr); });
    }
    HRESULT COM_CALL InitRelations(hc::IComponentModel* cm, ht::ReferenceList*, ht::ReferenceList* relationList) override {
        return Boundary([&] {
            // Checked once, ahead of both registrations, for the same reason as in InitCommands.
            // Refresh relations enter the list before unit relations.
            NotNothing(relationList, "RelationList");
            Register(cm, relations::RefreshNames(), ht::KindRefresh, &ht::New<ht::RefreshRelation>, relationList);
            Register(cm, relations::UnitNames(), ht::KindUnit, &ht::New<ht::UnitRelation>, relationList);
        });
    }
    HRESULT COM_CALL InitArrays(hc::IComponentModel* cm, ht::ReferenceList*, ht::ReferenceList*) override {
        return Boundary([&] { Register(cm, arrays::Names(), ht::KindArray, &ht::New<ht::ItemArray>, nullptr); });
    }
    HRESULT COM_CALL InitCollections(hc::IComponentModel* cm, ht::ReferenceList*, ht::ReferenceList*) override {
        return Boundary([&] { Register(cm, collections::Names(), ht::KindCollection, &ht::New<ht::CollectionItem>, nullptr); });
    }

    HRESULT COM_CALL ComputeVarAttrs(hc::IKernel* k, hc::IComponentModel* cm, std::string_view name, ht::VariableItem** obj) override {
        return Compute<&variables::Names, &variables::ComputeAttrs>(k, cm, name, obj);
    }
    HRESULT COM_CALL ComputeVarType(hc::IKernel* k, hc::IComponentModel* cm, std::string_view name, ht::VariableItem** obj) override {
        // Asking for the type runs the complete attribute computation, at the same cost.
        return ComputeVarAttrs(k, cm, name, obj);
    }
    HRESULT COM_CALL ComputeVarValidity(hc::IKernel* k, hc::IComponentModel* cm, std::string_view name, ht::VariableItem** obj,
                               VBool* result) override {
        return ValidityOf<&variables::Names, &variables::ComputeValidity>(k, cm, name, obj, result);
    }
    HRESULT COM_CALL ComputeCmdAttrs(hc::IKernel* k, hc::IComponentModel* cm, std::string_view name, ht::CommandItem** obj) override {
        return Compute<&commands::Names, &commands::ComputeAttrs>(k, cm, name, obj);
    }
    HRESULT COM_CALL ComputeMenuAttrs(hc::IKernel* k, hc::IComponentModel* cm, std::string_view name, ht::MenuItem** obj) override {
        return Compute<&menus::Names, &menus::ComputeAttrs>(k, cm, name, obj);
    }
    HRESULT COM_CALL ComputeEditDisplayAttrs(hc::IKernel*, hc::IComponentModel*, std::string_view, com::IUnknown**) override {
        return com::S_OK;
    }
    HRESULT COM_CALL ComputeMethodAttrs(hc::IKernel* k, hc::IComponentModel* cm, std::string_view name, ht::MethodItem** obj) override {
        return Compute<&methods::Names, &methods::ComputeAttrs>(k, cm, name, obj);
    }
    HRESULT COM_CALL ComputeMethodValidity(hc::IKernel* k, hc::IComponentModel* cm, std::string_view name, ht::MethodItem** obj,
                                  VBool* result) override {
        return ValidityOf<&methods::Names, &methods::ComputeValidity>(k, cm, name, obj, result);
    }
    HRESULT COM_CALL ExecuteMethodBody(hc::IKernel* k, hc::IComponentModel* cm, std::string_view name, int32_t obj,
                              VBool* inAbort) override {
        // The pointer becomes a reference below, so null has to be turned away first. Through that
        // reference the body works on the host's own flag.
        if (!inAbort) return com::E_POINTER;
        return Boundary([&] {
            Ctx c(k, cm);
            // No position is looked up here; the name goes on as it is, and obj is a number, not
            // an object pointer.
            methods::ExecuteBodyNamed(c, name, obj, *inAbort);
        });
    }
    HRESULT COM_CALL ComputeRefreshSpecifier(hc::IKernel* k, hc::IComponentModel* cm, std::string_view name,
                                    ht::RefreshRelation** obj) override {
        return Compute<&relations::RefreshNames, &relations::ComputeRefresh>(k, cm, name, obj);
    }
    HRESULT COM_CALL ComputeUnitSpecifier(hc::IKernel* k, hc::IComponentModel* cm, std::string_view name, ht::UnitRelation** obj) override {
        return Compute<&relations::UnitNames, &relations::ComputeUnit>(k, cm, name, obj);
    }
    HRESULT COM_CALL ComputeWriteAsOneSpecifier(hc::IKernel*, hc::IComponentModel*, std::string_view, com::IUnknown**) override {
        return com::S_OK;
    }
    HRESULT COM_CALL ComputeArrayAttrs(hc::IKernel* k, hc::IComponentModel* cm, std::string_view name, ht::ItemArray** obj) override {
        return Compute<&arrays::Names, &arrays::ComputeAttrs>(k, cm, name, obj);
    }
    HRESULT COM_CALL ComputeCollectionAttrs(hc::IKernel* k, hc::IComponentModel* cm, std::string_view name,
                                   ht::CollectionItem** obj) override {
        return Compute<&collections::Names, &collections::ComputeAttrs>(k, cm, name, obj);
    }
    HRESULT COM_CALL GetCompilerAttrs(ht::KeyedCollection** out) override {
        if (!out) return com::E_POINTER;
        // A new collection for each call. Detach gives up the smart pointer's hold without
        // releasing, so the reference passes to the host, which has to release it.
        return Boundary([&] { *out = NotNothing(ht::New<ht::KeyedCollection>().Detach(), "KeyedCollection"); });
    }
};

}  // namespace

hc::IDDDataModel* NewDataModel() {
    auto* m = new DataModel();
    // Counted before it leaves, so the caller owns one reference and has to release it; the raw
    // pointer does not do so by itself.
    m->AddRef();
    return m;
}

}  // namespace ddc
