// Declarations of the exported entry points, as a host resolves them by name.
#pragma once

#include "hostlib/com/com.h"

#if defined(_WIN32)
#define DDC_EXPORT extern "C"  // exported by src/shell/component.def, undecorated
#else
#define DDC_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace ddc::shell {
com::HRESULT GetClassObject(const com::CLSID& clsid, const com::IID& iid, void** out);
}

// Signatures a host uses after looking the names up.
using DllCanUnloadNowFn = com::HRESULT(COM_CALL*)();
using DllGetClassObjectFn = com::HRESULT(COM_CALL*)(const com::CLSID&, const com::IID&, void**);
using DllRegisterServerFn = com::HRESULT(COM_CALL*)();
