#include "src/shell/registration.h"

#include <string>
#include <vector>

#include "hostlib/com/boundary.h"
#include "hostlib/platform/registry.h"
#include "src/shell/module.h"
#include "src/shell/resource_script.h"

namespace ddc::shell {
namespace {

using com::HRESULT;
using plat::registry::Value;

// The classes, with the ProgIDs a host may know them by.
struct ClassInfo {
    std::string clsidKey;  // CLSID\{...}
    std::string progId;    // <server name>.KernelInformation
    std::string clsid;
};

std::vector<ClassInfo> Classes() {
    std::vector<ClassInfo> out;
    for (const auto& c : script::TypeLib().classes) {
        std::string id = com::ToString(c.clsid);
        out.push_back({"CLSID\\" + id, std::string(kServerName) + "." + c.name, id});
    }
    return out;
}

std::string TypeLibKey() { return "TypeLib\\" + com::ToString(LIBID_Component); }

std::string TypeLibVersion() {
    auto t = script::TypeLib();
    return std::to_string(t.major) + "." + std::to_string(t.minor);
}

// The platform subkey of a registered type library, as the native registry names it.
constexpr std::string_view kTypeLibPlatform = sizeof(void*) == 8 ? "win64" : "win32";

HRESULT Failed(HRESULT code, std::string_view what) {
    com::ErrorInfo cause = com::GetErrorInfo();
    std::string text = std::string(what) + (cause.description.empty() ? "" : ": " + cause.description);
    com::SetErrorInfo(code, kServerName, text);
    return code;
}

// The work of `f` (false when the registry refused) as one failure `code`, its cause in the record.
template <class F>
HRESULT Guard(HRESULT code, std::string_view what, F&& f) {
    HRESULT hr = com::Boundary(kServerName, [&] { return f() ? com::S_OK : com::E_FAIL; });
    return com::Succeeded(hr) ? com::S_OK : Failed(code, what);
}

bool RemoveTypeLib() {
    std::string key = TypeLibKey();
    std::string_view keys[] = {key};
    return com::Succeeded(plat::registry::DeleteTrees(keys));
}

bool RemoveClasses() {
    auto classes = Classes();
    std::vector<std::string_view> keys;
    for (const auto& c : classes) {
        keys.push_back(c.clsidKey);
        keys.push_back(c.progId);
    }
    return com::Succeeded(plat::registry::DeleteTrees(keys));
}

}  // namespace

HRESULT RegisterServer() {
    // The type library and the classes that refer to it in one change, which the registry makes
    // whole or not at all: a failure leaves nothing of this run to undo, and undoing by removing keys
    // could take away what a registration running at the same time wrote.
    return Guard(com::SELFREG_E_TYPELIB, "cannot register the type library and the classes", [] {
        std::string file = module::FilePath(), folder = module::Folder();
        std::string libid = com::ToString(LIBID_Component), version = TypeLibVersion();
        std::string key = TypeLibKey() + "\\" + version;
        std::string platformKey = key + "\\0\\" + std::string(kTypeLibPlatform);
        std::string flagsKey = key + "\\FLAGS", helpKey = key + "\\HELPDIR";
        std::vector<Value> values = {
            {key, "", kServerName},
            {platformKey, "", file},
            {flagsKey, "", "0"},
            {helpKey, "", folder},
        };
        auto classes = Classes();
        std::vector<std::string> keys;  // owns the texts the values point into
        keys.reserve(classes.size() * 5);
        for (const auto& c : classes) {
            const std::string& inproc = keys.emplace_back(c.clsidKey + "\\InprocServer32");
            const std::string& progIdKey = keys.emplace_back(c.clsidKey + "\\ProgID");
            const std::string& typeLibKey = keys.emplace_back(c.clsidKey + "\\TypeLib");
            const std::string& versionKey = keys.emplace_back(c.clsidKey + "\\VERSION");
            const std::string& clsidOfProgId = keys.emplace_back(c.progId + "\\Clsid");
            values.insert(values.end(), {
                                            {c.clsidKey, "", c.progId},
                                            {inproc, "", file},
                                            {inproc, "ThreadingModel", "Apartment"},
                                            {progIdKey, "", c.progId},
                                            {typeLibKey, "", libid},
                                            {versionKey, "", version},
                                            {c.progId, "", c.progId},
                                            {clsidOfProgId, "", c.clsid},
                                        });
        }
        return com::Succeeded(plat::registry::SetValues(values));
    });
}

HRESULT UnregisterServer() {
    HRESULT hr = Guard(com::SELFREG_E_CLASS, "cannot remove the classes", [] { return RemoveClasses(); });
    if (com::Failed(hr)) return hr;
    return Guard(com::SELFREG_E_TYPELIB, "cannot remove the type library", [] { return RemoveTypeLib(); });
}

}  // namespace ddc::shell
