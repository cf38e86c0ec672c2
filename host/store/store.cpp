/*
 * Keeps device snapshots and an append-only audit trail in one SQLite database. The constructor
 * chooses how to open the file, has Vet decide whether it belongs to this program, and then lets
 * Migrate bring the schema up to date; the other methods rely on that having happened. Save and
 * Append each open a transaction and leave the inserts to SaveIn and AppendIn, so a snapshot and
 * the entries about it commit together. Each audit row stores the hash of the row before it and
 * its own from EntryHash, which Verify recomputes. Fold needs no database: it condenses the
 * entries Trail returns.
 */
#include "host/store/store.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>

#include <openssl/evp.h>


namespace host::store {

namespace {

// Migration n brings the schema from version n to n+1; a migration is never edited once released,
// a change is a new one.
const char* const kMigrations[] = {
    R"sql(
CREATE TABLE device (
    id INTEGER PRIMARY KEY,
    manufacturer INTEGER NOT NULL,
    device_type INTEGER NOT NULL,
    device_id INTEGER NOT NULL,
    UNIQUE (manufacturer, device_type, device_id));
CREATE TABLE snapshot (
    id INTEGER PRIMARY KEY,
    device INTEGER NOT NULL REFERENCES device(id),
    taken TEXT NOT NULL,
    source TEXT NOT NULL,
    note TEXT NOT NULL DEFAULT '');
CREATE INDEX snapshot_by_device ON snapshot(device, id);
CREATE TABLE snapshot_value (
    snapshot INTEGER NOT NULL REFERENCES snapshot(id),
    name TEXT NOT NULL,
    type TEXT NOT NULL,
    value,
    command TEXT NOT NULL,
    PRIMARY KEY (snapshot, name)) WITHOUT ROWID;
CREATE TABLE audit (
    id INTEGER PRIMARY KEY,
    at TEXT NOT NULL,
    os_user TEXT NOT NULL,
    device INTEGER NOT NULL REFERENCES device(id),
    action TEXT NOT NULL,
    variable TEXT NOT NULL DEFAULT '',
    old_value TEXT NOT NULL DEFAULT '',
    new_value TEXT NOT NULL DEFAULT '',
    command INTEGER,
    response INTEGER,
    outcome TEXT NOT NULL DEFAULT '',
    origin TEXT NOT NULL DEFAULT '');
CREATE INDEX audit_by_device ON audit(device, at);
CREATE TRIGGER audit_no_update BEFORE UPDATE ON audit BEGIN SELECT RAISE(ABORT, 'the audit trail is append-only'); END;
CREATE TRIGGER audit_no_delete BEFORE DELETE ON audit BEGIN SELECT RAISE(ABORT, 'the audit trail is append-only'); END;
)sql",
};

// Version 2: the simulated device apart from real ones; the audit trail as a hash chain, with ids
// never reused and entries that settle earlier ones. The chain starts here: the entries already
// there are chained as they are.
const char* const kMigration2 = R"sql(
CREATE TABLE device_new (
    id INTEGER PRIMARY KEY,
    manufacturer INTEGER NOT NULL,
    device_type INTEGER NOT NULL,
    device_id INTEGER NOT NULL,
    simulated INTEGER NOT NULL DEFAULT 0,
    UNIQUE (manufacturer, device_type, device_id, simulated));
INSERT INTO device_new(id, manufacturer, device_type, device_id) SELECT id, manufacturer, device_type, device_id FROM device;
DROP TABLE device;
ALTER TABLE device_new RENAME TO device;
CREATE TABLE audit_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    at TEXT NOT NULL,
    os_user TEXT NOT NULL,
    device INTEGER NOT NULL REFERENCES device(id),
    action TEXT NOT NULL,
    variable TEXT NOT NULL DEFAULT '',
    old_value TEXT NOT NULL DEFAULT '',
    new_value TEXT NOT NULL DEFAULT '',
    command INTEGER,
    response INTEGER,
    outcome TEXT NOT NULL DEFAULT '',
    origin TEXT NOT NULL DEFAULT '',
    settles INTEGER,
    prev TEXT NOT NULL,
    hash TEXT NOT NULL);
)sql";
// Runs only after Migrate has copied the entries into audit_new, since the copy reads the old
// table. Dropping a table drops its index and triggers too, so they are made again on the renamed
// one.
const char* const kMigration2End = R"sql(
DROP TABLE audit;
ALTER TABLE audit_new RENAME TO audit;
CREATE INDEX audit_by_device ON audit(device, at);
CREATE TRIGGER audit_no_update BEFORE UPDATE ON audit BEGIN SELECT RAISE(ABORT, 'the audit trail is append-only'); END;
CREATE TRIGGER audit_no_delete BEFORE DELETE ON audit BEGIN SELECT RAISE(ABORT, 'the audit trail is append-only'); END;
)sql";

// Version 3: each snapshot value with the code of the unit it is in (NULL: none, or not known).
const char* const kMigration3 = "ALTER TABLE snapshot_value ADD COLUMN unit INTEGER";

// Version 4: a snapshot that holds only some of the device's variables (what a restore read) says
// so; every snapshot before was a whole read.
const char* const kMigration4 = "ALTER TABLE snapshot ADD COLUMN partial INTEGER NOT NULL DEFAULT 0";

// EntryOf reads these by position, 0 to 15, and the queries in Migrate and Verify append their own
// columns from 16 on. A column added here shifts all of those indexes.
constexpr const char* kTrailColumns =
    "a.id, a.at, a.os_user, d.manufacturer, d.device_type, d.device_id, d.simulated, a.action, a.variable, a.old_value, "
    "a.new_value, a.command, a.response, a.outcome, a.origin, a.settles";

// The `value` column has no declared type, so SQLite keeps what is bound as it is and the text "5"
// stays text. What this loses, such as float against double, is in the `type` column that SaveIn
// writes beside it.
void BindValue(Stmt& st, int i, const com::Variant& v) {
    if (v.empty()) st.BindNull(i);
    else if (v.isText()) st.Bind(i, std::string_view(v.str()));
    else if (v.isInteger()) st.Bind(i, static_cast<std::int64_t>(*v.integer()));
    else st.Bind(i, v.type() == com::VarType::R4 ? static_cast<double>(v.r4()) : v.r8());
}

// The stored type name decides, not the storage class: an integer 5 under "float" comes back as
// 5.0. Ranges are checked again on reading, so a 300 under "uint8" throws StoreError.
com::Variant ColumnValue(const Stmt& st, std::string_view type, int col) {
    std::optional<std::int64_t> i;
    std::optional<double> d;
    if (st.IsInteger(col)) i = st.Int(col);
    if (st.IsFloat(col)) d = st.Real(col);
    return FromTyped(type, i, d, st.IsNull(col) ? std::string() : st.Text(col));
}

// The path, once the folder it names exists.
const std::string& WithFolder(const std::string& path) {
    // A bare file name has an empty parent path, for which there is no folder to create.
    auto folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder);
    return path;
}

// Expects manufacturer, device type, device id and the simulated mark in four neighbouring columns
// starting at `col`.
DeviceKey KeyOf(const Stmt& st, int col) {
    return {static_cast<int>(st.Int(col)), static_cast<int>(st.Int(col + 1)), static_cast<std::uint32_t>(st.Int(col + 2)),
            st.Int(col + 3) != 0};
}

// An entry as kTrailColumns select it.
AuditEntry EntryOf(const Stmt& st) {
    AuditEntry e;
    e.id = st.Int(0);
    e.at = st.Text(1);
    e.user = st.Text(2);
    e.device = KeyOf(st, 3);
    e.action = st.Text(7);
    e.variable = st.Text(8);
    e.oldValue = st.Text(9);
    e.newValue = st.Text(10);
    // NULL has to stay absent and not become 0: EntryHash writes "-" for the one and "0" for the
    // other, so mixing them up would make Verify report the entry as changed.
    if (!st.IsNull(11)) e.command = static_cast<std::int32_t>(st.Int(11));
    if (!st.IsNull(12)) e.response = static_cast<std::int32_t>(st.Int(12));
    e.outcome = st.Text(13);
    e.origin = st.Text(14);
    if (!st.IsNull(15)) e.settles = st.Int(15);
    return e;
}

// Serves both audit_new during the migration and audit afterwards. The caller supplies the id and
// both hashes, because the id is part of what is hashed and so cannot be left for SQLite to
// assign. `table` goes into the SQL as it is and must be a fixed name.
void InsertEntry(Db& db, const char* table, const AuditEntry& e, std::int64_t device, const std::string& prev, const std::string& hash) {
    Stmt st(db, std::string("INSERT INTO ") + table +
                    "(id, at, os_user, device, action, variable, old_value, new_value, command, response, outcome, origin, settles, prev, hash) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    st.Bind(1, e.id).Bind(2, std::string_view(e.at)).Bind(3, std::string_view(e.user)).Bind(4, device);
    st.Bind(5, std::string_view(e.action)).Bind(6, std::string_view(e.variable)).Bind(7, std::string_view(e.oldValue));
    st.Bind(8, std::string_view(e.newValue));
    // A parameter that is never bound is NULL in SQLite, which is how an absent command, response
    // or settled entry is stored.
    if (e.command) st.Bind(9, std::int64_t{*e.command});
    if (e.response) st.Bind(10, std::int64_t{*e.response});
    st.Bind(11, std::string_view(e.outcome)).Bind(12, std::string_view(e.origin));
    if (e.settles) st.Bind(13, *e.settles);
    st.Bind(14, std::string_view(prev)).Bind(15, std::string_view(hash)).Run();
}

}  // namespace

// Manufacturer 38, type 200 and id 0x1A2B give "38-200-001A2B", with "sim:" in front for a
// simulated device. EntryHash includes this text, so a change of format would invalidate the
// hashes already stored.
std::string DeviceKey::Text() const {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s%d-%d-%06X", simulated ? "sim:" : "", manufacturer, deviceType, deviceId);
    return buf;
}

// Takes a bare hexadecimal id or the full form that Text writes. A bare id sets `idOnly` and
// leaves manufacturer and type 0, which then mean "not given"; the key cannot be used as it is to
// find a device row.
std::optional<DeviceKey> DeviceKey::Parse(std::string_view text, bool& idOnly) {
    auto hex = [](std::string_view s) -> std::optional<std::uint32_t> {
        // Six digits at most, so the value stays within 0xFFFFFF and the multiplication cannot
        // overflow.
        if (s.empty() || s.size() > 6) return std::nullopt;
        std::uint32_t v = 0;
        for (char c : s) {
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0) return std::nullopt;
            v = v * 16 + static_cast<std::uint32_t>(d);
        }
        return v;
    };
    auto dec = [](std::string_view s) -> std::optional<int> {
        // Three digits at most keep the sum at 999 or below before the test against 255: "026"
        // gives 26, "256" gives nothing.
        if (s.empty() || s.size() > 3) return std::nullopt;
        int v = 0;
        for (char c : s) {
            if (c < '0' || c > '9') return std::nullopt;
            v = v * 10 + (c - '0');
        }
        return v <= 255 ? std::optional<int>(v) : std::nullopt;
    };
    bool simulated = text.starts_with("sim:");
    if (simulated) text.remove_prefix(4);
    auto a = text.find('-');
    if (a == std::string_view::npos) {
        // The mark belongs to the full form only; "sim:1A2B" is refused, and `idOnly` is then left
        // as the caller had it.
        if (simulated) return std::nullopt;
        idOnly = true;
        auto id = hex(text);
        if (!id) return std::nullopt;
        return DeviceKey{0, 0, *id};
    }
    idOnly = false;
    // For "38-200-1A2B" the dashes are at 2 and 6, which gives "38", "200" and "1A2B". A third
    // dash ends up in the id part and fails there as no hexadecimal digit.
    auto b = text.find('-', a + 1);
    if (b == std::string_view::npos) return std::nullopt;
    auto m = dec(text.substr(0, a)), t = dec(text.substr(a + 1, b - a - 1));
    auto id = hex(text.substr(b + 1));
    if (!m || !t || !id) return std::nullopt;
    return DeviceKey{*m, *t, *id, simulated};
}

// A linear search giving a pointer into `values`, valid only until that vector changes; nullptr
// when the name is not there.
const StoredValue* Snapshot::Find(std::string_view name) const {
    for (const auto& v : values)
        if (v.name == name) return &v;
    return nullptr;
}

// The fixed width and the order from year to second make text order the same as time order.
// AppendIn, Trail and Verify compare times as plain strings and depend on it.
std::string UtcNow() {
    std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// The password database's name for the effective user comes first; USER counts only when there is
// none, and the bare number is the last resort.
std::string OsUser() {
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return pw->pw_name;
    if (const char* u = std::getenv("USER")) return u;
    return "uid " + std::to_string(geteuid());
}

// Builds a typed value from whatever a file or a row delivered, checking that the type can hold
// it. A number may come as integer or double, and the integer wins if both are given. For "int16",
// 2.0 becomes 2, while 2.9 and 40000 throw.
com::Variant FromTyped(std::string_view type, std::optional<std::int64_t> i, std::optional<double> d, const std::string& s) {
    if (type == "empty") return {};
    if (type == "string") return com::Variant::Str(s);
    const std::string t(type);
    auto shown = [&] {
        if (i) return std::to_string(*i);
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.15g", d.value_or(0));
        return std::string(buf);
    };
    if (type == "float" || type == "double") {
        double num = i ? static_cast<double>(*i) : d.value_or(0);
        if (!std::isfinite(num)) throw StoreError(shown() + " is not a number a " + t + " holds");
        if (type == "float") {
            // Tested before the cast, because converting a double beyond the float range is
            // undefined in C++; 1e39 is refused here.
            if (std::fabs(num) > std::numeric_limits<float>::max()) throw StoreError(shown() + " is out of the range of a float (about 3.4e38)");
            return com::Variant::R4(static_cast<float>(num));
        }
        return com::Variant::R8(num);
    }
    struct Range {
        const char* type;
        std::int64_t lo, hi;
    };
    // Both bounds are inclusive. For bool, -1 and 1 both become true and 0 becomes false.
    static constexpr Range kRanges[] = {{"bool", -1, 1}, {"uint8", 0, 255}, {"int16", -32768, 32767}, {"int32", INT32_MIN, INT32_MAX}};
    for (const auto& r : kRanges) {
        if (type != r.type) continue;
        const std::string a = (t.front() == 'i' ? "an " : "a ") + t;
        std::int64_t whole = 0;
        if (i) {
            whole = *i;
        } else {
            double num = d.value_or(0);
            // 2.0 is the integer 2; 2.9 is no integer.
            if (!std::isfinite(num) || num != std::trunc(num)) throw StoreError(shown() + " is not an integer, as " + a + " must be");
            // Casting a double too large for int64 is undefined, so large magnitudes of either
            // sign become INT64_MAX. That exceeds each upper bound in the table and fails the
            // range test below, whose message still shows the original number.
            whole = std::fabs(num) > 9.0e15 ? INT64_MAX : static_cast<std::int64_t>(num);
        }
        if (whole < r.lo || whole > r.hi)
            throw StoreError(shown() + " does not fit " + a + " (" + std::to_string(r.lo) + " to " + std::to_string(r.hi) + ")");
        if (type == "bool") return com::Variant::Bool(whole != 0);
        if (type == "uint8") return com::Variant::UI1(static_cast<std::uint8_t>(whole));
        if (type == "int16") return com::Variant::I2(static_cast<std::int16_t>(whole));
        return com::Variant::I4(static_cast<std::int32_t>(whole));
    }
    throw StoreError("unknown value type '" + t + "'");
}

// Opening for reading never creates a file, yet it may still bring an older store up to date when
// the process can write it. Opening for writing creates the folder as needed. A store that cannot
// be written is left unchanged, and an outdated one is migrated in memory only.
Store::Store(const std::string& path, Access access) {
    namespace fs = std::filesystem;
    if (path.empty()) throw StoreError("no store named: the path is empty");
    if (access == Access::Read) {
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) throw StoreError("no store at " + path);
        // Root may write anything; others read a store they cannot write without changing it.
        auto folder = fs::path(path).parent_path();
        // The folder counts as well as the file, since SQLite creates its journal or WAL files
        // next to the database. An empty parent path means the current folder.
        bool writable = ::access(path.c_str(), W_OK) == 0 && ::access(folder.empty() ? "." : folder.c_str(), W_OK) == 0;
        readOnly_ = !writable;
        db_ = std::make_unique<Db>(path, 30000, readOnly_ ? Db::Mode::ReadOnly : Db::Mode::Existing);
    } else {
        db_ = std::make_unique<Db>(WithFolder(path));
    }
    // Comes before the journal mode and the migration, both of which write to the file, so a
    // database of another program is refused before anything in it changes.
    Vet();
    if (readOnly_) {
        try {
            Stmt probe(*db_, "SELECT count(*) FROM device");
            probe.Step();
        } catch (const StoreError&) {
            // A WAL store whose folder cannot be written: read it as it is on disk.
            db_ = std::make_unique<Db>(path, 30000, Db::Mode::Immutable);
        }
        // An older store this process cannot bring up to date: read a copy of it, brought up to
        // date in memory. The file stays as it is.
        if (SchemaVersion() != kSchemaVersion) {
            // The copy is made from the open connection before the assignment replaces that
            // connection. From here on db_ is the memory copy, so Migrate does not touch the file.
            db_ = Db::InMemoryCopy(*db_);
            Migrate();
        }
        // Leaves before the journal mode is set, as that would be a write.
        return;
    }
    // WAL: readers never block the writer, and a killed writer leaves the last commit intact.
    db_->Exec("PRAGMA journal_mode=WAL");
    Migrate();
    db_->Exec("PRAGMA foreign_keys=ON");
}

// Tells a store by its application id, schema version and table names. The order of the tests
// matters: the version is compared before the application id is accepted, so a store with this
// program's id but a newer schema is still refused.
void Store::Vet() {
    const std::string& path = db_->path();
    int version = 0, app = 0;
    std::set<std::string> tables;
    try {
        version = SchemaVersion();
        Stmt id(*db_, "PRAGMA application_id");
        id.Step();
        app = static_cast<int>(id.Int(0));
        // SQLite's own tables are left out, such as the sqlite_sequence that AUTOINCREMENT brings,
        // so the set holds only tables made by a program.
        Stmt t(*db_, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
        while (t.Step()) tables.insert(t.Text(0));
    } catch (const StoreError& e) {
        // SQLite reads a file's header only when first asked for something, so a file that is no
        // database at all fails in these queries.
        throw StoreError(path + " is not a ddhost store: " + e.what());
    }
    auto names = [&] {
        std::string out;
        for (const auto& t : tables) out += (out.empty() ? "" : ", ") + t;
        return out;
    };
    // 0 is what SQLite reports when no application id was set, so it is not yet a reason to
    // refuse; the tests below decide.
    if (app != 0 && app != kApplicationId)
        throw StoreError(path + " is not a ddhost store: an SQLite database of another application (id " + std::to_string(app) + ")");
    if (version > kSchemaVersion)
        throw StoreError("the store " + path + " has schema version " + std::to_string(version) + "; this ddhost knows up to " +
                         std::to_string(kSchemaVersion) + ": nothing in it was changed");
    if (app == kApplicationId) return;
    if (version == 0 && tables.empty()) return;  // a new file
    // Without the id, only schema version 1 with exactly the four tables of the first migration
    // passes; one table more or less refuses it. Migrate then sets the id, so the next opening
    // takes the shorter way.
    const bool first = version == 1 && tables == std::set<std::string>{"audit", "device", "snapshot", "snapshot_value"};
    if (!first)
        throw StoreError(path + " is not a ddhost store: an SQLite database" + (tables.empty() ? std::string() : " with tables " + names()) +
                         " (schema version " + std::to_string(version) + ")");
}

std::string Store::DefaultPath() {
    namespace fs = std::filesystem;
    // An XDG_DATA_HOME that is set but empty counts as unset.
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return (fs::path(x) / "ddhost" / "ddhost.db").string();
    const char* home = std::getenv("HOME");
    // Without HOME the folder comes from the password database, and failing that the path starts
    // at the current folder.
    if (!home || !*home) {
        const passwd* pw = getpwuid(geteuid());
        home = pw ? pw->pw_dir : ".";
    }
    return (fs::path(home) / ".local" / "share" / "ddhost" / "ddhost.db").string();
}

// A new database reports 0, which makes Migrate run all the steps.
int Store::SchemaVersion() {
    Stmt st(*db_, "PRAGMA user_version");
    st.Step();
    return static_cast<int>(st.Int(0));
}

// The first test avoids taking the lock when there is nothing to do; the version is read again
// under the lock, because another process may have migrated in between. The steps build on each
// other: from version 2 only the last two run, from 0 all four. The new version number is written
// in the same transaction as the changes it stands for.
void Store::Migrate() {
    if (SchemaVersion() == kSchemaVersion) return;
    Transaction t(*db_);  // a second process migrating at once waits here, then finds it done
    int v = SchemaVersion();
    if (v > kSchemaVersion)
        throw StoreError("the store " + db_->path() + " has schema version " + std::to_string(v) + "; this ddhost knows up to " +
                         std::to_string(kSchemaVersion));
    if (v < 1) db_->Exec(kMigrations[0]);
    if (v < 2) {
        // Foreign keys are off on this connection until the migration is done, so the tables can
        // be rebuilt under their rows.
        db_->Exec(kMigration2);
        // The old audit table has no `settles`, so NULL takes its place and EntryOf's positions
        // still hold. `simulated` can already be selected because kMigration2 has rebuilt the
        // device table by now.
        std::string columns = kTrailColumns;
        columns.replace(columns.find("a.settles"), 9, "NULL");  // not a column before
        Stmt old(*db_, "SELECT " + columns + ", a.device FROM audit a JOIN device d ON d.id = a.device ORDER BY a.id");
        std::string prev;
        // The order by id matters, as each hash goes into the next one. The first entry gets an
        // empty `prev`, which is also where Verify starts. Entries keep their ids, and inserting
        // them moves the AUTOINCREMENT counter along, so AppendIn continues after the highest.
        while (old.Step()) {
            AuditEntry e = EntryOf(old);
            std::string hash = EntryHash(prev, e);
            InsertEntry(*db_, "audit_new", e, old.Int(16), prev, hash);
            prev = hash;
        }
        db_->Exec(kMigration2End);
    }
    if (v < 3) db_->Exec(kMigration3);
    if (v < 4) db_->Exec(kMigration4);
    db_->Exec("PRAGMA application_id=" + std::to_string(kApplicationId));
    db_->Exec("PRAGMA user_version=" + std::to_string(kSchemaVersion));
    t.Commit();
}

// Finds the device's row or creates it, so it may write. The insert does nothing when the UNIQUE
// constraint finds the same four values. The id is therefore selected afterwards: the last
// inserted id would belong to some other row in that case.
std::int64_t Store::DeviceRow(const DeviceKey& d) {
    const std::int64_t sim = d.simulated ? 1 : 0;
    Stmt ins(*db_, "INSERT OR IGNORE INTO device(manufacturer, device_type, device_id, simulated) VALUES (?, ?, ?, ?)");
    ins.Bind(1, std::int64_t{d.manufacturer}).Bind(2, std::int64_t{d.deviceType}).Bind(3, std::int64_t{d.deviceId}).Bind(4, sim).Run();
    Stmt sel(*db_, "SELECT id FROM device WHERE manufacturer = ? AND device_type = ? AND device_id = ? AND simulated = ?");
    sel.Bind(1, std::int64_t{d.manufacturer}).Bind(2, std::int64_t{d.deviceType}).Bind(3, std::int64_t{d.deviceId}).Bind(4, sim);
    if (!sel.Step()) db_->Fail("device row");
    return sel.Int(0);
}

std::int64_t Store::Save(const Snapshot& s) { return Save(s, {}); }

// `record` receives the new snapshot's id so that its entries can refer to it. If it or an append
// throws, Commit is not reached, and neither the snapshot nor its entries are committed.
std::int64_t Store::Save(const Snapshot& s, const std::function<std::vector<AuditEntry>(std::int64_t id)>& record) {
    Transaction t(*db_);
    std::int64_t id = SaveIn(s);
    if (record)
        for (auto& e : record(id)) AppendIn(std::move(e));
    t.Commit();
    return id;
}

// Expects the caller's transaction, without which a failure halfway would leave a snapshot with
// only some of its values. The snapshot's own `id` is ignored and a new one returned. A name given
// twice breaks the primary key.
std::int64_t Store::SaveIn(const Snapshot& s) {
    std::int64_t dev = DeviceRow(s.device);
    Stmt ins(*db_, "INSERT INTO snapshot(device, taken, source, note, partial) VALUES (?, ?, ?, ?, ?)");
    ins.Bind(1, dev).Bind(2, std::string_view(s.taken.empty() ? UtcNow() : s.taken)).Bind(3, std::string_view(s.source));
    ins.Bind(4, std::string_view(s.note)).Bind(5, std::int64_t{s.partial}).Run();
    // Taken before the values go in, while the snapshot row is still the last insert.
    std::int64_t id = db_->LastId();
    Stmt val(*db_, "INSERT INTO snapshot_value(snapshot, name, type, value, command, unit) VALUES (?, ?, ?, ?, ?, ?)");
    for (const auto& v : s.values) {
        // One prepared statement serves all values and has to be reset before it can be bound and
        // run again.
        val.Reset();
        val.Bind(1, id).Bind(2, std::string_view(v.name)).Bind(3, v.value.typeName());
        BindValue(val, 4, v.value);
        val.Bind(5, std::string_view(v.command));
        // Bindings survive a reset in SQLite, so a value without a unit needs an explicit NULL or
        // it could inherit the unit of the value before it.
        if (v.unit) val.Bind(6, std::int64_t{*v.unit});
        else val.BindNull(6);
        val.Run();
    }
    return id;
}

// Throws StoreError for an unknown id. Values come back ordered by name, not in the order they
// were saved, and a stored value that no longer fits its type makes the whole load throw.
Snapshot Store::Load(std::int64_t id) {
    Snapshot s;
    Stmt head(*db_,
              "SELECT s.id, d.manufacturer, d.device_type, d.device_id, d.simulated, s.taken, s.source, s.note, s.partial FROM snapshot s "
              "JOIN device d ON d.id = s.device WHERE s.id = ?");
    head.Bind(1, id);
    if (!head.Step()) throw StoreError("no snapshot " + std::to_string(id) + " in " + db_->path());
    s.id = head.Int(0);
    s.device = KeyOf(head, 1);
    s.taken = head.Text(5);
    s.source = head.Text(6);
    s.note = head.Text(7);
    s.partial = head.Int(8) != 0;
    Stmt vals(*db_, "SELECT name, type, value, command, unit FROM snapshot_value WHERE snapshot = ? ORDER BY name");
    vals.Bind(1, id);
    while (vals.Step())
        s.values.push_back({vals.Text(0), ColumnValue(vals, vals.Text(1), 2), vals.Text(3),
                            vals.IsNull(4) ? std::nullopt : std::optional<int>(static_cast<int>(vals.Int(4)))});
    return s;
}

// Lists snapshots by ascending id, an order LatestRead depends on. The values are only counted,
// not loaded.
std::vector<SnapshotInfo> Store::History(const std::optional<DeviceKey>& device) {
    std::vector<SnapshotInfo> out;
    Stmt st(*db_,
            "SELECT s.id, d.manufacturer, d.device_type, d.device_id, d.simulated, s.taken, s.source, s.note, "
            "(SELECT count(*) FROM snapshot_value v WHERE v.snapshot = s.id), s.partial FROM snapshot s JOIN device d ON d.id = s.device "
            "WHERE ?1 IS NULL OR (d.manufacturer = ?1 AND d.device_type = ?2 AND d.device_id = ?3 AND d.simulated = ?4) ORDER BY s.id");
    // With no device given, ?1 stays unbound and so NULL, which makes the condition true for each
    // row.
    if (device)
        st.Bind(1, std::int64_t{device->manufacturer}).Bind(2, std::int64_t{device->deviceType}).Bind(3, std::int64_t{device->deviceId})
            .Bind(4, std::int64_t{device->simulated});
    while (st.Step()) out.push_back({st.Int(0), KeyOf(st, 1), st.Text(5), st.Text(6), st.Text(7), st.Int(8), st.Int(9) != 0});
    return out;
}

// Goes by the order of saving, not by `taken`. With 5 a full read, 6 partial and 7 an import, the
// result is 5; nullopt when no snapshot qualifies.
std::optional<std::int64_t> Store::LatestRead(const DeviceKey& device) {
    auto h = History(device);
    for (auto it = h.rbegin(); it != h.rend(); ++it)
        if (it->source != "offline" && it->source != "import" && !it->partial) return it->id;
    return std::nullopt;
}

// A device id alone is not unique: manufacturers, device types and the simulated device may share
// one, so several keys can come back.
std::vector<DeviceKey> Store::DevicesWithId(std::uint32_t deviceId) {
    std::vector<DeviceKey> out;
    Stmt st(*db_, "SELECT manufacturer, device_type, device_id, simulated FROM device WHERE device_id = ? ORDER BY id");
    st.Bind(1, std::int64_t{deviceId});
    while (st.Step()) out.push_back(KeyOf(st, 0));
    return out;
}

// Looks through all saved snapshots, so a device is found by a tag it had earlier too. The
// subquery keeps a device from appearing once per matching snapshot. The comparison is exact.
std::vector<DeviceKey> Store::DevicesWithTag(const std::string& tag) {
    std::vector<DeviceKey> out;
    Stmt st(*db_,
            "SELECT manufacturer, device_type, device_id, simulated FROM device WHERE id IN (SELECT s.device FROM snapshot s "
            "JOIN snapshot_value v ON v.snapshot = s.id WHERE v.name IN ('tag', 'long_tag') AND v.value = ?) ORDER BY id");
    st.Bind(1, std::string_view(tag));
    while (st.Step()) out.push_back(KeyOf(st, 0));
    return out;
}

std::int64_t Store::Append(AuditEntry e) {
    Transaction t(*db_);
    std::int64_t id = AppendIn(std::move(e));
    t.Commit();
    return id;
}

// Must run inside a transaction: if another process could write between reading the last hash and
// inserting, two entries would follow the same predecessor and the chain would fork. Returns the
// id the entry got.
std::int64_t Store::AppendIn(AuditEntry e) {
    std::int64_t dev = DeviceRow(e.device);
    std::string prev, lastAt;
    {
        Stmt last(*db_, "SELECT hash, at FROM audit ORDER BY id DESC LIMIT 1");
        if (last.Step()) {
            prev = last.Text(0);
            lastAt = last.Text(1);
        }
        // The counter keeps the highest id ever used even when the rows are gone. With the counter
        // at 12 and the last row 10, the new entry is 13 and Verify reports 11 to 12 as missing;
        // max(id) + 1 would hide that.
        Stmt seq(*db_, "SELECT seq FROM sqlite_sequence WHERE name = 'audit'");
        e.id = seq.Step() ? seq.Int(0) + 1 : 1;
    }
    // The trail's times never go back, even when the clock does.
    if (e.at.empty()) e.at = std::max(UtcNow(), lastAt);
    // Time and user are filled in before the hash is computed below, because both are part of it.
    if (e.user.empty()) e.user = OsUser();
    InsertEntry(*db_, "audit", e, dev, prev, EntryHash(prev, e));
    return e.id;
}

// `since` is compared as text, and an empty one admits each entry. Results are in id order, which
// Fold needs to meet an entry before the one that settles it.
std::vector<AuditEntry> Store::Trail(const std::optional<DeviceKey>& device, const std::string& since) {
    std::vector<AuditEntry> out;
    Stmt st(*db_, std::string("SELECT ") + kTrailColumns +
                      " FROM audit a JOIN device d ON d.id = a.device "
                      "WHERE (?1 IS NULL OR (d.manufacturer = ?1 AND d.device_type = ?2 AND d.device_id = ?3 AND d.simulated = ?5)) "
                      "AND a.at >= ?4 ORDER BY a.id");
    if (device)
        st.Bind(1, std::int64_t{device->manufacturer}).Bind(2, std::int64_t{device->deviceType}).Bind(3, std::int64_t{device->deviceId})
            .Bind(5, std::int64_t{device->simulated});
    st.Bind(4, std::string_view(since));
    while (st.Step()) out.push_back(EntryOf(st));
    return out;
}

// Hashes the previous entry's hash together with this entry's fields, so altering one entry shows
// in its own hash and breaks the link of the next. The order and form of the fields are fixed by
// the hashes already stored: reordering, adding or reformatting one would make Verify report old
// entries as changed.
std::string EntryHash(const std::string& prev, const AuditEntry& e) {
    // Fields apart by a separator no text holds unescaped; absent numbers differ from any number.
    std::string text = prev;
    auto add = [&](std::string_view s) {
        text += '\x1f';
        // Without the escapes, text could be moved across a field border without changing the
        // input: a separator ending one field would read like one starting the next.
        for (char c : s) {
            if (c == '\x1f' || c == '\\') text += '\\';
            text += c;
        }
    };
    auto num = [&](std::optional<std::int64_t> n) { add(n ? std::to_string(*n) : "-"); };
    num(e.id);
    add(e.at);
    add(e.user);
    // The device goes in by its key, not its row number, so a change to the device row shows up as
    // a changed entry.
    add(e.device.Text());
    add(e.action);
    add(e.variable);
    add(e.oldValue);
    add(e.newValue);
    num(e.command ? std::optional<std::int64_t>(*e.command) : std::nullopt);
    num(e.response ? std::optional<std::int64_t>(*e.response) : std::nullopt);
    add(e.outcome);
    add(e.origin);
    num(e.settles);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr) != 1) throw StoreError("SHA-256 failed");
    // Two digits per byte, high half first: 0xA7 becomes "a7", and the 32 bytes become 64 digits.
    static const char* const kHex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) out += {kHex[digest[i] >> 4], kHex[digest[i] & 0xF]};
    return out;
}

// Collects what it finds and goes on, so one run shows the extent of the damage; an empty list
// means no fault was found. It only reads.
std::vector<std::string> Store::Verify() {
    std::vector<std::string> faults;
    // A trigger is looked up by name and must still contain the abort, so one replaced by a
    // harmless body of the same name is noticed too.
    for (const char* trigger : {"audit_no_update", "audit_no_delete"}) {
        Stmt t(*db_, "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ? AND tbl_name = 'audit'");
        t.Bind(1, std::string_view(trigger));
        if (!t.Step() || t.Text(0).find("RAISE(ABORT") == std::string::npos)
            faults.push_back(std::string("the trigger ") + trigger + " that keeps the trail append-only is gone or changed");
    }
    // The outer join keeps entries whose device row is gone, which an inner join would silently
    // leave out. The added columns are 16 `prev`, 17 `hash`, 18 the device row and 19 whether that
    // row is missing.
    Stmt st(*db_, std::string("SELECT ") + kTrailColumns +
                      ", a.prev, a.hash, a.device, d.id IS NULL FROM audit a LEFT JOIN device d ON d.id = a.device ORDER BY a.id");
    std::string prev, lastAt;
    std::int64_t lastId = 0;
    while (st.Step()) {
        const std::int64_t id = st.Int(0);
        const std::string at = "entry " + std::to_string(id) + ": ";
        // Without the device its key is unknown and the hash cannot be recomputed. The stored hash
        // still becomes `prev`, so the next entry is judged by itself.
        if (st.Int(19) != 0) {
            faults.push_back(at + "its device (row " + std::to_string(st.Int(18)) + ") is gone");
            prev = st.Text(17);
            lastId = id;
            continue;
        }
        AuditEntry e = EntryOf(st);
        // After entry 4, an entry 7 reports 5 to 6 as missing.
        if (id != lastId + 1)
            faults.push_back(at + (lastId ? "entries " + std::to_string(lastId + 1) + " to " + std::to_string(id - 1) + " are missing"
                                          : "the entries before it are missing"));
        if (st.Text(16) != prev) faults.push_back(at + "does not follow the entry before it in the chain");
        // Recomputed from the `prev` stored in the row, not from the running one, so a broken link
        // is not also reported as changed content.
        if (EntryHash(st.Text(16), e) != st.Text(17)) faults.push_back(at + "changed since it was written (device, time or content)");
        if (e.at < lastAt) faults.push_back(at + "dated " + e.at + ", before the entry before it (" + lastAt + ")");
        // Continues from the stored hash even after a fault, so one changed entry does not make
        // all later ones look wrong.
        prev = st.Text(17);
        lastAt = e.at;
        lastId = id;
    }
    // Entries removed from the end break no link, as nothing follows them; only the counter still
    // shows that they existed.
    Stmt seq(*db_, "SELECT seq FROM sqlite_sequence WHERE name = 'audit'");
    if (seq.Step() && seq.Int(0) > lastId)
        faults.push_back("entries " + std::to_string(lastId + 1) + " to " + std::to_string(seq.Int(0)) + " at the end are missing");
    return faults;
}

// Merges an entry that settles an earlier one into that one's line: 7 pending and 8 settling it
// with "accepted" give a single line. If the settled entry is not in `trail`, for instance because
// `since` cut it off, the settling one keeps a line of its own.
std::vector<TrailLine> Fold(const std::vector<AuditEntry>& trail) {
    std::vector<TrailLine> out;
    // Maps an entry's id to its index in `out`; pointers would go stale as the vector grows.
    std::map<std::int64_t, std::size_t> at;
    for (const auto& e : trail) {
        if (e.settles) {
            if (auto it = at.find(*e.settles); it != at.end()) {
                TrailLine& l = out[it->second];
                l.outcome = e.outcome;
                // A settling entry without a response leaves the one already there. Time, user and
                // values stay those of the first entry, and if several settle it the last outcome
                // stands.
                if (e.response) l.entry.response = e.response;
                continue;
            }
        }
        // Merged entries are not registered here, so an entry that settles one of them gets its
        // own line.
        at.emplace(e.id, out.size());
        out.push_back({e, e.outcome == kPending ? std::string("outcome unknown") : e.outcome});
    }
    return out;
}

}  // namespace host::store
