#include "host/store/store.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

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
static_assert(std::size(kMigrations) == Store::kSchemaVersion);

void BindValue(Stmt& st, int i, const com::Variant& v) {
    if (v.empty()) st.BindNull(i);
    else if (v.isText()) st.Bind(i, std::string_view(v.str()));
    else if (v.isInteger()) st.Bind(i, static_cast<std::int64_t>(*v.integer()));
    else st.Bind(i, v.type() == com::VarType::R4 ? static_cast<double>(v.r4()) : v.r8());
}

com::Variant ColumnValue(const Stmt& st, std::string_view type, int col) {
    std::optional<std::int64_t> i;
    std::optional<double> d;
    if (st.IsInteger(col)) i = st.Int(col);
    if (st.IsFloat(col)) d = st.Real(col);
    return FromTyped(type, i, d, st.IsNull(col) ? std::string() : st.Text(col));
}

// The path, once the folder it names exists.
const std::string& WithFolder(const std::string& path) {
    auto folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder);
    return path;
}

DeviceKey KeyOf(const Stmt& st, int col) {
    return {static_cast<int>(st.Int(col)), static_cast<int>(st.Int(col + 1)), static_cast<std::uint32_t>(st.Int(col + 2))};
}

}  // namespace

std::string DeviceKey::Text() const {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%d-%d-%06X", manufacturer, deviceType, deviceId);
    return buf;
}

std::optional<DeviceKey> DeviceKey::Parse(std::string_view text, bool& idOnly) {
    auto hex = [](std::string_view s) -> std::optional<std::uint32_t> {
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
        if (s.empty() || s.size() > 3) return std::nullopt;
        int v = 0;
        for (char c : s) {
            if (c < '0' || c > '9') return std::nullopt;
            v = v * 10 + (c - '0');
        }
        return v <= 255 ? std::optional<int>(v) : std::nullopt;
    };
    auto a = text.find('-');
    if (a == std::string_view::npos) {
        idOnly = true;
        auto id = hex(text);
        if (!id) return std::nullopt;
        return DeviceKey{0, 0, *id};
    }
    idOnly = false;
    auto b = text.find('-', a + 1);
    if (b == std::string_view::npos) return std::nullopt;
    auto m = dec(text.substr(0, a)), t = dec(text.substr(a + 1, b - a - 1));
    auto id = hex(text.substr(b + 1));
    if (!m || !t || !id) return std::nullopt;
    return DeviceKey{*m, *t, *id};
}

const StoredValue* Snapshot::Find(std::string_view name) const {
    for (const auto& v : values)
        if (v.name == name) return &v;
    return nullptr;
}

std::string UtcNow() {
    std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

std::string OsUser() {
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return pw->pw_name;
    if (const char* u = std::getenv("USER")) return u;
    return "uid " + std::to_string(geteuid());
}

com::Variant FromTyped(std::string_view type, std::optional<std::int64_t> i, std::optional<double> d, const std::string& s) {
    double num = i ? static_cast<double>(*i) : d.value_or(0);
    auto whole = static_cast<std::int64_t>(num);
    if (type == "empty") return {};
    if (type == "bool") return com::Variant::Bool(whole != 0);
    if (type == "int16") return com::Variant::I2(static_cast<std::int16_t>(whole));
    if (type == "int32") return com::Variant::I4(static_cast<std::int32_t>(whole));
    if (type == "uint8") return com::Variant::UI1(static_cast<std::uint8_t>(whole));
    if (type == "float") return com::Variant::R4(static_cast<float>(num));
    if (type == "double") return com::Variant::R8(num);
    if (type == "string") return com::Variant::Str(s);
    throw StoreError("unknown value type '" + std::string(type) + "'");
}

Store::Store(const std::string& path) : db_(WithFolder(path)) {
    // WAL: readers never block the writer, and a killed writer leaves the last commit intact.
    db_.Exec("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;");
    Migrate();
}

std::string Store::DefaultPath() {
    namespace fs = std::filesystem;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return (fs::path(x) / "ddhost" / "ddhost.db").string();
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* pw = getpwuid(geteuid());
        home = pw ? pw->pw_dir : ".";
    }
    return (fs::path(home) / ".local" / "share" / "ddhost" / "ddhost.db").string();
}

int Store::SchemaVersion() {
    Stmt st(db_, "PRAGMA user_version");
    st.Step();
    return static_cast<int>(st.Int(0));
}

void Store::Migrate() {
    if (SchemaVersion() == kSchemaVersion) return;
    Transaction t(db_);  // a second process migrating at once waits here, then finds it done
    int v = SchemaVersion();
    if (v > kSchemaVersion)
        throw StoreError("the database " + db_.path() + " has schema version " + std::to_string(v) + "; this ddhost knows up to " +
                         std::to_string(kSchemaVersion));
    for (; v < kSchemaVersion; ++v) db_.Exec(kMigrations[v]);
    db_.Exec("PRAGMA user_version=" + std::to_string(kSchemaVersion));
    t.Commit();
}

std::int64_t Store::DeviceRow(const DeviceKey& d) {
    Stmt ins(db_, "INSERT OR IGNORE INTO device(manufacturer, device_type, device_id) VALUES (?, ?, ?)");
    ins.Bind(1, std::int64_t{d.manufacturer}).Bind(2, std::int64_t{d.deviceType}).Bind(3, std::int64_t{d.deviceId}).Run();
    Stmt sel(db_, "SELECT id FROM device WHERE manufacturer = ? AND device_type = ? AND device_id = ?");
    sel.Bind(1, std::int64_t{d.manufacturer}).Bind(2, std::int64_t{d.deviceType}).Bind(3, std::int64_t{d.deviceId});
    if (!sel.Step()) db_.Fail("device row");
    return sel.Int(0);
}

std::int64_t Store::Save(const Snapshot& s) {
    Transaction t(db_);
    std::int64_t dev = DeviceRow(s.device);
    Stmt ins(db_, "INSERT INTO snapshot(device, taken, source, note) VALUES (?, ?, ?, ?)");
    ins.Bind(1, dev).Bind(2, std::string_view(s.taken.empty() ? UtcNow() : s.taken)).Bind(3, std::string_view(s.source));
    ins.Bind(4, std::string_view(s.note)).Run();
    std::int64_t id = db_.LastId();
    Stmt val(db_, "INSERT INTO snapshot_value(snapshot, name, type, value, command) VALUES (?, ?, ?, ?, ?)");
    for (const auto& v : s.values) {
        val.Reset();
        val.Bind(1, id).Bind(2, std::string_view(v.name)).Bind(3, v.value.typeName());
        BindValue(val, 4, v.value);
        val.Bind(5, std::string_view(v.command)).Run();
    }
    t.Commit();
    return id;
}

Snapshot Store::Load(std::int64_t id) {
    Snapshot s;
    Stmt head(db_,
              "SELECT s.id, d.manufacturer, d.device_type, d.device_id, s.taken, s.source, s.note FROM snapshot s "
              "JOIN device d ON d.id = s.device WHERE s.id = ?");
    head.Bind(1, id);
    if (!head.Step()) throw StoreError("no snapshot " + std::to_string(id) + " in " + db_.path());
    s.id = head.Int(0);
    s.device = KeyOf(head, 1);
    s.taken = head.Text(4);
    s.source = head.Text(5);
    s.note = head.Text(6);
    Stmt vals(db_, "SELECT name, type, value, command FROM snapshot_value WHERE snapshot = ? ORDER BY name");
    vals.Bind(1, id);
    while (vals.Step()) s.values.push_back({vals.Text(0), ColumnValue(vals, vals.Text(1), 2), vals.Text(3)});
    return s;
}

std::vector<SnapshotInfo> Store::History(const std::optional<DeviceKey>& device) {
    std::vector<SnapshotInfo> out;
    Stmt st(db_,
            "SELECT s.id, d.manufacturer, d.device_type, d.device_id, s.taken, s.source, s.note, "
            "(SELECT count(*) FROM snapshot_value v WHERE v.snapshot = s.id) FROM snapshot s JOIN device d ON d.id = s.device "
            "WHERE ?1 IS NULL OR (d.manufacturer = ?1 AND d.device_type = ?2 AND d.device_id = ?3) ORDER BY s.id");
    if (device) st.Bind(1, std::int64_t{device->manufacturer}).Bind(2, std::int64_t{device->deviceType}).Bind(3, std::int64_t{device->deviceId});
    while (st.Step()) out.push_back({st.Int(0), KeyOf(st, 1), st.Text(4), st.Text(5), st.Text(6), st.Int(7)});
    return out;
}

std::optional<std::int64_t> Store::LatestRead(const DeviceKey& device) {
    auto h = History(device);
    for (auto it = h.rbegin(); it != h.rend(); ++it)
        if (it->source != "offline" && it->source != "import") return it->id;
    return std::nullopt;
}

std::vector<DeviceKey> Store::DevicesWithId(std::uint32_t deviceId) {
    std::vector<DeviceKey> out;
    Stmt st(db_, "SELECT manufacturer, device_type, device_id FROM device WHERE device_id = ? ORDER BY id");
    st.Bind(1, std::int64_t{deviceId});
    while (st.Step()) out.push_back(KeyOf(st, 0));
    return out;
}

std::int64_t Store::Append(AuditEntry e) {
    Transaction t(db_);
    std::int64_t dev = DeviceRow(e.device);
    Stmt st(db_,
            "INSERT INTO audit(at, os_user, device, action, variable, old_value, new_value, command, response, outcome, origin) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    st.Bind(1, std::string_view(e.at.empty() ? UtcNow() : e.at)).Bind(2, std::string_view(e.user.empty() ? OsUser() : e.user));
    st.Bind(3, dev).Bind(4, std::string_view(e.action)).Bind(5, std::string_view(e.variable));
    st.Bind(6, std::string_view(e.oldValue)).Bind(7, std::string_view(e.newValue));
    if (e.command) st.Bind(8, std::int64_t{*e.command});
    if (e.response) st.Bind(9, std::int64_t{*e.response});
    st.Bind(10, std::string_view(e.outcome)).Bind(11, std::string_view(e.origin)).Run();
    std::int64_t id = db_.LastId();
    t.Commit();
    return id;
}

std::vector<AuditEntry> Store::Trail(const std::optional<DeviceKey>& device, const std::string& since) {
    std::vector<AuditEntry> out;
    Stmt st(db_,
            "SELECT a.id, a.at, a.os_user, d.manufacturer, d.device_type, d.device_id, a.action, a.variable, a.old_value, "
            "a.new_value, a.command, a.response, a.outcome, a.origin FROM audit a JOIN device d ON d.id = a.device "
            "WHERE (?1 IS NULL OR (d.manufacturer = ?1 AND d.device_type = ?2 AND d.device_id = ?3)) AND a.at >= ?4 ORDER BY a.id");
    if (device) st.Bind(1, std::int64_t{device->manufacturer}).Bind(2, std::int64_t{device->deviceType}).Bind(3, std::int64_t{device->deviceId});
    st.Bind(4, std::string_view(since));
    while (st.Step()) {
        AuditEntry e;
        e.id = st.Int(0);
        e.at = st.Text(1);
        e.user = st.Text(2);
        e.device = KeyOf(st, 3);
        e.action = st.Text(6);
        e.variable = st.Text(7);
        e.oldValue = st.Text(8);
        e.newValue = st.Text(9);
        if (!st.IsNull(10)) e.command = static_cast<std::int32_t>(st.Int(10));
        if (!st.IsNull(11)) e.response = static_cast<std::int32_t>(st.Int(11));
        e.outcome = st.Text(12);
        e.origin = st.Text(13);
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace host::store
