// Loads the component the way a host does: by file, through DllGetClassObject.
#pragma once

#include <optional>
#include <string>

#include "hostlib/comps/host_comps.h"

namespace host {

// What a component file says about itself, read from its resources: its name (the version
// information's InternalName) and its two classes (the identifier resources).
struct ComponentIdentity {
    std::string name;
    com::CLSID dataModel{}, kernelInformation{};
};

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
    // Read from the file on first use. Throws std::runtime_error naming the file when it lacks them.
    const ComponentIdentity& identity() const;

private:
    std::string path_;
    void* handle_ = nullptr;
    mutable std::optional<ComponentIdentity> identity_;
};

// The component file beside the running program, else the one in the installed component folder.
std::string DefaultComponentPath();

}  // namespace host
