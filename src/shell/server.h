// Server-wide bookkeeping behind DllCanUnloadNow: live objects and class-factory locks.
#pragma once

#include "hostlib/com/com.h"

namespace ddc::shell {

void LockServer(bool lock);
bool CanUnload();

// The server's own objects count as live objects of the server for as long as they exist.
struct ServerCount {
    static void Add(int delta);
    static constexpr bool kFreedByRelease = true;
};

// An object of the server: one interface besides IUnknown.
template <class Iface, const com::IID& Iid>
using ServerObject = com::RefCounted<Iface, ServerCount, Iid>;

}  // namespace ddc::shell
