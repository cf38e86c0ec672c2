// Self-registration: the in-process server entries of both classes and the type library, written
// to and removed from the platform's registry.
#pragma once

#include "hostlib/com/com.h"

namespace ddc::shell {

// S_OK, or SELFREG_E_TYPELIB / SELFREG_E_CLASS with an error record; nothing is left half-written.
com::HRESULT RegisterServer();
com::HRESULT UnregisterServer();

}  // namespace ddc::shell
