// POSIX side of the host's platform layer: dynamic loading and the program's own location.
#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <stdexcept>
#include <string>

#include "host/platform/dynlib.h"

namespace host::platform {

void* OpenLibrary(const std::string& path) {
    // RTLD_NOW resolves the component's undefined functions here, so a missing one fails the load
    // instead of a later call. RTLD_LOCAL keeps its symbols from satisfying libraries loaded
    // afterwards.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* err = dlerror();
        throw std::runtime_error("cannot load component '" + path + "': " + (err ? err : "unknown error"));
    }
    return h;
}

void CloseLibrary(void* handle) {
    if (handle) dlclose(handle);
}

void* FindSymbol(void* handle, const char* name) { return dlsym(handle, name); }

std::string ProgramDirectory() {
    char buf[PATH_MAX];
    // readlink adds no terminator, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string p(buf, static_cast<std::size_t>(n));
    auto slash = p.rfind('/');
    // A program at /opt/app/bin/host gives /opt/app/bin, without the trailing slash that callers
    // add.
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

com::HRESULT CreateObject(void* handle, const com::CLSID& clsid, const com::IID& iid, void** out) {
    using GetClassObjectFn = com::HRESULT(COM_CALL*)(const com::CLSID&, const com::IID&, void**);
    auto get = reinterpret_cast<GetClassObjectFn>(FindSymbol(handle, "DllGetClassObject"));
    if (!get) return com::E_NOINTERFACE;
    com::ComPtr<com::IClassFactory> factory;
    // The factory is needed only for this call and is released on return; the new instance is
    // handed over through out.
    com::HRESULT hr = get(clsid, com::IID_IClassFactory, reinterpret_cast<void**>(factory.put()));
    if (com::Failed(hr)) return hr;
    return factory->CreateInstance(nullptr, iid, out);
}

void PrepareListener(std::uintptr_t socket) {
    int one = 1;
    // Lets the port be bound again while connections of the previous run linger in TIME_WAIT.
    setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
}

}  // namespace host::platform
