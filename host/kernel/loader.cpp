/*
 * Opens a component file through the platform layer and reads the component's name and two class
 * identifiers from the file's resource block. The handle is held from construction to destruction
 * and serves symbol lookup and object creation. identity() works from the stored path instead, and
 * its identifiers are what a caller passes back to CreateInstance. DefaultComponentPath uses no
 * instance; it only picks a file to open.
 */
#include "host/kernel/loader.h"

#include <filesystem>
#include <stdexcept>

#include "host/platform/dynlib.h"
#include "hostlib/platform/resources.h"

namespace host {

ComponentLibrary::ComponentLibrary(const std::string& path) : path_(path), handle_(platform::OpenLibrary(path)) {}

ComponentLibrary::~ComponentLibrary() { platform::CloseLibrary(handle_); }

void* ComponentLibrary::Symbol(const char* name) const { return platform::FindSymbol(handle_, name); }

com::HRESULT ComponentLibrary::CreateInstance(const com::CLSID& clsid, const com::IID& iid, void** out) const {
    return platform::CreateObject(handle_, clsid, iid, out);
}

const ComponentIdentity& ComponentLibrary::identity() const {
    // Filled only at the end of a complete read, so after a throw the next call reads the file
    // again.
    if (identity_) return *identity_;
    auto block = plat::res::ReadFileBlock(path_);
    auto missing = [&](const std::string& what) {
        return std::runtime_error("'" + path_ + "' does not name its " + what + " in its resources");
    };
    ComponentIdentity id;
    try {
        auto version = plat::res::Find(block, plat::res::kVersion, "1");
        if (!version) throw missing("name");
        plat::res::VersionInfo info = plat::res::DecodeVersion(*version);
        // An absent InternalName and an empty one are refused alike.
        const std::string* name = info.String("InternalName");
        if (!name || name->empty()) throw missing("name");
        id.name = *name;
        auto clsid = [&](std::string_view resource) {
            auto data = plat::res::Find(block, plat::res::kCustom, resource);
            if (!data) throw missing("class " + std::string(resource));
            return plat::res::DecodeIdentifier(*data);
        };
        id.dataModel = clsid(hc::kDataModelClassResource);
        id.kernelInformation = clsid(hc::kKernelInformationClassResource);
    } catch (const plat::res::FormatError& e) {
        // Only format errors need the path added here; those made by missing() already carry it
        // and pass this handler by.
        throw std::runtime_error("'" + path_ + "': " + e.what());
    }
    return identity_.emplace(std::move(id));
}

// The file's name comes from the build (DDC_COMPONENT_FILE), which names the component once. Beside
// the program in the build folder; installed, in a folder of its own the build names relative to
// the program's (DDHOST_COMPONENT_DIR_FROM_BIN), so the installed tree works under any prefix.
std::string DefaultComponentPath() {
    const std::string beside = platform::ProgramDirectory() + "/" + DDC_COMPONENT_FILE;
#ifdef DDHOST_COMPONENT_DIR_FROM_BIN
    std::error_code ec;
    // With an error code passed in, exists() reports a failed check as false instead of throwing.
    if (!std::filesystem::exists(beside, ec)) {
        std::string installed = platform::ProgramDirectory() + "/" + DDHOST_COMPONENT_DIR_FROM_BIN + "/" + DDC_COMPONENT_FILE;
        if (std::filesystem::exists(installed, ec)) return std::filesystem::path(installed).lexically_normal().string();
    }
#endif
    // When neither file exists this path is still returned, so a later load error names the place
    // beside the program.
    return beside;
}

}  // namespace host
