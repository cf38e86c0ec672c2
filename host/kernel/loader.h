// Loads the component the way a host does: by file, through DllGetClassObject.
#pragma once

#include <string>

#include "hostlib/comps/host_comps.h"

namespace host {

class ComponentLibrary {
public:
    // Throws std::runtime_error naming the file when it cannot be loaded.
    explicit ComponentLibrary(const std::string& path);
    ~ComponentLibrary();
    ComponentLibrary(const ComponentLibrary&) = delete;
    ComponentLibrary& operator=(const ComponentLibrary&) = delete;

    // Creates an instance of a class of the component through its class factory.
    com::HRESULT CreateInstance(const com::CLSID& clsid, const com::IID& iid, void** out) const;
    // Resolves an exported entry point by name (nullptr when absent).
    void* Symbol(const char* name) const;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    void* handle_ = nullptr;
};

// The component file beside the running program.
std::string DefaultComponentPath();

}  // namespace host
