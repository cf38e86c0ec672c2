// Windows side of the host's platform layer: the component is a registered COM server, created
// through CoCreateInstance in this thread's apartment; the file is also loaded by path for its
// entry points (register, unregister) and its resources.
#include <stdexcept>
#include <string>
#include <vector>

#include "host/platform/dynlib.h"
#include "hostlib/platform/text_windows.h"

#include <winsock2.h>  // after the lean windows.h the line above brings

namespace host::platform {
namespace {

// Paths go to the loader with the platform's separator.
std::wstring WidePath(const std::string& s) {
    std::wstring w = plat::win::Wide(s);
    for (wchar_t& c : w)
        if (c == L'/') c = L'\\';
    return w;
}

// This thread joins a single-threaded apartment (the component is apartment-threaded) before the
// first object, and leaves it when the thread ends.
struct Apartment {
    bool joined = false;
    void Join() {
        if (joined) return;
        HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (FAILED(hr)) throw std::runtime_error("cannot initialise COM (" + std::to_string(hr) + ")");
        joined = true;
    }
    ~Apartment() {
        if (joined) CoUninitialize();
    }
};
thread_local Apartment apartment;

}  // namespace

void* OpenLibrary(const std::string& path) {
    apartment.Join();
    HMODULE h = LoadLibraryExW(WidePath(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!h)
        throw std::runtime_error("cannot load component '" + path + "': error " + std::to_string(GetLastError()));
    return reinterpret_cast<void*>(h);
}

void CloseLibrary(void* handle) {
    if (handle) FreeLibrary(static_cast<HMODULE>(handle));
}

void* FindSymbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

std::string ProgramDirectory() {
    std::vector<wchar_t> buf(MAX_PATH);
    DWORD n = 0;
    while ((n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()))) >= buf.size()) buf.resize(buf.size() * 2);
    std::string p = plat::win::Utf8(buf.data(), n);
    auto sep = p.find_last_of("\\/");
    return sep == std::string::npos ? "." : p.substr(0, sep);
}

// The registered server answers, wherever it lives: a host on Windows creates classes, not files.
com::HRESULT CreateObject(void*, const com::CLSID& clsid, const com::IID& iid, void** out) {
    apartment.Join();
    com::HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, out);
    if (hr == com::REGDB_E_CLASSNOTREG)
        com::SetErrorInfo(hr, "ddhost", "class " + com::ToString(clsid) + " is not registered (regsvr32 the component)");
    return hr;
}

// Windows lets SO_REUSEADDR share a port in use; exclusive use is what a server wants.
void PrepareListener(std::uintptr_t socket) {
    BOOL one = TRUE;
    setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
}

}  // namespace host::platform
