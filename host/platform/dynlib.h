// The host's platform layer: one implementation per platform, chosen by the build.
#pragma once

#include <cstdint>
#include <string>

#include "hostlib/com/com.h"

namespace host::platform {

void* OpenLibrary(const std::string& path);
void CloseLibrary(void* handle);
void* FindSymbol(void* handle, const char* name);
std::string ProgramDirectory();
// A new instance of a class of the loaded component: through its class factory where the platform
// has no COM, through the platform's class registry (CoCreateInstance) where it has.
com::HRESULT CreateObject(void* handle, const com::CLSID& clsid, const com::IID& iid, void** out);

// A listening socket's (native handle) address use as a server wants it: free again at once after
// a restart, never shared with another listener.
void PrepareListener(std::uintptr_t socket);

}  // namespace host::platform
