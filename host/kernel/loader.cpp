#include "host/kernel/loader.h"

#include <stdexcept>

#include "host/platform/dynlib.h"

namespace host {

ComponentLibrary::ComponentLibrary(const std::string& path) : path_(path), handle_(platform::OpenLibrary(path)) {}

ComponentLibrary::~ComponentLibrary() { platform::CloseLibrary(handle_); }

void* ComponentLibrary::Symbol(const char* name) const { return platform::FindSymbol(handle_, name); }

com::HRESULT ComponentLibrary::CreateInstance(const com::CLSID& clsid, const com::IID& iid, void** out) const {
    return platform::CreateObject(handle_, clsid, iid, out);
}

std::string DefaultComponentPath() { return platform::ProgramDirectory() + "/" + platform::ComponentFileName(); }

}  // namespace host
