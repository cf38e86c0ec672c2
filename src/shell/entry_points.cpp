// The four exported entry points of the in-process server and its class factories.
#include "hostlib/com/boundary.h"
#include "hostlib/comps/host_comps.h"
#include "src/shell/data_model.h"
#include "src/shell/entry_points.h"
#include "src/shell/identity.h"
#include "src/shell/kernel_information.h"
#include "src/shell/registration.h"
#include "src/shell/server.h"

namespace ddc::shell {
namespace {

using com::HRESULT;

using Creator = com::IUnknown* (*)();

// Both creators hand over an object with one reference already counted, which CreateInstance has
// to release.
com::IUnknown* CreateDataModel() { return ddc::NewDataModel(); }
com::IUnknown* CreateKernelInformation() { return NewKernelInformation(); }

// Creates a new instance on every request.
class ClassFactory final : public ServerObject<com::IClassFactory, com::IID_IClassFactory> {
public:
    explicit ClassFactory(Creator create) : create_(create) {}
    HRESULT COM_CALL CreateInstance(com::IUnknown* outer, const com::IID& iid, void** out) override {
        if (!out) return com::E_POINTER;
        *out = nullptr;
        // The objects made here cannot be part of an outer one, so the request is refused, with
        // *out already null.
        if (outer) return com::CLASS_E_NOAGGREGATION;
        return com::Boundary(kServerName, [&] {
            com::IUnknown* obj = create_();
            if (!obj) return com::E_OUTOFMEMORY;
            // On success QueryInterface adds the caller's reference to the creator's one, and the
            // Release below takes the creator's away, leaving the caller with exactly one. If the
            // interface is not supported, that same Release frees the object.
            HRESULT hr = obj->QueryInterface(iid, out);
            obj->Release();
            return hr;
        });
    }
    HRESULT COM_CALL LockServer(com::BOOL lock) override {
        // The qualifier is needed: a plain LockServer would find this method itself and recurse
        // without end. Any nonzero value adds one lock and zero takes one off, so a host has to
        // pair its calls.
        shell::LockServer(lock != 0);
        return com::S_OK;
    }

private:
    Creator create_;
};

}  // namespace

// Picks the creator for a class and wraps it in a new factory; an unknown class returns before
// anything is allocated.
HRESULT GetClassObject(const com::CLSID& clsid, const com::IID& iid, void** out) {
    if (!out) return com::E_POINTER;
    *out = nullptr;
    Creator create = nullptr;
    if (clsid == CLSID_DDDataModel) create = &CreateDataModel;
    if (clsid == CLSID_KernelInformation) create = &CreateKernelInformation;
    if (!create) return com::CLASS_E_CLASSNOTAVAILABLE;
    return com::Boundary(kServerName, [&] {
        auto* factory = new ClassFactory(create);
        // Holds the factory during QueryInterface, so that the Release below frees it when iid is
        // refused and otherwise leaves just the caller's reference.
        factory->AddRef();
        HRESULT hr = factory->QueryInterface(iid, out);
        factory->Release();
        return hr;
    });
}

}  // namespace ddc::shell

// The exported names: exactly these four leave the library.
DDC_EXPORT com::HRESULT COM_CALL DllCanUnloadNow() { return ddc::shell::CanUnload() ? com::S_OK : com::S_FALSE; }
DDC_EXPORT com::HRESULT COM_CALL DllGetClassObject(const com::CLSID& clsid, const com::IID& iid, void** out) {
    return ddc::shell::GetClassObject(clsid, iid, out);
}
DDC_EXPORT com::HRESULT COM_CALL DllRegisterServer() { return ddc::shell::RegisterServer(); }
DDC_EXPORT com::HRESULT COM_CALL DllUnregisterServer() { return ddc::shell::UnregisterServer(); }
