// The mini COM layer's platform part on Windows: the real IUnknown, IClassFactory, GUID and HRESULT.
// The build puts this folder or ../posix on the include path.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>

// The result codes are macros here; the layer names them as constants in namespace com (same values).
#undef S_OK
#undef S_FALSE
#undef E_NOTIMPL
#undef E_NOINTERFACE
#undef E_POINTER
#undef E_ABORT
#undef E_FAIL
#undef E_UNEXPECTED
#undef E_OUTOFMEMORY
#undef E_INVALIDARG
#undef DISP_E_TYPEMISMATCH
#undef CLASS_E_NOAGGREGATION
#undef CLASS_E_CLASSNOTAVAILABLE
#undef REGDB_E_CLASSNOTREG
#undef SELFREG_E_TYPELIB
#undef SELFREG_E_CLASS
// Names of ours that the platform headers take as macros.
#undef interface
#undef GetObject

#define COM_CALL STDMETHODCALLTYPE

namespace com {

using HRESULT = ::HRESULT;
using ULONG = ::ULONG;
using BOOL = ::BOOL;
using GUID = ::GUID;
using IID = ::IID;
using CLSID = ::CLSID;
using IUnknown = ::IUnknown;
using IClassFactory = ::IClassFactory;
// From libuuid.
using ::IID_IUnknown;
using ::IID_IClassFactory;

}  // namespace com
