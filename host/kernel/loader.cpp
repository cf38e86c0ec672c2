#include "host/kernel/loader.h"

#include <stdexcept>

#include "host/platform/dynlib.h"

namespace host {

using GetClassObjectFn = com::HRESULT (*)(const com::CLSID&, const com::IID&, void**);

ComponentLibrary::ComponentLibrary(const std::string& path) : path_(path), handle_(platform::OpenLibrary(path)) {}

ComponentLibrary::~ComponentLibrary() { platform::CloseLibrary(handle_); }

void* ComponentLibrary::Symbol(const char* name) const { return platform::FindSymbol(handle_, name); }

com::HRESULT ComponentLibrary::CreateInstance(const com::CLSID& clsid, const com::IID& iid, void** out) const {
    auto get = reinterpret_cast<GetClassObjectFn>(Symbol("DllGetClassObject"));
    if (!get) return com::E_NOINTERFACE;
    com::ComPtr<com::IClassFactory> factory;
    com::HRESULT hr = get(clsid, com::IID_IClassFactory, reinterpret_cast<void**>(factory.put()));
    if (com::Failed(hr)) return hr;
    return factory->CreateInstance(nullptr, iid, out);
}

std::string DefaultComponentPath() { return platform::ProgramDirectory() + "/" + platform::ComponentFileName(); }

}  // namespace host
