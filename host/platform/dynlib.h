// The host's platform layer: one implementation per platform, chosen by the build.
#pragma once

#include <string>

namespace host::platform {

void* OpenLibrary(const std::string& path);
void CloseLibrary(void* handle);
void* FindSymbol(void* handle, const char* name);
std::string ProgramDirectory();
const char* ComponentFileName();

}  // namespace host::platform
