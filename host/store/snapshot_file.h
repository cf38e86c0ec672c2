// A snapshot as a JSON file (docs/snapshot-format.md): how a configuration moves between machines
// and into version control.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "host/store/store.h"

namespace host::store {

inline constexpr int kSnapshotFormatVersion = 1;
// A snapshot of this device is some 30 KiB; a file far larger is not one.
inline constexpr std::size_t kSnapshotFileLimit = 16 * 1024 * 1024;

nlohmann::ordered_json ToJson(const Snapshot& s);
// StoreError saying what is wrong for a document that is not a snapshot of a version this host reads.
Snapshot FromJson(const nlohmann::json& j);

void WriteSnapshotFile(const Snapshot& s, const std::string& path);  // "-" is stdout
Snapshot ReadSnapshotFile(const std::string& path);                  // "-" is stdin

}  // namespace host::store
