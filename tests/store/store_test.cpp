// The device store end to end: ddhost processes against simulated devices served over HART-IP,
// each test with a database of its own. Two devices (A and B, different ids) serve most tests.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "host/store/store.h"
#include "tests/e2e/process.h"
#include "tests/hart/ip_device.h"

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

    // The device `sim` now differs from snapshot `s` in its identity, not in what was edited: its
    // configuration compares equal, and only --all shows the identity.
    void ExpectConfigurationAgrees(std::int64_t s, const std::string& url) {
        e2e::Outcome c = Ddhost({"diff", std::to_string(s), "--device", url});
        EXPECT_EQ(c.status, 0) << c.out;
        EXPECT_TRUE(Has(c.out, "No differences")) << c.out;
        e2e::Outcome d = Ddhost({"diff", std::to_string(s), "--device", url, "--json", "--all"});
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
        // A lower-case tag the device's packed text cannot carry, and a value out of its type.
        {R"({"format": "ddhost-snapshot", "version": 1, "device": {"manufacturer": 17, "device_type": 78, "device_id": "00A41C"}, "taken": "t",
             "values": [{"name": "tag", "type": "string", "value": "ft-101"}]})",
         "value tag: \"ft-101\" holds 'f', which packed text cannot carry"},
        {R"({"format": "ddhost-snapshot", "version": 1, "device": {"manufacturer": 17, "device_type": 78, "device_id": "00A41C"}, "taken": "t",
             "values": [{"name": "polling_address", "type": "uint8", "value": 300}]})",
         "bad.json: value polling_address: 300 does not fit a uint8 (0 to 255)"},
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
    ExpectConfigurationAgrees(s, b.Url());
    // A second run finds nothing left to do.
    r = Ddhost({"--device", b.Url(), "restore", std::to_string(s)});
    EXPECT_TRUE(Has(r.out, "0 variables to write")) << r.out;

    // The trail names the snapshots of each restore: the one restored, B as found, B after.
    std::vector<std::int64_t> ofB;  // the dry run's, then each run's
    for (const auto& h : Store(db_).History(host::store::DeviceKey{17, 78, 0xB000}))
        if (h.source == "restore") ofB.push_back(h.id);
    ASSERT_EQ(ofB.size(), 4u);
    const std::string restored = "  snapshot " + std::to_string(s) + "  ";
    e2e::Outcome audit = Ddhost({"audit"});
    for (const std::string& line : {std::string("17-78-00A41C  write  tag: \"FT-101\" -> \"FT-777\"  command 18 response 0  accepted  (shell)"),
                                   "17-78-00B000  restore-start" + restored + "2 variables planned; snapshot " + std::to_string(ofB[1]) + " as found",
                                   std::string("17-78-00B000  write  tag: \"FT-101\" -> \"FT-777\"  command 18 response 0  accepted, read back"),
                                   "17-78-00B000  restore-end" + restored + "2 written, 0 not; the device agrees; snapshot " + std::to_string(ofB[2]) + " after",
                                   "17-78-00B000  restore" + restored + "nothing to write: the device agrees; snapshot " + std::to_string(ofB[3]) + " as found"})
        EXPECT_TRUE(Has(audit.out, line)) << line << "\n" << audit.out;
    // The host's routine method runs after each read only on request.
    const char* postRead = "17-78-00A41C  method  header_status_update  ended  (main, post-read action)";
    EXPECT_FALSE(Has(audit.out, postRead)) << audit.out;
    EXPECT_TRUE(Has(audit.out, "entries of method runs after reads not shown")) << audit.out;
    EXPECT_TRUE(Has(Ddhost({"audit", "--all"}).out, postRead));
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

// A restore reads only what its plan needs; its snapshots say so, and what they did not read is no
// difference from a whole snapshot: diff, report and history, and through a file and back.
TEST_F(StoreTest, ARestoresSnapshotsArePartialAndWhatTheyDidNotReadIsNoDifference) {
    e2e::Sim a, b({"--device-id", "45056"});
    Edit(a, {{"tag", "FT-777"}});
    const std::int64_t s = Take(a), whole = Take(b);
    // A configuration of the tag alone: the restore reads little of the device.
    const std::string only = (dir_ / "tag.json").string();
    ASSERT_EQ(Ddhost({"export", std::to_string(s), "-o", only}).status, 0);
    nlohmann::json j = nlohmann::json::parse(std::ifstream(only));
    nlohmann::json tag = nlohmann::json::array();
    for (const auto& v : j["values"])
        if (v["name"] == "tag") tag.push_back(v);
    j["values"] = tag;
    std::ofstream(only, std::ios::trunc) << j.dump();
    e2e::Outcome r = Ddhost({"--device", b.Url(), "restore", only});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    Store store(db_);
    const auto all = store.History(host::store::DeviceKey{17, 78, 0xB000});
    ASSERT_EQ(all.size(), 3u);  // whole, as found, after
    EXPECT_FALSE(all[0].partial);
    EXPECT_TRUE(all[1].partial && all[2].partial);
    const std::int64_t after = all[2].id;
    ASSERT_LT(all[2].values * 4, all[0].values) << "a restore reads what its plan needs, not the whole device";

    std::string file = (dir_ / "after.json").string();
    ASSERT_EQ(Ddhost({"export", std::to_string(after), "-o", file}).status, 0);
    EXPECT_EQ(nlohmann::json::parse(std::ifstream(file)).at("partial"), true);
    e2e::Outcome imp = Ddhost({"import", file});
    ASSERT_EQ(imp.status, 0) << imp.err;
    const std::int64_t imported = store.History().back().id;
    EXPECT_TRUE(store.Load(imported).partial);

    // Whichever side the partial snapshot is on, by number or as a file: the tag, and only that.
    for (const auto& [x, y] : std::vector<std::pair<std::string, std::string>>{
             {std::to_string(whole), std::to_string(after)}, {std::to_string(after), std::to_string(whole)},
             {std::to_string(whole), std::to_string(imported)}, {std::to_string(whole), file}}) {
        e2e::Outcome d = Ddhost({"diff", x, y});
        EXPECT_EQ(d.status, 1) << x << " " << y << "\n" << d.out << d.err;
        EXPECT_TRUE(Has(d.out, "1 difference between")) << d.out;
        EXPECT_TRUE(Has(d.out, "Tag [tag]: ")) << d.out;
        EXPECT_FALSE(Has(d.out, "(not")) << d.out;
        // --all adds what the restore read besides the configuration, never what it did not read.
        d = Ddhost({"diff", x, y, "--all"});
        EXPECT_FALSE(Has(d.out, "(not")) << d.out;
    }
    // The restore's two and the import of one are marked, and only they.
    e2e::Outcome h = Ddhost({"history", "00B000"});
    std::istringstream lines(h.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("  17-78-00B000  ") == std::string::npos) continue;
        EXPECT_EQ(Has(line, "  partial"), Has(line, "  restore  ") || Has(line, "  import  ")) << line;
    }
    // The report shows a variable the partial side did not read, unchanged.
    const std::string html = (dir_ / "report.html").string();
    ASSERT_EQ(Ddhost({"report", std::to_string(whole), std::to_string(after), "--html", html}).status, 0);
    std::stringstream text;
    text << std::ifstream(html).rdbuf();
    const std::string page = text.str();
    EXPECT_TRUE(Has(page, "<td>(not read)</td>")) << page;
    EXPECT_FALSE(Has(page, "(not stored)")) << page;
    EXPECT_TRUE(Has(page, "1 change of the configuration")) << page;

    // Stored data stands in for a read: the last whole one, with the restore's newer values over it.
    e2e::Outcome o = Ddhost({"--device", b.Url(), "main", "--set", "__DDC__RefreshOnConnect=0"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(Has(o.out, "snapshot " + std::to_string(whole) + ", taken ")) << o.out;
    EXPECT_TRUE(Has(o.out, "newer values from the partial snapshots " + std::to_string(all[1].id) + ", " + std::to_string(after))) << o.out;
    EXPECT_TRUE(Has(o.out, "  Tag [tag] = \"FT-777\"\n")) << o.out;
    EXPECT_TRUE(Has(o.out, "  Relay 1 function [assign_relay_1] = 0 (Failure)\n")) << o.out;  // not read by the restore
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
    // The tag typed in lower case is kept as the device would keep it.
    e2e::Outcome o = Ddhost({"shell", "--offline", std::to_string(s)},
                            "edit units_massflow_local\nnonsense\nkg/s\nedit tag\nABCDEFGHIJ\nok-1\nrun loop_test\nquit\n");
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
    // The two edits; what the unit edit re-expressed is the same quantity in another unit.
    std::set<std::string> names;
    const nlohmann::json diff = nlohmann::json::parse(d.out);
    for (const auto& x : diff.at("differences")) names.insert(x.at("name").get<std::string>());
    EXPECT_EQ(names, (std::set<std::string>{"tag", "units_massflow_local"})) << d.out;
    EXPECT_EQ(store.Load(edited).Find("units_massflow")->value, com::Variant::I4(18688)) << "kg/s";
    // Each edit is in the trail with both snapshots.
    e2e::Outcome audit = Ddhost({"audit"});
    const std::string saved = "saved as snapshot " + std::to_string(edited) + ", from snapshot " + std::to_string(s) + "  (shell, offline)";
    for (const std::string& line : {"17-78-00A41C  offline-edit  tag: \"FT-101\" -> \"OK-1\"  " + saved,
                                   "17-78-00A41C  offline-edit  units_massflow_local: 5 -> 3  " + saved})
        EXPECT_TRUE(Has(audit.out, line)) << line << "\n" << audit.out;
    // The tag edited offline goes into a device and reads back as it was stored.
    e2e::Outcome r = Ddhost({"--device", a.Url(), "restore", std::to_string(edited)});
    EXPECT_TRUE(Has(r.out, "written: Tag [tag] = \"OK-1\"")) << r.out;
    // Nothing edited: nothing saved.
    const std::int64_t last = Store(db_).History().back().id;
    ASSERT_EQ(Ddhost({"shell", "--offline", std::to_string(s)}, "quit\n").status, 0);
    EXPECT_EQ(Store(db_).History().back().id, last);
}

// Leaving the offline shell with edits not saved asks, Ctrl-C at a prompt included; going back
// keeps the edits, and n throws them all away.
TEST_F(StoreTest, LeavingTheOfflineShellWithEditsAsks) {
    e2e::Sim a;
    std::int64_t s = Take(a);
    e2e::Interactive shell({DDHOST_PATH, "--component", COMPONENT_PATH, "--db", db_, "shell", "--offline", std::to_string(s)});
    shell.Send("edit tag\nCTRL-C\n");
    ASSERT_TRUE(shell.WaitFor("Set in the offline configuration.")) << shell.Said();
    ASSERT_TRUE(shell.WaitFor("offline_root_menu> ")) << shell.Said();
    shell.Signal(SIGINT);
    ASSERT_TRUE(shell.WaitFor("Save the 1 change as a new snapshot?")) << shell.Said();
    shell.Send("e\nedit descriptor\nsecond\nquit\n");
    ASSERT_TRUE(shell.WaitFor("Save the 2 changes as a new snapshot?")) << shell.Said();
    shell.Send("n\n");
    e2e::Outcome o = shell.Finish();
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(Has(o.out, "Thrown away: nothing saved.")) << o.out;
    EXPECT_EQ(Store(db_).History().back().id, s);
}

// A session that wrote to the device ends with the device read again and kept as left; one that
// only looked does not. --note goes with every snapshot of the session.
TEST_F(StoreTest, AShellSessionThatWroteEndsWithTheDeviceAsLeft) {
    e2e::Sim a;
    e2e::Outcome o = Ddhost({"--device", a.Url(), "shell", "--note", "job 7"}, "show tag\nquit\n");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_FALSE(Has(o.out, "as left")) << o.out;
    o = Ddhost({"--device", a.Url(), "shell", "--note", "job 7"}, "edit tag\nleft-1\nquit\n");
    ASSERT_EQ(o.status, 0) << o.err;
    Store store(db_);
    auto h = store.History();
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[0].note, "job 7");
    EXPECT_EQ(h[1].note, "job 7");
    EXPECT_EQ(h[2].note, "as left: job 7");
    EXPECT_TRUE(Has(o.out, "The device as left: snapshot " + std::to_string(h[2].id) + ".")) << o.out;
    EXPECT_EQ(store.Load(h[1].id).Find("tag")->value, com::Variant::Str("FT-101"));
    EXPECT_EQ(store.Load(h[2].id).Find("tag")->value, com::Variant::Str("LEFT-1"));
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
        const pid_t pid = e2e::SpawnQuiet(args);
        ASSERT_GT(pid, 0);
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
    // A restore keeps what it read, which is less than the whole device: each of its snapshots holds
    // the same, or it is partial.
    std::map<std::string, std::int64_t> sizes;
    for (const auto& h : store.History()) {
        if (h.source != "restore") EXPECT_EQ(h.values, whole) << "snapshot " << h.id << " is partial";
        else EXPECT_EQ(h.values, sizes.emplace(h.source, h.values).first->second) << "snapshot " << h.id << " is partial";
    }
    // Whatever the kills left, one more restore completes the device.
    e2e::Outcome r = Ddhost({"--device", b.Url(), "restore", std::to_string(s)});
    EXPECT_EQ(r.status, 0) << r.out;
    ExpectConfigurationAgrees(s, b.Url());
}

// Writing to a device, or comparing with one, needs --device: the simulated default must not pass
// for a meter. What the simulated device holds is kept apart from a real device of its identity.
TEST_F(StoreTest, CommandsOnADeviceNameItAndTheSimulatedDeviceIsKeptApart) {
    e2e::Sim real;  // the identity the simulated device answers with too
    std::int64_t s = Take(real);
    for (std::vector<std::string> args : {std::vector<std::string>{"restore", std::to_string(s)}, {"restore", std::to_string(s), "--dry-run"},
                                          {"diff", std::to_string(s)}}) {
        e2e::Outcome o = Ddhost(args);
        EXPECT_EQ(o.status, 2) << args[0] << "\n" << o.out;
        EXPECT_TRUE(Has(o.err, "needs --device")) << o.err;
        EXPECT_FALSE(Has(o.out, "No differences")) << o.out;
    }
    ASSERT_EQ(Ddhost({}).status, 0);  // the main job keeps its default
    Store store(db_);
    auto all = store.History();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].device.Text(), "17-78-00A41C");
    EXPECT_EQ(all[1].device.Text(), "sim:17-78-00A41C");
    EXPECT_EQ(store.LatestRead(host::store::DeviceKey{17, 78, 0xA41C}), s) << "the real meter's stored data stays its own";
    e2e::Outcome h = Ddhost({"history", "17-78-00A41C"});
    EXPECT_TRUE(Has(h.out, "17-78-00A41C")) << h.out;
    EXPECT_FALSE(Has(h.out, "sim:")) << h.out;
    EXPECT_TRUE(Has(Ddhost({"history", "sim:17-78-00A41C"}).out, "sim:17-78-00A41C"));
    // Named explicitly, the simulated device is a device like any other.
    e2e::Outcome d = Ddhost({"--device", "embedded", "diff", std::to_string(s), "--json"});
    EXPECT_NE(d.status, 2) << d.err;
    EXPECT_EQ(Store(db_).History().back().device.Text(), "sim:17-78-00A41C");
    // Through a file and back, the simulated device's data stays marked.
    std::string file = (dir_ / "sim.json").string();
    ASSERT_EQ(Ddhost({"export", std::to_string(all[1].id), "-o", file}).status, 0);
    ASSERT_EQ(Ddhost({"import", file}).status, 0);
    EXPECT_EQ(Store(db_).History().back().device.Text(), "sim:17-78-00A41C");
}

// Text from a file cannot forge a line of the trail or hide what follows: every printer shows
// control characters escaped. A device is found by its tag.
TEST_F(StoreTest, ImportedTextIsShownEscapedAndADeviceIsFoundByItsTag) {
    e2e::Sim a;
    std::int64_t s = Take(a);
    const std::string forged = "FT-1\n2026-01-01T00:00:00Z  root  17-78-00A41C  write  tag: \"A\" -> \"B\"  accepted";
    std::string file = (dir_ / "evil\nname.json").string();
    ASSERT_EQ(Ddhost({"export", std::to_string(s), "-o", file}).status, 0);
    nlohmann::json j = nlohmann::json::parse(std::ifstream(file));
    for (auto& v : j["values"])
        if (v["name"] == "tag") v["value"] = forged;
    std::ofstream(file, std::ios::trunc) << j.dump();
    // The tag is packed text on the wire: a newline is refused, and the refusal shows it escaped.
    e2e::Outcome imp = Ddhost({"import", file});
    EXPECT_EQ(imp.status, 2);
    EXPECT_TRUE(Has(imp.err, "FT-1\\n2026-01-01T00:00:00Z")) << imp.err;
    EXPECT_FALSE(Has(imp.err, "\n2026")) << imp.err;

    for (auto& v : j["values"])
        if (v["name"] == "tag") v["value"] = "FT-1";
    j["note"] = "ok\x1b[8m hidden\n2026-01-01T00:00:00Z  forged";
    std::ofstream(file, std::ios::trunc) << j.dump();
    imp = Ddhost({"import", file});
    ASSERT_EQ(imp.status, 0) << imp.err;
    const std::int64_t imported = Store(db_).History().back().id;
    for (std::vector<std::string> args : {std::vector<std::string>{"history"}, {"audit"}}) {
        e2e::Outcome o = Ddhost(args);
        EXPECT_FALSE(Has(o.out, "\x1b")) << args[0];
        EXPECT_FALSE(Has(o.out, "\n2026-01-01T00:00:00Z")) << args[0] << "\n" << o.out;
    }
    EXPECT_TRUE(Has(Ddhost({"history"}).out, "ok\\e[8m hidden\\n2026-01-01T00:00:00Z  forged"));
    e2e::Outcome audit = Ddhost({"audit"});
    EXPECT_TRUE(Has(audit.out, "import  snapshot " + std::to_string(imported) + "  from ")) << "imports are in the trail\n" << audit.out;
    EXPECT_TRUE(Has(audit.out, "evil\\nname.json")) << audit.out;

    // The technician's name for the meter: its tag. Two devices that had it: both are named.
    e2e::Outcome h = Ddhost({"history", "FT-101"});
    EXPECT_EQ(h.status, 0) << h.err;
    EXPECT_TRUE(Has(h.out, "17-78-00A41C")) << h.out;
    EXPECT_EQ(Ddhost({"history", "NO-SUCH"}).status, 2);
    e2e::Sim b({"--device-id", "45056"});
    Take(b);
    h = Ddhost({"history", "FT-101"});
    EXPECT_EQ(h.status, 2);
    EXPECT_TRUE(Has(h.err, "several devices have tag FT-101 (17-78-00A41C, 17-78-00B000)")) << h.err;
}

// A store path that is wrong is an error for a command that only reads, not a new empty store;
// an empty --db is refused; a foreign database stays as it was.
TEST_F(StoreTest, ReadCommandsNeedAStoreAndForeignFilesAreLeftAlone) {
    const std::string typo = (dir_ / "sotre.db").string();
    for (std::vector<std::string> args : {std::vector<std::string>{"history"}, {"audit"}, {"audit", "--verify"}, {"export", "1"}}) {
        args.insert(args.begin(), {"--db", typo});
        e2e::Outcome o = e2e::Ddhost(args);
        EXPECT_EQ(o.status, 1) << args[2];
        EXPECT_TRUE(Has(o.err, "no store at " + typo)) << o.err;
    }
    EXPECT_FALSE(fs::exists(typo));
    e2e::Outcome o = e2e::Ddhost({"--db", "", "history"});
    EXPECT_EQ(o.status, 2);
    EXPECT_TRUE(Has(o.err, "--db")) << o.err;

    const std::string foreign = (dir_ / "accounts.db").string();
    host::store::Db(foreign).Exec("CREATE TABLE account (id INTEGER PRIMARY KEY)");
    const auto size = fs::file_size(foreign);
    for (std::vector<std::string> args : {std::vector<std::string>{"history"}, {}}) {
        args.insert(args.begin(), {"--db", foreign});
        o = e2e::Ddhost(args);
        EXPECT_TRUE(Has(o.err, "is not a ddhost store")) << o.err;
    }
    EXPECT_EQ(fs::file_size(foreign), size);
    EXPECT_FALSE(fs::exists(foreign + "-wal"));
    host::store::Db check(foreign);
    host::store::Stmt tables(check, "SELECT count(*) FROM sqlite_master");
    tables.Step();
    EXPECT_EQ(tables.Int(0), 1);

    // The trail as the device store keeps it checks out.
    e2e::Sim a;
    Take(a);
    o = Ddhost({"audit", "--verify"});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_TRUE(Has(o.out, "The audit trail is intact")) << o.out;
    Store(db_).db().Exec("DROP TRIGGER audit_no_update; UPDATE audit SET os_user = 'someone else' WHERE id = 1;");
    o = Ddhost({"audit", "--verify"});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(Has(o.out, "TAMPERED: entry 1: changed")) << o.out;
}

// The number of replies a restore of `s` into a device like `sim` gets before its first write:
// the identification and the reads a dry run makes too.
int RepliesBeforeFirstWrite(const e2e::Outcome& dryRun) {
    auto at = dryRun.err.rfind("read: ");
    EXPECT_NE(at, std::string::npos) << dryRun.err;
    return 1 + std::atoi(dryRun.err.c_str() + at + 6);
}

// A write whose reply is lost is settled by reading it back, not reported as failed.
TEST_F(StoreTest, ALostReplyIsSettledByReadBack) {
    e2e::Sim a;
    Edit(a, {{"tag", "FT-777"}});
    std::int64_t s = Take(a);
    e2e::Sim probe({"--device-id", "45056"});
    const int before = RepliesBeforeFirstWrite(Ddhost({"--device", probe.Url(), "restore", std::to_string(s), "--dry-run"}));
    const std::vector<std::string> silentWrite = {"--device-id", "45056", "--fault-after", std::to_string(before), "--fault", "silent"};

    e2e::Sim lost(silentWrite);
    e2e::Outcome r = Ddhost({"--retries", "0", "--device", lost.Url(), "restore", std::to_string(s)});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "written (confirmed by read-back): Tag [tag] = \"FT-777\"")) << r.out;
    EXPECT_FALSE(Has(r.out, "NOT written")) << r.out;
    EXPECT_TRUE(Has(Ddhost({"audit", "00B000"}).out, "tag: \"FT-101\" -> \"FT-777\"  command 18  written (confirmed by read-back)"));
}

// Killed while the reply is awaited, the trail holds the write as "outcome unknown" and the rerun
// settles it. The device keeps the write and holds its reply, and tells the test when the write
// came: the kill lands while the host waits for that reply.
TEST_F(StoreTest, AKilledRestoreIsResumed) {
    e2e::Sim a;
    Edit(a, {{"tag", "FT-777"}});
    std::int64_t s = Take(a);
    host::device::Options o;
    o.deviceId = 0xC000;
    const host::store::DeviceKey key{17, 78, o.deviceId};
    hart_test::IpDevice device(o);
    device.Set(hart_test::IpDevice::Withhold::Held);

    const pid_t pid = e2e::SpawnQuiet({DDHOST_PATH, "--component", COMPONENT_PATH, "--db", db_, "--retries", "0", "--device",
                                       device.Url(), "restore", std::to_string(s)});
    ASSERT_GT(pid, 0);
    const bool written = device.WaitForWrite(std::chrono::seconds(120));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ASSERT_TRUE(written) << "the restore never wrote";
    device.Set(hart_test::IpDevice::Withhold::Nothing);

    e2e::Outcome audit = Ddhost({"audit", key.Text()});
    EXPECT_TRUE(Has(audit.out, "tag: \"FT-101\" -> \"FT-777\"  command 18  outcome unknown")) << audit.out;
    EXPECT_TRUE(Has(audit.out, "INTERRUPTED")) << audit.out;

    e2e::Outcome r = Ddhost({"--device", device.Url(), "restore", std::to_string(s)});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "Resuming restore ")) << r.out;
    audit = Ddhost({"audit", key.Text()});
    EXPECT_FALSE(Has(audit.out, "outcome unknown")) << audit.out;
    EXPECT_FALSE(Has(audit.out, "INTERRUPTED")) << audit.out;
    EXPECT_TRUE(Has(audit.out, "interrupted; resumed")) << audit.out;
    ExpectConfigurationAgrees(s, device.Url());
}

// The plan's lines "Title: now -> wanted" and the run's lines "written: Title = value", as (title,
// value) pairs in order.
std::vector<std::pair<std::string, std::string>> Planned(const std::string& out) {
    std::vector<std::pair<std::string, std::string>> items;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("   ") || line.starts_with("    ")) continue;
        auto colon = line.find("]: "), arrow = line.rfind(" -> ");
        if (colon != std::string::npos && arrow != std::string::npos) items.emplace_back(line.substr(3, colon - 2), line.substr(arrow + 4));
    }
    return items;
}
std::vector<std::pair<std::string, std::string>> Written(const std::string& out) {
    std::vector<std::pair<std::string, std::string>> items;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("  written: ")) continue;
        auto eq = line.find("] = ");
        if (eq != std::string::npos) items.emplace_back(line.substr(11, eq - 10), line.substr(eq + 4));
    }
    return items;
}

// The offline unit change: the values held in the unit follow it as the device's own do, so an
// offline edit and the same edit on a device give one configuration.
TEST_F(StoreTest, AnOfflineUnitChangeReexpressesItsValuesAsTheDeviceDoes) {
    e2e::Sim a;
    std::int64_t s = Take(a);
    e2e::Outcome o = Ddhost({"shell", "--offline", std::to_string(s)}, "edit units_massflow_local\nt/h\nedit full_scale_value_1_1\n12\nquit\n");
    ASSERT_EQ(o.status, 0) << o.err;
    for (const char* line : {"with it: Full scale 1 [full_scale_value_1_1] = 3.6000 t/h", "with it: Full scale 2 [full_scale_value_1_2] = 7.2000 t/h",
                             "Full scale 1 = 12.0000 t/h"})
        EXPECT_TRUE(Has(o.out, line)) << line << "\n" << o.out;
    const std::int64_t offline = Store(db_).History().back().id;
    const auto edited = Store(db_).Load(offline);
    EXPECT_EQ(edited.Find("units_scale_1")->value, com::Variant::I4(19968));
    EXPECT_EQ(edited.Find("full_scale_value_1_1")->unit, 19968);

    // The same on the device itself.
    Edit(a, {{"units_massflow_local", "t/h"}, {"full_scale_value_1_1", "12"}});
    std::int64_t online = Take(a);
    e2e::Outcome d = Ddhost({"diff", std::to_string(offline), std::to_string(online), "--json"});
    EXPECT_EQ(nlohmann::json::parse(d.out).at("differences").size(), 0u) << d.out;
}

// What the dry run lists is what the run writes: the same variables, order and values, the
// device's unit change on the way included; and nothing else.
TEST_F(StoreTest, TheDryRunListsExactlyWhatTheRunWrites) {
    e2e::Sim a, b({"--device-id", "45056"});
    Edit(a, {{"units_massflow_local", "t/h"}, {"full_scale_value_1_1", "12"}, {"low_flow_cutoff", "0.05"}, {"tag", "FT-777"}});
    std::int64_t s = Take(a);
    e2e::Outcome plan = Ddhost({"--device", b.Url(), "restore", std::to_string(s), "--dry-run"});
    ASSERT_EQ(plan.status, 0) << plan.err;
    e2e::Outcome run = Ddhost({"--device", b.Url(), "restore", std::to_string(s)});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const auto planned = Planned(plan.out);
    EXPECT_EQ(planned, Written(run.out)) << plan.out << "\n" << run.out;
    // Full scale 2 follows the unit on the device as in the plan: not written.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Mass flow unit [units_massflow_local]", "7 (t/h)"},
        {"Full scale 1 [full_scale_value_1_1]", "12.0000 t/h"},
        {"Low flow cutoff [low_flow_cutoff]", "0.0500 t/h"},
        {"Tag [tag]", "\"FT-777\""},
    };
    EXPECT_EQ(planned, expected) << plan.out;
    EXPECT_TRUE(Has(run.out, "No differences between snapshot")) << run.out;
    ExpectConfigurationAgrees(s, b.Url());
}

// A write planned in a unit the device did not take is not sent, and the run says why.
TEST_F(StoreTest, APlannedWriteThatCannotGoRightIsNamedWithItsReason) {
    e2e::Sim a;
    Edit(a, {{"units_massflow_local", "t/h"}, {"full_scale_value_1_1", "12"}});
    std::int64_t s = Take(a);
    e2e::Sim probe({"--device-id", "45056"});
    const int before = RepliesBeforeFirstWrite(Ddhost({"--device", probe.Url(), "restore", std::to_string(s), "--dry-run"}));
    // The unit write goes first and is refused.
    e2e::Sim b({"--device-id", "45056", "--fault-after", std::to_string(before), "--fault", "error-only"});
    e2e::Outcome r = Ddhost({"--retries", "0", "--device", b.Url(), "restore", std::to_string(s)});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "NOT written: Mass flow unit [units_massflow_local]")) << r.out;
    EXPECT_TRUE(Has(r.out, "skipped: Full scale 1 [full_scale_value_1_1]: the device holds Full scale 1 in kg/h, not in t/h as planned"))
        << r.out;
    EXPECT_FALSE(Has(r.out, "written: Full scale 1")) << r.out;
    EXPECT_TRUE(Has(Ddhost({"audit", "00B000"}).out, "full_scale_value_1_1: 3.6000 t/h -> 12.0000 t/h  command 145  not sent: the device holds Full scale 1 in kg/h"))
        << Ddhost({"audit", "00B000"}).out;
}

// A value goes in the unit the device holds it in, converted from the snapshot's: whether the
// value carries its unit or the snapshot's unit variable gives it (a file from before units were
// kept with values).
TEST_F(StoreTest, AValueIsWrittenConvertedIntoTheDevicesUnit) {
    e2e::Sim a;
    std::int64_t s = Take(a);
    const std::string file = (dir_ / "s.json").string();
    ASSERT_EQ(Ddhost({"export", std::to_string(s), "-o", file}).status, 0);
    const nlohmann::json original = nlohmann::json::parse(std::ifstream(file));
    struct Case {
        const char* what;
        bool unitWithValue;
    };
    for (const Case c : {Case{"unit kept with the value", true}, Case{"unit from the unit variable", false}}) {
        nlohmann::json j = original;
        for (auto& v : j["values"]) {
            const std::string name = v["name"];
            if (name == "full_scale_value_1_1") {
                v["value"] = 12;
                if (c.unitWithValue) v["unit"] = 19968;  // t/h
                else v.erase("unit");
            }
            if (name == "units_scale_1" && !c.unitWithValue) v["value"] = 19968;
        }
        std::ofstream(file, std::ios::trunc) << j.dump();
        e2e::Sim b({"--device-id", "45056"});
        e2e::Outcome r = Ddhost({"--device", b.Url(), "restore", file});
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.out << r.err;
        EXPECT_TRUE(Has(r.out, "Full scale 1 [full_scale_value_1_1]: 3600.0000 kg/h -> 12000.0000 kg/h")) << c.what << "\n" << r.out;
        EXPECT_TRUE(Has(r.out, "written: Full scale 1 [full_scale_value_1_1] = 12000.0000 kg/h")) << c.what << "\n" << r.out;
    }
}

bool ChromiumInstalled() {
    std::stringstream dirs(std::getenv("PATH") ? std::getenv("PATH") : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (access((fs::path(dir) / "chromium").c_str(), X_OK) == 0) return true;
    return false;
}

// The as-found / as-left report: the identity block and the changes marked, the writes between the
// two snapshots, the device's text escaped; and a PDF of it where Chromium is there to print it.
TEST_F(StoreTest, ReportSetsAsFoundBesideAsLeftInHtmlAndPdf) {
    e2e::Sim a;
    const std::int64_t found = Take(a);
    Edit(a, {{"tag", "A<&>\"B"}, {"units_massflow_local", "t/h"}});
    const std::int64_t left = Store(db_).History().back().id;  // the shell's snapshot as left
    const std::string html = (dir_ / "report.html").string(), pdf = (dir_ / "report.pdf").string();
    const bool chromium = ChromiumInstalled();
    std::vector<std::string> args = {"report", std::to_string(found), std::to_string(left), "--html", html};
    if (chromium) args.insert(args.end(), {"--pdf", pdf});
    e2e::Outcome o = Ddhost(args);
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    std::stringstream text;
    text << std::ifstream(html).rdbuf();
    const std::string h = text.str();

    const std::string identity = h.substr(h.find("<table id=\"identity\">"), h.find("</table>", h.find("<table id=\"identity\">")) -
                                                                                h.find("<table id=\"identity\">"));
    for (const std::string& piece :
         {"As found (snapshot " + std::to_string(found) + ")", "As left (snapshot " + std::to_string(left) + ")",
          std::string("<tr data-name=\"tag\" class=\"changed\">"), std::string("<td>&quot;FT-101&quot;</td><td>&quot;A&lt;&amp;&gt;&quot;B&quot;</td>"),
          std::string("<tr data-name=\"device_id\"><th class=\"label\" scope=\"row\">Dev id <span class=\"name\">device_id</span></th><td>42012</td><td>42012</td>"),
          std::string("<tr data-name=\"device_type\">")})
        EXPECT_TRUE(Has(identity, piece)) << piece << "\n" << identity;
    EXPECT_FALSE(Has(h, "A<&>")) << "the device's text is escaped";

    // What changed is marked, and only that: the unit and the values it qualifies, the tag.
    std::set<std::string> changed, unchanged;
    const std::regex row("<tr data-name=\"([a-z0-9_]+)\"( class=\"changed\")?>");
    for (auto it = std::sregex_iterator(h.begin() + static_cast<std::ptrdiff_t>(h.find("<h2>Configuration")), h.end(), row); it != std::sregex_iterator(); ++it)
        ((*it)[2].matched ? changed : unchanged).insert((*it)[1]);
    for (const char* name : {"tag", "units_massflow_local", "full_scale_value_1_1"}) EXPECT_TRUE(changed.count(name)) << name;
    for (const char* name : {"units_density_local", "assign_iout_1"}) EXPECT_TRUE(unchanged.count(name)) << name;
    EXPECT_TRUE(Has(h, "<tr data-name=\"units_massflow_local\" class=\"changed\"><th class=\"label\" scope=\"row\">Mass flow unit "
                       "<span class=\"name\">units_massflow_local</span></th><td>5 (kg/h)</td><td>7 (t/h)</td>"))
        << h;
    // The writes between them, from the audit trail.
    EXPECT_TRUE(Has(h, "<td>write</td><td>tag</td><td>&quot;FT-101&quot; \u2192 &quot;A&lt;&amp;&gt;&quot;B&quot;</td><td>18, response 0</td><td>accepted</td>"))
        << h;
    EXPECT_TRUE(Has(h, "<td>write</td><td>units_massflow_local</td>")) << h;

    if (!chromium) GTEST_SKIP() << "Chromium is not installed: no PDF printed";
    std::ifstream in(pdf, std::ios::binary);
    std::string head(5, '\0');
    in.read(head.data(), 5);
    EXPECT_EQ(head, "%PDF-");
    EXPECT_GT(fs::file_size(pdf), 10000u);
    EXPECT_TRUE(Has(o.out, "PDF: " + pdf)) << o.out;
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
