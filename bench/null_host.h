// The floor host: every operation does nothing but hand back a preallocated object, so what a pass
// costs on it is the component's own time plus one virtual call per host call. It counts the calls
// it receives (one increment each) so the time can be put per call.
#pragma once

#include <cstdint>

#include "hostlib/comps/host_comps.h"

namespace bench::null_host {

struct Counters {
    std::uint64_t calls = 0;     // operations of the services, the factory and the data objects
    std::uint64_t refcounts = 0; // AddRef and Release
};
Counters& counters();

// Installs the null object factory for the data objects the component creates; Uninstall puts the
// previous one back.
void Install();
void Uninstall();

hc::IKernel* Kernel();
hc::IComponentModel* Model();

// The value every variable holds on this host.
void SetValue(const com::Variant& v);

// An opaque interface pointer to a null object, for measuring one bare host call.
ht::ItemReference* AnyObject();

}  // namespace bench::null_host
