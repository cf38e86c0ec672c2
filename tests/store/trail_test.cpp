// The store in process: the audit trail's hash chain against each way of tampering with it, the
// schema migration that starts the chain, files that are no store of this host, and the checks a
// snapshot file's values pass.
#include <gtest/gtest.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/store/printable.h"
#include "host/store/snapshot_file.h"
#include "host/store/store.h"

namespace {

namespace fs = std::filesystem;
using host::store::AuditEntry;
using host::store::Store;
using host::store::StoreError;

// Runs the store on real database files: entries go in through Append, tampering goes in as raw
// SQL on the store's own connection, and Verify, Trail, History and Load show what came of it. The
// tests that need files share a fixture giving each its own temporary folder, so no test meets
// another's store. Refused and read-only opens are checked by comparing the file's bytes before
// and after. Faults are matched as pieces of text, so the wording of the store's messages is part
// of what is tested.
bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// Puts one fault on a line, so a single search covers the whole report and no piece can match
// across two faults. An empty list gives an empty string.
std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives the same
// empty string as an empty file.
std::string Bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A store of the first schema with entries in it.
constexpr const char* kFirstSchema = R"sql(
CREATE TABLE device (id INTEGER PRIMARY KEY, manufacturer INTEGER NOT NULL, device_type INTEGER NOT NULL, device_id INTEGER NOT NULL,
    UNIQUE (manufacturer, device_type, device_id));
CREATE TABLE snapshot (id INTEGER PRIMARY KEY, device INTEGER NOT NULL REFERENCES device(id), taken TEXT NOT NULL, source TEXT NOT NULL,
    note TEXT NOT NULL DEFAULT '');
CREATE TABLE snapshot_value (snapshot INTEGER NOT NULL REFERENCES snapshot(id), name TEXT NOT NULL, type TEXT NOT NULL, value,
    command TEXT NOT NULL, PRIMARY KEY (snapshot, name)) WITHOUT ROWID;
CREATE TABLE audit (id INTEGER PRIMARY KEY, at TEXT NOT NULL, os_user TEXT NOT NULL, device INTEGER NOT NULL REFERENCES device(id),
    action TEXT NOT NULL, variable TEXT NOT NULL DEFAULT '', old_value TEXT NOT NULL DEFAULT '', new_value TEXT NOT NULL DEFAULT '',
    command INTEGER, response INTEGER, outcome TEXT NOT NULL DEFAULT '', origin TEXT NOT NULL DEFAULT '');
CREATE TRIGGER audit_no_update BEFORE UPDATE ON audit BEGIN SELECT RAISE(ABORT, 'the audit trail is append-only'); END;
CREATE TRIGGER audit_no_delete BEFORE DELETE ON audit BEGIN SELECT RAISE(ABORT, 'the audit trail is append-only'); END;
INSERT INTO device VALUES (1, 17, 78, 42012);
INSERT INTO snapshot VALUES (1, 1, '2026-01-01T00:00:00Z', 'main', '');
INSERT INTO snapshot_value VALUES (1, 'tag', 'string', 'FT-101', 'command 13');
INSERT INTO audit VALUES (1, '2026-01-01T00:00:01Z', 'ana', 1, 'write', 'tag', '"FT-100"', '"FT-101"', 18, 0, 'accepted', 'shell');
INSERT INTO audit VALUES (2, '2026-01-01T00:00:02Z', 'ana', 1, 'method', 'trim', '', '', NULL, NULL, 'ended', 'shell');
PRAGMA user_version = 1;
)sql";

// path_ only names the store: no file exists there until a test opens a Store or Db on it.
class TrailTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "ddhost-trail-XXXXXX").string();
        // mkdtemp writes the folder's real name over the six X's, so it needs the string's own
        // buffer and tmpl holds the result afterwards. A fatal failure here keeps the test body
        // from running.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        path_ = (dir_ / "store.db").string();
    }
    // The stores are locals of the test bodies, so they are closed by the time the folder goes.
    void TearDown() override { fs::remove_all(dir_); }

    // Three writes to two devices.
    void Fill(Store& s) {
        // In a new store entries 1 and 3 belong to the first device and entry 2 alone to the
        // second. The tampering cases rely on this: changing device row 2 may break entry 2 only.
        // 0xA41C is 42012, the device the first-schema store already holds.
        for (std::uint32_t id : {0xA41Cu, 0xB000u, 0xA41Cu}) {
            AuditEntry e;
            e.device = {17, 78, id};
            e.action = "write";
            e.variable = "tag";
            e.oldValue = "\"FT-101\"";
            e.newValue = "\"FT-" + std::to_string(id) + "\"";
            e.command = 18;
            e.response = 0;
            e.outcome = "accepted";
            e.origin = "shell";
            s.Append(e);
        }
    }

    fs::path dir_;
    std::string path_;
};

// The chain's digests are fixed once written: these entries hashed to these digests when the first
// stores were made, and every store's trail verifies only while they still do.
TEST(StoreHelpers, EntryHashesStayTheDigestsStoresHold) {
    AuditEntry write;
    write.id = 1;
    write.at = "2026-01-31T12:00:00Z";
    write.user = "ana";
    write.device = {17, 78, 0xA41C};
    write.action = "write";
    write.variable = "tag";
    write.oldValue = "\"FT-101\"";
    write.newValue = "\"FT-777\"";
    write.command = 18;
    write.response = 0;
    write.outcome = "accepted";
    write.origin = "shell";
    // The separator and the escape inside texts, absent numbers, a settled entry, the simulated
    // device; past one block of the digest.
    AuditEntry settle;
    settle.id = 2;
    settle.at = "2026-01-31T12:00:01Z";
    // The literal is split because a hex escape takes every hex digit after it: unsplit, the final
    // b would become part of the escape.
    settle.user = "b\\o\x1f" "b";
    settle.device = {17, 78, 0xA41C, true};
    settle.action = "outcome";
    settle.variable = std::string(70, 'x');
    settle.settles = 1;
    settle.outcome = "written (confirmed by read-back)";
    // The first digest is fed into the second as its predecessor, so a change in how the first
    // entry hashes fails both checks.
    const std::string first = host::store::EntryHash("", write);
    EXPECT_EQ(first, "4e489f071fd9910146b8bd463af9b47be210b04850e5e309ac4bc5b2a5eae0a6");
    EXPECT_EQ(host::store::EntryHash(first, settle), "0bcd8cb5cfaba04fc22dbedc81566021f23d5896b42db00d26d4a374ec9d794d");
}

TEST(StoreHelpers, PrintableEscapesControlsAndKeepsText) {
    // The inputs are std::string because one holds a zero byte; its length of 5 counts that byte.
    // The bytes C2 9B are valid UTF-8 for a control character and come out as a code point, C2 B0
    // is a printable sign and stays, and a lone FF is no UTF-8 and comes out as a byte. The
    // backslash is doubled so that text which looks like an escape cannot be taken for one.
    const std::pair<std::string, std::string> cases[] = {
        {"FT-101", "FT-101"},
        {"a\nb\r\tc", "a\\nb\\r\\tc"},
        {"\x1b[8mhidden", "\\e[8mhidden"},
        {"back\\slash", "back\\\\slash"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"del\x7f", "del\\x7F"},
        {"\xc2\x9b" "31m", "\\u009B31m"},  // C1 CSI
        {"Gr\xc3\xbc\xc3\x9f" "e \xc2\xb0" "C", "Gr\xc3\xbc\xc3\x9f" "e \xc2\xb0" "C"},
        {"bad\xff", "bad\\xFF"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(host::store::Printable(in), out) << out;
}

// Each way of tampering found by Verify, and nothing found on an intact trail.
TEST_F(TrailTest, VerifyFindsEachKindOfTampering) {
    // The triggers guard only the audit table, so changes to it drop the matching trigger first,
    // while the device row can be changed directly; that it breaks entry 2 shows the digest covers
    // the device's numbers. Deleting entry 3 leaves no gap between the remaining ids, so the loss
    // must be noticed without a later entry. The last two cases leave every entry intact: a
    // trigger that is gone, or has the right name and a body that does nothing, is a fault by
    // itself.
    const std::pair<const char*, const char*> cases[] = {
        {"DROP TRIGGER audit_no_update; UPDATE audit SET new_value = '\"FT-999\"' WHERE id = 2;", "entry 2: changed"},
        {"DROP TRIGGER audit_no_delete; DELETE FROM audit WHERE id = 2;", "entries 2 to 2 are missing"},
        {"DROP TRIGGER audit_no_delete; DELETE FROM audit WHERE id = 3;", "entries 3 to 3 at the end are missing"},
        {"UPDATE device SET device_id = 4096 WHERE id = 2;", "entry 2: changed"},
        {"DROP TRIGGER audit_no_update; UPDATE audit SET at = '2020-01-01T00:00:00Z' WHERE id = 3;", "entry 3: dated 2020-01-01"},
        {"DROP TRIGGER audit_no_delete;", "audit_no_delete"},
        {"DROP TRIGGER audit_no_update; CREATE TRIGGER audit_no_update BEFORE UPDATE ON audit BEGIN SELECT 1; END;", "audit_no_update"},
    };
    for (const auto& [sql, fault] : cases) {
        // The store of the previous pass is closed at the end of its scope, so each case starts
        // from a new file. On the first pass there is nothing to remove, which is no error.
        fs::remove(path_);
        Store s(path_);
        Fill(s);
        // An intact trail must verify first, otherwise a fault found below might not come from the
        // SQL.
        ASSERT_TRUE(s.Verify().empty()) << Joined(s.Verify());
        s.db().Exec(sql);
        EXPECT_TRUE(Has(Joined(s.Verify()), fault)) << sql << "\n" << Joined(s.Verify());
    }
}

// A first-schema store with entries already in it: migrated in place, its entries chained as
// they are, and the next entry follows them.
TEST_F(TrailTest, AStoreOfTheFirstSchemaMigratesAndItsTrailIsChainedFromThen) {
    {
        // A plain Db writes the old tables as they stand, since opening a Store would migrate
        // them. The inner scope closes this connection before the Store opens the file.
        host::store::Db db(path_);
        db.Exec(kFirstSchema);
    }
    Store s(path_);
    EXPECT_EQ(s.SchemaVersion(), Store::kSchemaVersion);
    auto trail = s.Trail();
    ASSERT_EQ(trail.size(), 2u);
    EXPECT_EQ(trail[0].user, "ana");
    // The device id is shown as six hex digits, so the 42012 of the old row reads 00A41C, while 17
    // and 78 stay decimal.
    EXPECT_EQ(trail[0].device.Text(), "17-78-00A41C");
    EXPECT_EQ(trail[1].outcome, "ended");
    EXPECT_EQ(s.Load(1).Find("tag")->value, com::Variant::Str("FT-101"));
    EXPECT_FALSE(s.Load(1).partial) << "snapshots from before the mark are whole reads";
    EXPECT_FALSE(s.History().at(0).partial);
    // Three more entries after the two migrated ones make the last id 5, and Verify then has to
    // pass over old and new entries in one chain.
    Fill(s);
    EXPECT_EQ(s.Trail().back().id, 5);
    EXPECT_TRUE(s.Verify().empty()) << Joined(s.Verify());
    // The rebuilt tables keep the rules: append-only, and the simulated device apart.
    EXPECT_THROW(s.db().Exec("DELETE FROM audit"), StoreError);
    host::store::Snapshot sim;
    // The same three numbers as the real device; only the fourth member, the simulated mark,
    // differs. Each key must find its own single snapshot below, not both.
    sim.device = {17, 78, 0xA41C, true};
    sim.source = "main";
    sim.partial = true;
    s.Save(sim);
    EXPECT_TRUE(s.History().back().partial);
    EXPECT_EQ(s.History(host::store::DeviceKey{17, 78, 0xA41C}).size(), 1u);
    EXPECT_EQ(s.History(host::store::DeviceKey{17, 78, 0xA41C, true}).size(), 1u);
}

// A store of an older schema that this process may not write is read as it would be after its
// migration, and the file stays as it was.
TEST_F(TrailTest, AnOlderStoreThatCannotBeWrittenIsReadAsIfMigrated) {
    // The temporary Db is closed at the end of this statement, so the bytes taken next are those
    // of a finished file.
    host::store::Db(path_).Exec(kFirstSchema);
    const std::string before = Bytes(path_);
    // Reports by number instead of by test macros, because in the root case it runs in a child
    // process whose exit status is all the parent sees.
    auto read = [&] {
        Store s(path_, Store::Access::Read);
        if (s.SchemaVersion() != Store::kSchemaVersion || s.History().size() != 1u || s.Trail().size() != 2u) return 1;
        if (s.Load(1).Find("tag")->value != com::Variant::Str("FT-101") || !s.Verify().empty()) return 2;
        return 0;
    };
    if (geteuid() == 0) {
        // Root may write anything: the reading is done by a process of an ordinary user.
        fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                                  fs::perms::others_exec);
        // Ids given up cannot be taken back, so a child gives them up and the parent stays able to
        // clean up. The folder is now open to others for reading but not for writing, so the child
        // can create no file beside the store.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The order matters: groups go first and the user id last, because without root's
            // rights the process may no longer change its groups. Setting the real, effective and
            // saved ids together leaves no way back.
            if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(10);
            try {
                // _exit ends the child without running the fixture's TearDown, which would delete
                // the folder under the parent. The Store is already closed when read returns.
                _exit(read());
            } catch (...) {
                // An exception leaving this block would let the child carry on inside the test
                // framework as a second test run.
                _exit(11);
            }
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The exit status means something only after a normal exit; a child ended by a signal
        // fails here.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not migrated, 2: values or chain wrong, 10: no ordinary user, 11: refused";
    } else {
        // The folder loses its write permission too, since a database may want to create files
        // beside itself and not only change its own.
        fs::permissions(path_, fs::perms::owner_read);
        fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(read(), 0);
        // Deleting a file needs write permission on its folder, so TearDown depends on this line.
        fs::permissions(dir_, fs::perms::owner_all);
    }
    EXPECT_EQ(Bytes(path_), before) << "the file is left as it was";
    EXPECT_FALSE(fs::exists(path_ + "-wal"));
}

// Files that are not a store of this host are refused before a byte of them changes (no WAL
// switch, no tables); a path to read that holds nothing stays without a file.
TEST_F(TrailTest, ForeignAndFutureFilesAreRefusedUnchanged) {
    struct Case {
        const char* name;
        const char* sql;  // nullptr: a text file
        const char* why;
    };
    // Two of the files have a table named device, as a store does, so a familiar table name must
    // not be enough to be accepted.
    const Case cases[] = {
        {"other.db", "CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT);", "not a ddhost store"},
        {"app.db", "CREATE TABLE device (id INTEGER); PRAGMA application_id = 1234;", "another application"},
        {"future.db", "CREATE TABLE device (id INTEGER); PRAGMA user_version = 99;", "schema version 99"},
        {"notes.txt", nullptr, "not a ddhost store"},
    };
    for (const auto& c : cases) {
        const std::string path = (dir_ / c.name).string();
        if (c.sql) host::store::Db(path).Exec(c.sql);
        else std::ofstream(path) << "shopping list\n";
        const std::string before = Bytes(path);
        // Both ways of opening run against the same file, and the one comparison after the loop
        // covers them both.
        for (auto access : {Store::Access::Write, Store::Access::Read}) {
            try {
                Store s(path, access);
                // Reached only if the constructor did not throw. It records the failure and lets
                // the remaining cases run.
                ADD_FAILURE() << c.name << " opened";
            } catch (const StoreError& e) {
                EXPECT_TRUE(Has(e.what(), c.why)) << c.name << ": " << e.what();
            }
        }
        EXPECT_EQ(Bytes(path), before) << c.name << " changed";
        EXPECT_FALSE(fs::exists(path + "-wal")) << c.name;
    }
    const std::string missing = (dir_ / "typo.db").string();
    // Opening a database for writing normally creates a missing file, so a mistyped path would
    // leave an empty store behind; reading must not.
    EXPECT_THROW(Store(missing, Store::Access::Read), StoreError);
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_THROW(Store(""), StoreError);
}

TEST_F(TrailTest, FoldShowsAPendingWriteAsUnknownUntilSettled) {
    Store s(path_);
    AuditEntry intent;
    intent.device = {17, 78, 0xA41C};
    intent.action = "write";
    intent.variable = "tag";
    intent.outcome = host::store::kPending;
    // Two identical intents that differ only in id, so the settling entry can find its write by id
    // alone, not by device or variable.
    const std::int64_t a = s.Append(intent), b = s.Append(intent);
    AuditEntry settle;
    settle.device = intent.device;
    settle.action = "outcome";
    // Settles the later of the two. Matching the oldest open write instead would swap the two
    // outcomes expected below.
    settle.settles = b;
    settle.response = 0;
    settle.outcome = "accepted, read back";
    s.Append(settle);
    auto lines = host::store::Fold(s.Trail());
    // Three entries fold into two lines: a settling entry has no line of its own.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].entry.id, a);
    EXPECT_EQ(lines[0].outcome, "outcome unknown");
    EXPECT_EQ(lines[1].outcome, "accepted, read back");
    // The intent was stored without a response; the 0 comes from the entry that settled it.
    EXPECT_EQ(lines[1].entry.response, 0);
}

// Values that do not fit their declared type are refused naming the variable and the value, as
// are duplicate keys and what is not JSON (with the place of the fault).
TEST_F(TrailTest, SnapshotFileValuesMustFitTheirType) {
    // The argument is placed between the brackets of the values array, so an empty string gives a
    // complete snapshot without values.
    auto file = [](const std::string& values) {
        return R"({"format": "ddhost-snapshot", "version": 1, "device": {"manufacturer": 17, "device_type": 78, "device_id": "00A41C"},
                   "taken": "2026-01-01T00:00:00Z", "values": [)" + values + "]}";
    };
    // v is JSON text and not a value, so a string must bring its own quotes.
    auto value = [](const char* name, const char* type, const char* v) {
        return std::string(R"({"name": ")") + name + R"(", "type": ")" + type + R"(", "value": )" + v + "}";
    };
    const std::pair<std::string, const char*> refused[] = {
        {file(value("poll_addr", "uint8", "300")), "value poll_addr: 300 does not fit a uint8"},
        {file(value("n", "uint8", "-1")), "-1 does not fit a uint8"},
        {file(value("n", "int16", "70000")), "70000 does not fit an int16"},
        {file(value("n", "int32", "3000000000")), "3000000000 does not fit an int32"},
        {file(value("n", "int32", "18446744073709551615")), "does not fit an int32"},
        {file(value("n", "int16", "2.9")), "value n: 2.9 is not an integer"},
        {file(value("lrv", "float", "1e39")), "value lrv: 1e+39 is out of the range of a float"},
        {file(value("tag", "string", "\"A\"") + "," + value("tag", "string", "\"B\"")), "value tag: listed twice"},
        {R"({"format": "ddhost-snapshot", "format": "other"})", "the key \"format\" appears twice"},
        {R"({"format": "ddhost-snapshot", "version": 1, "device": {"manufacturer": 17, "device_type": 78, "device_id": "00A41C"},
             "taken": "2026-01-01T00:00:00Z", "partial": "yes", "values": []})",
         "'partial' has the wrong type"},
        {"{\n  \"format\": \"ddhost-snapshot\",\n  \"version\": 1,,\n}", "line 3, column 16: not JSON"},
    };
    const std::string path = (dir_ / "s.json").string();
    for (const auto& [text, why] : refused) {
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before it is read; trunc clears what the previous case left.
        std::ofstream(path, std::ios::trunc) << text;
        try {
            host::store::ReadSnapshotFile(path);
            ADD_FAILURE() << text;
        } catch (const StoreError& e) {
            EXPECT_TRUE(Has(e.what(), why)) << e.what();
            EXPECT_TRUE(Has(e.what(), path)) << e.what();
            // The message is the store's own and must not carry the JSON library's exception
            // prefix.
            EXPECT_FALSE(Has(e.what(), "json.exception")) << e.what();
        }
    }
    // The accepted side of the same limits: 255 is the largest uint8, -2.0 has a decimal point but
    // is whole, -1 counts as true, and 3.4e38 lies just under the largest float.
    std::ofstream(path, std::ios::trunc) << file(value("a", "uint8", "255") + "," + value("b", "int16", "-2.0") + "," + value("c", "bool", "-1") + "," +
                                                 value("d", "float", "3.4e38"));
    auto s = host::store::ReadSnapshotFile(path);
    ASSERT_EQ(s.values.size(), 4u);
    EXPECT_EQ(s.values[0].value, com::Variant::UI1(255));
    EXPECT_EQ(s.values[1].value, com::Variant::I2(-2));
    EXPECT_EQ(s.values[2].value, com::Variant::Bool(true));

    // Far larger than any snapshot: refused before it is parsed.
    {
        std::ofstream big(path, std::ios::trunc);
        big << file("");
        // Spaces after a JSON document are allowed, so the text stays valid and only its size can
        // be the reason to refuse it. The limit's worth of spaces plus the snapshot itself is just
        // over the limit.
        big << std::string(host::store::kSnapshotFileLimit, ' ');
    }
    try {
        host::store::ReadSnapshotFile(path);
        ADD_FAILURE() << "a huge file was read";
    } catch (const StoreError& e) {
        EXPECT_TRUE(Has(e.what(), "larger than 16 MiB")) << e.what();
    }
}

}  // namespace
