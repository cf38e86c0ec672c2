// Between the kernel's value store and snapshots: what an upload read becomes a snapshot, and a
// snapshot's values go back into a kernel.
#pragma once

#include <string>

#include "host/app/upload.h"
#include "host/store/store.h"

namespace host::store {

DeviceKey KeyOf(const hart::Identity& id);

// The source of the snapshots a restore stores before and after its writes. A restore reads only
// what its plan needs, so what it captures is partial.
inline constexpr const char* kRestoreSource = "restore";

// The current value of every variable the upload read, with the command that delivered it;
// partial when a restore read it.
Snapshot Capture(Kernel& k, const DeviceKey& device, const app::UploadResult& upload, std::string source);

// Each value that has a unit gets the code its unit variable holds in the kernel now.
void KeepUnits(Kernel& k, Snapshot& s);

// Sets every stored value the description knows into the kernel; returns how many it knew.
std::size_t Apply(Kernel& k, const Snapshot& s);

// A value as a person reads it in the audit trail and in plans: 12.5, "FT-101", (empty).
std::string Plain(const com::Variant& v);

}  // namespace host::store
