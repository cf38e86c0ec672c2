// The host's lasting memory of devices: snapshots of their configuration and the audit trail of
// every write, in one SQLite database. Devices are keyed by their identity. Every change is one
// transaction, so a process killed at any point leaves the database as before or complete.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/store/db.h"
#include "hostlib/com/variant.h"

namespace host::store {

struct DeviceKey {
    int manufacturer = 0, deviceType = 0;
    std::uint32_t deviceId = 0;
    // The simulated device in the host's own process: kept apart from any real device, whatever
    // identity it answers with.
    bool simulated = false;
    std::string Text() const;  // "17-78-00A41C"; "sim:17-78-00A41C" for the simulated device
    // "17-78-00A41C", "sim:17-78-00A41C", or the device id alone in hexadecimal ("00A41C");
    // nullopt otherwise.
    static std::optional<DeviceKey> Parse(std::string_view text, bool& idOnly);
    friend bool operator==(const DeviceKey&, const DeviceKey&) = default;
};

struct StoredValue {
    std::string name;
    com::Variant value;
    std::string command;  // what delivered it: "command 13", "command 144, index 3", "edited offline"
    // The code of the unit the value is in (its unit variable's then); none for a value without
    // one, and in snapshots stored before units were kept with their values.
    std::optional<int> unit = std::nullopt;
};

struct Snapshot {
    std::int64_t id = 0;
    DeviceKey device;
    std::string taken;   // UTC, 2026-01-31T12:00:00Z
    std::string source;  // main, shell, offline, import, restore
    std::string note;
    // Only some variables were read (a restore reads what its plan needs): a variable it lacks was
    // not read, which says nothing about the device.
    bool partial = false;
    std::vector<StoredValue> values;
    const StoredValue* Find(std::string_view name) const;
};

struct SnapshotInfo {
    std::int64_t id = 0;
    DeviceKey device;
    std::string taken, source, note;
    std::int64_t values = 0;
    bool partial = false;
};

struct AuditEntry {
    std::int64_t id = 0;
    std::string at, user;  // filled by Append when empty
    DeviceKey device;
    std::string action;    // write, method, restore-start, restore-end
    std::string variable, oldValue, newValue;
    std::optional<std::int32_t> command, response;
    std::string outcome;   // accepted, refused, unknown, ended, failed, ...
    std::string origin;    // shell, restore 12, method trim_loop, ...
    // The entry this one gives the outcome of: a write is entered before it goes out (outcome
    // "pending") and settled by a later entry once its reply, or a read-back, tells.
    std::optional<std::int64_t> settles;
};

// An audit entry as the trail shows it: a pending write folded with what settled it.
struct TrailLine {
    AuditEntry entry;
    std::string outcome;  // the settled outcome; "outcome unknown" for a write never settled
};
std::vector<TrailLine> Fold(const std::vector<AuditEntry>& trail);

inline constexpr const char* kPending = "pending";

// Time now as the store writes it.
std::string UtcNow();
// The operating-system user running the tool.
std::string OsUser();

// Typed values as the store and the export file keep them: the Variant's type name and its value.
com::Variant FromTyped(std::string_view type, std::optional<std::int64_t> i, std::optional<double> d, const std::string& s);

class Store {
public:
    // Write: opens the database, creating the file and its folder, and brings the schema up to date.
    // Read: the file must exist already; a store that cannot be written is opened read-only.
    // Either way a file that is not a ddhost store, or one of a newer schema, is refused before
    // anything in it changes.
    enum class Access { Write, Read };
    explicit Store(const std::string& path, Access access = Access::Write);
    // $XDG_DATA_HOME/ddhost/ddhost.db, else ~/.local/share/ddhost/ddhost.db.
    static std::string DefaultPath();
    static constexpr int kSchemaVersion = 4;
    static constexpr int kApplicationId = 0x64646873;  // "ddhs"
    int SchemaVersion();
    bool readOnly() const { return readOnly_; }

    std::int64_t Save(const Snapshot& s);  // the new snapshot's id; `taken` now when empty
    // Saves the snapshot and appends the audit entries `record` makes for its id, in one
    // transaction: the trail never lacks a snapshot's entries, nor names one that is not there.
    std::int64_t Save(const Snapshot& s, const std::function<std::vector<AuditEntry>(std::int64_t id)>& record);
    Snapshot Load(std::int64_t id);       // StoreError when there is none
    std::vector<SnapshotInfo> History(const std::optional<DeviceKey>& device = std::nullopt);
    // The newest whole snapshot read from the device itself (not edited offline, not imported, not
    // the partial read of a restore).
    std::optional<std::int64_t> LatestRead(const DeviceKey& device);
    // Devices whose id (alone) is `deviceId`.
    std::vector<DeviceKey> DevicesWithId(std::uint32_t deviceId);
    // Devices a snapshot shows with this tag (or long tag), exactly as stored.
    std::vector<DeviceKey> DevicesWithTag(const std::string& tag);

    std::int64_t Append(AuditEntry e);
    // Oldest first; `since` compares with the time text (a date or date and time, UTC).
    std::vector<AuditEntry> Trail(const std::optional<DeviceKey>& device = std::nullopt, const std::string& since = {});
    // The trail checked whole: each entry's hash over it, its device and the entry before; ids
    // without gaps; times that never go back; the triggers that keep it append-only. One line per
    // fault found; none when the trail is intact.
    std::vector<std::string> Verify();

    Db& db() { return *db_; }

private:
    void Vet();
    void Migrate();
    std::int64_t DeviceRow(const DeviceKey& d);  // inside a transaction
    std::int64_t SaveIn(const Snapshot& s);      // inside a transaction
    std::int64_t AppendIn(AuditEntry e);         // inside a transaction
    std::unique_ptr<Db> db_;
    bool readOnly_ = false;
};

// The hash an audit entry carries: over the one before (`prev`), the entry and its device.
std::string EntryHash(const std::string& prev, const AuditEntry& e);

}  // namespace host::store
