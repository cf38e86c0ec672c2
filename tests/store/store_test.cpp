// The device store end to end: ddhost processes against simulated devices served over HART-IP,
// each test with a database of its own. Two devices (A and B, different ids) serve most tests.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include <nlohmann/json.hpp>

#include "host/store/store.h"
#include "tests/e2e/process.h"

namespace {

namespace fs = std::filesystem;
using host::store::Store;

bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "ddhost-store-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        db_ = (dir_ / "store.db").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    // ddhost with this test's database.
    e2e::Outcome Ddhost(std::vector<std::string> args, const std::string& input = {}) {
        args.insert(args.begin(), {"--db", db_});
        return e2e::Ddhost(args, input);
    }
    // The main job against `sim`; the new snapshot's number.
    std::int64_t Take(const e2e::Sim& sim) {
        e2e::Outcome o = Ddhost({"--device", sim.Url()});
        EXPECT_EQ(o.status, 0) << o.err;
        return Store(db_).History().back().id;
    }
    // Edits in ddhost shell on `sim`: NAME and VALUE pairs.
    void Edit(const e2e::Sim& sim, const std::vector<std::pair<std::string, std::string>>& edits) {
        std::string input;
        for (const auto& [name, value] : edits) input += "edit " + name + "\n" + value + "\n";
        e2e::Outcome o = Ddhost({"--device", sim.Url(), "shell"}, input + "quit\n");
        ASSERT_EQ(o.status, 0) << o.err;
        for (const auto& [name, value] : edits) ASSERT_TRUE(Has(o.out, "Written with command")) << name << "\n" << o.out;
    }

    // The device `sim` now differs from snapshot `s` in its identity, not in what was edited.
    void ExpectConfigurationAgrees(std::int64_t s, const e2e::Sim& sim) {
        e2e::Outcome d = Ddhost({"diff", std::to_string(s), "--device", sim.Url(), "--json"});
        const nlohmann::json diff = nlohmann::json::parse(d.out);
        std::set<std::string> names;
        for (const auto& x : diff.at("differences")) names.insert(x.at("name").get<std::string>());
        EXPECT_TRUE(names.count("device_id")) << d.out;
        EXPECT_FALSE(names.count("tag")) << d.out;
        EXPECT_FALSE(names.count("units_massflow_local")) << d.out;
    }

    fs::path dir_;
    std::string db_;
};

TEST_F(StoreTest, UploadExportImportDiffRoundTrip) {
    e2e::Sim a;
    std::int64_t taken = Take(a);
    Store store(db_);
    auto s = store.Load(taken);
    EXPECT_GT(s.values.size(), 100u);
    ASSERT_NE(s.Find("tag"), nullptr);
    EXPECT_EQ(s.Find("tag")->value, com::Variant::Str("FT-101"));
    EXPECT_EQ(s.Find("tag")->command, "command 13");
    EXPECT_EQ(s.device.Text(), "17-78-00A41C");

    std::string file = (dir_ / "a.json").string();
    ASSERT_EQ(Ddhost({"export", std::to_string(taken), "-o", file}).status, 0);
    e2e::Outcome imp = Ddhost({"import", file});
    ASSERT_EQ(imp.status, 0) << imp.err;
    std::int64_t imported = store.History().back().id;
    EXPECT_NE(imported, taken);
    auto back = store.Load(imported);
    ASSERT_EQ(back.values.size(), s.values.size());
    for (std::size_t i = 0; i < s.values.size(); ++i) {
        EXPECT_EQ(back.values[i].name, s.values[i].name);
        EXPECT_EQ(back.values[i].value, s.values[i].value) << s.values[i].name << ": type and value survive the file";
    }
    e2e::Outcome d = Ddhost({"diff", std::to_string(taken), std::to_string(imported)});
    EXPECT_EQ(d.status, 0) << d.out;
    EXPECT_TRUE(Has(d.out, "No differences")) << d.out;
    // The device itself, still the same, agrees with the file.
    d = Ddhost({"diff", file, "--device", a.Url(), "--json"});
    EXPECT_EQ(nlohmann::json::parse(d.out).at("differences").size(), 0u) << d.out;
}

TEST_F(StoreTest, ImportRefusesWhatIsNoSnapshotOfAKnownVersion) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"format": "other"})", "not a ddhost snapshot"},
        {R"({"format": "ddhost-snapshot", "version": 2})", "version 2"},
        {R"({"format": "ddhost-snapshot", "version": 1, "device": {"manufacturer": 17, "device_type": 78, "device_id": "XYZ"}, "taken": "t", "values": []})",
         "device_id"},
        {R"({"format": "ddhost-snapshot", "version": 1, "device": {"manufacturer": 17, "device_type": 78, "device_id": "00A41C"}, "taken": "t",
             "values": [{"name": "tag", "type": "string", "value": 5}]})",
         "value tag"},
        {R"({"format": "ddhost-snapshot", "version": 1, "device": {"manufacturer": 17, "device_type": 78, "device_id": "00A41C"}, "taken": "t",
             "values": [{"name": "x", "type": "complex", "value": 5}]})",
         "unknown value type"},
        {"not json", "not JSON"},
    };
    for (const auto& [text, why] : cases) {
        std::string file = (dir_ / "bad.json").string();
        std::ofstream(file) << text;
        e2e::Outcome o = Ddhost({"import", file});
        EXPECT_EQ(o.status, 2) << text;
        EXPECT_TRUE(Has(o.err, why)) << text << "\n" << o.err;
    }
    EXPECT_TRUE(Store(db_).History().empty());
}

TEST_F(StoreTest, RestorePutsOneDeviceIntoAnotherAndTheAuditTrailShowsIt) {
    e2e::Sim a, b({"--device-id", "45056"});
    Edit(a, {{"tag", "FT-777"}, {"units_massflow_local", "t/h"}});
    std::int64_t s = Take(a);

    const std::size_t trail = Store(db_).Trail().size();
    e2e::Outcome plan = Ddhost({"--device", b.Url(), "restore", std::to_string(s), "--dry-run"});
    ASSERT_EQ(plan.status, 0) << plan.err;
    // The unit goes before the values.
    auto unit = plan.out.find("Mass flow unit [units_massflow_local]: "), tag = plan.out.find("Tag [tag]: \"FT-101\" -> \"FT-777\"");
    ASSERT_NE(unit, std::string::npos) << plan.out;
    ASSERT_NE(tag, std::string::npos) << plan.out;
    EXPECT_LT(unit, tag) << plan.out;
    std::string unitLine = plan.out.substr(unit, plan.out.find('\n', unit) - unit);
    EXPECT_TRUE(unitLine.ends_with("-> 7 (t/h)")) << unitLine;
    EXPECT_EQ(Store(db_).Trail().size(), trail) << "a dry run writes nothing";

    e2e::Outcome r = Ddhost({"--device", b.Url(), "restore", std::to_string(s)});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "written: Tag [tag] = \"FT-777\"")) << r.out;
    EXPECT_TRUE(Has(r.out, "No differences between snapshot " + std::to_string(s) + " and the device.")) << r.out;
    // B now holds A's configuration; the identity still differs.
    ExpectConfigurationAgrees(s, b);
    // A second run finds nothing left to do.
    r = Ddhost({"--device", b.Url(), "restore", std::to_string(s)});
    EXPECT_TRUE(Has(r.out, "0 variables to write")) << r.out;

    e2e::Outcome audit = Ddhost({"audit"});
    for (const char* line : {"17-78-00A41C  write  tag: \"FT-101\" -> \"FT-777\"  command 18 response 0  accepted  (shell)",
                             "17-78-00B000  restore-start", "17-78-00B000  write  tag: \"FT-101\" -> \"FT-777\"  command 18 response 0  accepted, read back",
                             "17-78-00B000  restore-end", "17-78-00A41C  method  header_status_update  ended  (main, post-read action)"})
        EXPECT_TRUE(Has(audit.out, line)) << line << "\n" << audit.out;
    EXPECT_FALSE(Has(audit.out, "INTERRUPTED")) << audit.out;
    EXPECT_FALSE(Has(Ddhost({"audit", "00B000", "--since", "2999-01-01"}).out, "write")) << "--since leaves older entries out";
    EXPECT_FALSE(Has(Ddhost({"audit", "00B000"}).out, "00A41C")) << "a device's own entries only";

    // A method run against the device is in its trail too, with the write it sent.
    e2e::Outcome run = Ddhost({"--device", b.Url(), "run", "send_tag_to_device"}, "\n\n\n\n");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    audit = Ddhost({"audit", "00B000"});
    for (const char* line : {"write  tag, descriptor, date: ? -> \"FT-777\"", "command 18 response 0", "(method send_tag_to_device)",
                             "method  send_tag_to_device"})
        EXPECT_TRUE(Has(audit.out, line)) << line << "\n" << audit.out;
}

TEST_F(StoreTest, RestoreReportsWriteProtectionPerVariableAndRefusesAForeignDevice) {
    e2e::Sim a, locked({"--device-id", "12", "--write-protect"});
    Edit(a, {{"tag", "FT-777"}});
    std::int64_t s = Take(a);
    e2e::Outcome r = Ddhost({"--device", locked.Url(), "restore", std::to_string(s)});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.out, "NOT written: Tag [tag]: command 18 answered with response code 7")) << r.out;
    EXPECT_TRUE(Has(r.out, "Tag [tag]: \"FT-777\" -> \"FT-101\"")) << "the final comparison shows what still differs\n" << r.out;
    EXPECT_TRUE(Has(Ddhost({"audit", "00000C"}).out, "command 18 response 7  refused")) << "refusals are audited too";

    // The same configuration claimed for another device type.
    std::string file = (dir_ / "foreign.json").string();
    ASSERT_EQ(Ddhost({"export", std::to_string(s), "-o", file}).status, 0);
    nlohmann::json j = nlohmann::json::parse(std::ifstream(file));
    j["device"]["device_type"] = 99;
    std::ofstream(file) << j.dump();
    std::size_t before = Store(db_).Trail().size();
    r = Ddhost({"--device", a.Url(), "restore", file});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.err, "not restored: the snapshot is of a device of manufacturer 17, device type 99")) << r.err;
    EXPECT_EQ(Store(db_).Trail().size(), before) << "nothing was written";
}

TEST_F(StoreTest, OfflineEditsAreCheckedAsOnlineAndSavedAsANewSnapshot) {
    e2e::Sim a;
    std::int64_t s = Take(a);
    // A choice that is none, a tag too long, a method without a device; then accepted values.
    e2e::Outcome o = Ddhost({"shell", "--offline", std::to_string(s)},
                            "edit units_massflow_local\nnonsense\nkg/s\nedit tag\nABCDEFGHIJ\nOK-1\nrun loop_test\nquit\n");
    ASSERT_EQ(o.status, 0) << o.err;
    for (const char* line : {"Offline [offline_root_menu]", "Not accepted: 'nonsense' is none of the choices offered",
                             "Mass flow unit = 3 (kg/s)", "Not accepted: at most 8 characters", "Methods need a device",
                             "(2 changed)"})
        EXPECT_TRUE(Has(o.out, line)) << line << "\n" << o.out;
    Store store(db_);
    std::int64_t edited = store.History().back().id;
    EXPECT_NE(edited, s);
    EXPECT_EQ(store.Load(edited).Find("tag")->value, com::Variant::Str("OK-1"));
    EXPECT_EQ(store.Load(edited).Find("tag")->command, "edited offline");
    e2e::Outcome d = Ddhost({"diff", std::to_string(s), std::to_string(edited), "--json"});
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(nlohmann::json::parse(d.out).at("differences").size(), 2u) << d.out;
    // Nothing edited: nothing saved.
    ASSERT_EQ(Ddhost({"shell", "--offline", std::to_string(s)}, "quit\n").status, 0);
    EXPECT_EQ(Store(db_).History().back().id, edited);
}

TEST_F(StoreTest, WithRefreshOnConnectOffTheLastDataReadIsShownMarkedStored) {
    e2e::Sim a;
    Edit(a, {{"tag", "FT-777"}});
    std::int64_t s = Take(a);
    // A later offline edit is no data read from the device.
    ASSERT_EQ(Ddhost({"shell", "--offline", std::to_string(s)}, "edit tag\nOFF-1\nquit\n").status, 0);
    e2e::Sim other;  // the same identity, but the tag FT-101: the values shown do not come from it
    e2e::Outcome o = Ddhost({"--device", other.Url(), "main", "--set", "__DDC__RefreshOnConnect=0"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(Has(o.out, "Stored data (not read from the device: refresh on connect is off): snapshot " + std::to_string(s))) << o.out;
    EXPECT_TRUE(Has(o.out, "  Tag [tag] = \"FT-777\"\n")) << o.out;
    EXPECT_FALSE(Has(o.out, "Uploaded")) << o.out;
    // The shell starts from them too and reads nothing until asked; a read brings the device's own.
    o = Ddhost({"--device", other.Url(), "shell", "--set", "__DDC__RefreshOnConnect=0"}, "show tag\nupload\nshow tag\nquit\n");
    ASSERT_EQ(o.status, 0) << o.err;
    const auto stored = o.out.find("FT-777"), read = o.out.find("FT-101"), upload = o.out.find("Uploaded");
    EXPECT_TRUE(stored != std::string::npos && upload != std::string::npos && stored < upload && read > upload) << o.out;
    // Refresh on: read again.
    o = Ddhost({"--device", other.Url(), "main", "--set", "__DDC__RefreshOnConnect=1"});
    EXPECT_TRUE(Has(o.out, "  Tag [tag] = \"FT-101\"\n")) << o.out;
}

TEST_F(StoreTest, ProcessesWritingAtOnceAllGetTheirSnapshots) {
    // The embedded device: each process has its own, and all share the database.
    constexpr int kProcesses = 4;
    std::vector<std::thread> runs;
    std::vector<int> status(kProcesses, -1);
    for (int i = 0; i < kProcesses; ++i) runs.emplace_back([&, i] { status[i] = Ddhost({}).status; });
    for (auto& t : runs) t.join();
    for (int s : status) EXPECT_EQ(s, 0);
    auto all = Store(db_).History();
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kProcesses));
    for (const auto& s : all) EXPECT_EQ(s.values, all.front().values);
}

// Kills ddhost at random points of an upload and of a restore: every snapshot in the database is
// whole, the database is sound, and a restore cut short shows in the audit trail and completes
// when run again.
TEST_F(StoreTest, AKilledProcessLeavesTheDatabaseAsBeforeOrComplete) {
    e2e::Sim a, b({"--device-id", "45056"});
    Edit(a, {{"tag", "FT-777"}, {"units_massflow_local", "t/h"}});
    std::int64_t s = Take(a);
    const std::int64_t whole = Store(db_).History().back().values;
    std::mt19937 random(18);
    auto killAfter = [&](std::vector<std::string> args, int micros) {
        args.insert(args.begin(), {DDHOST_PATH, "--component", COMPONENT_PATH, "--db", db_});
        std::vector<char*> argv;
        for (auto& x : args) argv.push_back(x.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        std::this_thread::sleep_for(std::chrono::microseconds(micros));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    };
    for (int i = 0; i < 12; ++i) killAfter({"--device", a.Url()}, std::uniform_int_distribution<int>(0, 400000)(random));
    for (int i = 0; i < 12; ++i) killAfter({"--device", b.Url(), "restore", std::to_string(s)}, std::uniform_int_distribution<int>(0, 400000)(random));

    Store store(db_);
    {
        host::store::Stmt check(store.db(), "PRAGMA integrity_check");
        ASSERT_TRUE(check.Step());
        EXPECT_EQ(check.Text(0), "ok");
    }
    for (const auto& h : store.History()) EXPECT_EQ(h.values, whole) << "snapshot " << h.id << " is partial";
    // Whatever the kills left, one more restore completes the device.
    e2e::Outcome r = Ddhost({"--device", b.Url(), "restore", std::to_string(s)});
    EXPECT_EQ(r.status, 0) << r.out;
    ExpectConfigurationAgrees(s, b);
}

TEST(StoreSchema, AuditTrailIsAppendOnlyAndANewerSchemaIsRefused) {
    std::string tmpl = (fs::temp_directory_path() / "ddhost-schema-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    std::string path = tmpl + "/sub/dir/s.db";  // the folders are made
    {
        Store store(path);
        EXPECT_EQ(store.SchemaVersion(), Store::kSchemaVersion);
        host::store::AuditEntry e;
        e.action = "write";
        e.variable = "tag";
        store.Append(e);
        EXPECT_THROW(store.db().Exec("DELETE FROM audit"), host::store::StoreError);
        EXPECT_THROW(store.db().Exec("UPDATE audit SET variable = 'x'"), host::store::StoreError);
        ASSERT_EQ(store.Trail().size(), 1u);
        EXPECT_EQ(store.Trail()[0].variable, "tag");
        EXPECT_FALSE(store.Trail()[0].user.empty());
        store.db().Exec("PRAGMA user_version=" + std::to_string(Store::kSchemaVersion + 1));
    }
    EXPECT_THROW(Store{path}, host::store::StoreError);
    fs::remove_all(tmpl);
}

}  // namespace
