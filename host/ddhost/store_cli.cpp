/*
 * Ties the command line to the store of snapshots and audit entries. The lookups turn what a user
 * types into a snapshot or device key, SaveOfflineEdits derives a new snapshot from an old one,
 * and StartFromStored fills the kernel from stored reads in place of an upload. Recorder logs a
 * live session: SetDevice must come first, since it opens the store, and without an open store
 * nothing is logged. Recorder turns store errors into a single warning, so that device work goes
 * on, while the other functions let them reach the caller or make them usage errors.
 */
#include "host/ddhost/store_cli.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <filesystem>
#include <iostream>

#include "host/store/capture.h"
#include "host/store/printable.h"
#include "host/store/snapshot_file.h"

namespace ddhost {

namespace store = host::store;

std::string DbPath(const Globals& g) { return g.db.empty() ? store::Store::DefaultPath() : g.db; }

std::unique_ptr<store::Store> OpenStore(const Globals& g, store::Store::Access access) {
    return std::make_unique<store::Store>(DbPath(g), access);
}

// No device named counts as the embedded one. Any other text, an address of a served simulation
// included, counts as not simulated.
bool Simulated(const Globals& g) { return g.device.empty() || g.device == "embedded"; }

void RequireDevice(const Globals& g, const char* command) {
    // The default device is the simulated one: writing a stored configuration into it, or
    // comparing with it, by accident would look like work done on a real meter.
    if (g.device.empty()) throw UsageError(std::string(command) + " needs --device: the device to use (embedded names the simulated device)");
}

// The simulated mark comes from the --device option and not from the identity the device reports,
// so that lookups and records use the same key for the same choice.
store::DeviceKey StoreKey(const Globals& g, const host::hart::Identity& id) {
    store::DeviceKey key = store::KeyOf(id);
    key.simulated = Simulated(g);
    return key;
}

namespace {

// The whole text must be a number that fits 64 bits: "12" is one; "", "12a" and "+12" are not, nor
// is one too large. FindSnapshot can therefore convert it again without a range error.
bool IsNumber(const std::string& what) {
    std::int64_t id = 0;
    auto [p, ec] = std::from_chars(what.data(), what.data() + what.size(), id);
    return ec == std::errc() && p == what.data() + what.size();
}

}  // namespace

// A number always means a snapshot in the store, even if a file of that name exists; "./12"
// reaches the file. "-" is accepted without looking for a file.
bool IsSnapshotFile(const std::string& what) { return !IsNumber(what) && (what == "-" || std::filesystem::is_regular_file(what)); }

store::Snapshot FindSnapshot(const std::string& file) {
    try {
        return store::ReadSnapshotFile(file);
    } catch (const store::StoreError& e) {
        throw UsageError(e.what());
    }
}

store::Snapshot FindSnapshot(store::Store& s, const std::string& what) {
    if (IsNumber(what)) return s.Load(std::stoll(what));
    if (IsSnapshotFile(what)) return FindSnapshot(what);
    throw UsageError("'" + store::Printable(what) + "' is neither a snapshot number (ddhost history) nor a snapshot file");
}

// A full key is returned as it stands, without asking whether the store knows it. An id or a tag
// is looked up and must match exactly one device; none or several is a usage error.
store::DeviceKey FindDevice(store::Store& s, const std::string& what) {
    bool idOnly = false;
    auto key = store::DeviceKey::Parse(what, idOnly);
    if (key && !idOnly) return *key;
    std::vector<store::DeviceKey> all;
    // A text that reads as an id can also be a tag. If no device has that id, the list stays empty
    // and the tag search below still gets its turn.
    if (key) all = s.DevicesWithId(key->deviceId);
    // What a technician reads on the meter's plate: its tag.
    const bool byTag = all.empty();
    if (byTag) all = s.DevicesWithTag(what);
    const std::string shown = store::Printable(what);
    if (all.empty())
        throw UsageError("no device with " + std::string(key ? "id or tag " : "tag ") + shown +
                         " in the store (a device is named MANUFACTURER-TYPE-ID, 17-78-00A41C, by its id, 00A41C, or by its tag)");
    // Lists the full keys of the matches, so that the user can copy one and ask again.
    if (all.size() > 1) {
        std::string list;
        for (const auto& d : all) list += (list.empty() ? "" : ", ") + d.Text();
        throw UsageError(std::string("several devices have ") + (byTag ? "tag " : "id ") + shown + " (" + list +
                         "); name one as MANUFACTURER-TYPE-ID");
    }
    return all.front();
}

// Copies the base snapshot, replaces only the edited variables with the kernel's values, and saves
// the copy as a new snapshot with one audit entry for each edit. The base itself is not changed.
// Returns what Save gives back, the new snapshot's id.
std::int64_t SaveOfflineEdits(store::Store& db, const store::Snapshot& from, const std::string& fromName, host::Kernel& k,
                              const std::set<std::string>& edited, const std::string& origin, const std::string& note) {
    store::Snapshot next = from;
    // The id and time belong to the base and must not be carried into the copy.
    next.id = 0;
    next.taken.clear();
    next.source = "offline";
    next.note = "edited offline from " + fromName + (note.empty() ? "" : ": " + note);
    for (const auto& name : edited) {
        auto it = std::find_if(next.values.begin(), next.values.end(), [&](const auto& v) { return v.name == name; });
        // A variable the base did not hold is appended; one it held is overwritten in place, so no
        // name is entered twice.
        if (it == next.values.end()) next.values.push_back({name, k.Value(name), "edited offline"});
        else *it = {name, k.Value(name), "edited offline"};
    }
    store::KeepUnits(k, next);
    // The audit entries are built in a callback because their outcome text names the new snapshot,
    // whose number is known only once Save has assigned it.
    return db.Save(next, [&](std::int64_t id) {
        std::vector<store::AuditEntry> entries;
        for (const auto& name : edited) {
            store::AuditEntry e;
            e.device = from.device;
            e.action = "offline-edit";
            e.variable = name;
            // Looked up in `from`, as `next` already holds the edit. The old value stays unset if
            // the base had none.
            if (const store::StoredValue* was = from.Find(name)) e.oldValue = store::Plain(was->value);
            e.newValue = store::Plain(k.Value(name));
            e.outcome = "saved as snapshot " + std::to_string(id) + ", from " + fromName;
            e.origin = origin + ", offline";
            entries.push_back(std::move(e));
        }
        return entries;
    });
}

namespace {

constexpr const char* kRefreshOnConnect = "__DDC__RefreshOnConnect";

// Seconds since a stored UTC time; nullopt when the time cannot be read.
std::optional<long long> SecondsSince(const std::string& taken) {
    std::tm tm{};
    if (!strptime(taken.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm)) return std::nullopt;
    // timegm reads the fields as UTC, matching the Z in the format. A time ahead of this
    // computer's clock counts as 0 seconds.
    return std::max(static_cast<long long>(std::difftime(std::time(nullptr), timegm(&tm))), 0LL);
}

// "3 h 5 min" since a stored UTC time.
std::string Age(const std::string& taken) {
    auto since = SecondsSince(taken);
    if (!since) return "unknown age";
    const long long seconds = *since;
    if (seconds < 60) return std::to_string(std::max(seconds, 0LL)) + " s";
    if (seconds < 3600) return std::to_string(seconds / 60) + " min";
    // Fractions are cut off: 11100 seconds give 11100 / 3600 = 3 h, and the remaining 300 seconds
    // give 5 min.
    if (seconds < 86400) return std::to_string(seconds / 3600) + " h " + std::to_string(seconds % 3600 / 60) + " min";
    return std::to_string(seconds / 86400) + " days";
}

}  // namespace

// Returns nullopt when the device has to be read after all: refresh on connect is not switched
// off, or the store has no earlier read of this device. Otherwise the kernel holds the stored
// values on return, and the result lists the variables set, the age, and a line for the user.
std::optional<StoredStart> StartFromStored(const Globals& g, host::Kernel& k, const host::hart::Identity& id) {
    if (!k.IsVariable(kRefreshOnConnect)) return std::nullopt;
    const com::Variant& refresh = k.Value(kRefreshOnConnect);
    // Only an explicit 0 selects stored data. An empty value, or one that is no integer, counts as
    // refresh on.
    if (refresh.empty() || refresh.integer().value_or(1) != 0) return std::nullopt;
    auto db = OpenStore(g);
    auto latest = db->LatestRead(StoreKey(g, id));
    if (!latest) return std::nullopt;
    store::Snapshot s = db->Load(*latest);
    // The full read goes in first, so that the partial ones applied later replace its values and
    // not the reverse.
    store::Apply(k, s);
    StoredStart out;
    out.line = "Stored data (not read from the device: refresh on connect is off): snapshot " + std::to_string(s.id) + ", taken " +
               s.taken + ", " + Age(s.taken) + " old";
    // Remembers the names across all snapshots applied, so that a variable found in several is
    // listed once. Names the kernel does not know are left out.
    std::set<std::string> names;
    for (const auto& v : s.values)
        if (k.IsVariable(v.name) && names.insert(v.name).second) out.variables.push_back(v.name);
    // The partial reads of restores since then hold the newer values of what they read.
    std::string newer;
    for (const auto& h : db->History(StoreKey(g, id))) {
        // Takes only partial snapshots numbered after the base and not made offline or imported.
        // With base 12, a partial read 13 and an offline edit 14, only 13 is applied.
        if (h.id <= s.id || !h.partial || h.source == "offline" || h.source == "import") continue;
        const store::Snapshot p = db->Load(h.id);
        store::Apply(k, p);
        for (const auto& v : p.values)
            if (k.IsVariable(v.name) && names.insert(v.name).second) out.variables.push_back(v.name);
        newer += (newer.empty() ? "" : ", ") + std::to_string(p.id);
    }
    // A comma in the list means more than one number: "snapshot 13", but "snapshots 13, 15".
    if (!newer.empty()) out.line += "; newer values from the partial snapshot" + std::string(newer.find(',') == std::string::npos ? " " : "s ") + newer;
    // The age is that of the full read, even when newer partial values were laid over it; an
    // unreadable time gives 0.
    out.age = static_cast<double>(SecondsSince(s.taken).value_or(0));
    return out;
}

// Only notes the path; the store is not opened until a device is known.
Recorder::Recorder(const Globals& g) : path_(DbPath(g)), simulated_(Simulated(g)) {}
Recorder::~Recorder() = default;

// Prints the first failure only. The flag also keeps SetDevice from trying to open a store again,
// but a store already open is still used for later records.
void Recorder::Warn(const std::exception& e) {
    if (!failed_) std::cerr << "ddhost: warning: not recorded in the store: " << e.what() << '\n';
    failed_ = true;
}

// Called at each connect: the key is renewed every time, so records go to the device now
// connected, while the store is opened once.
void Recorder::SetDevice(const host::hart::Identity& id) {
    device_ = store::KeyOf(id);
    device_.simulated = simulated_;
    if (store_ || failed_) return;
    try {
        store_ = std::make_unique<store::Store>(path_);
    } catch (const std::exception& e) {
        Warn(e);
    }
}

// Returns nullopt both without a store and when saving fails, so a caller cannot count on a
// snapshot. The note is the one set at the time of the call.
std::optional<std::int64_t> Recorder::Upload(host::Kernel& k, const host::app::UploadResult& upload, const std::string& source) {
    if (!store_) return std::nullopt;
    try {
        store::Snapshot s = store::Capture(k, device_, upload, source);
        s.note = note_;
        return store_->Save(s);
    } catch (const std::exception& e) {
        Warn(e);
        return std::nullopt;
    }
}

void Recorder::Write(const std::string& variable, const com::Variant& before, const com::Variant& sent, std::int32_t command,
                     const host::app::WriteResult& w, const std::string& origin) {
    // Set before the store is looked at, so that a session without one still knows it wrote. An
    // unknown outcome counts, since the device may have taken the value.
    if (w.accepted || w.unknown) wrote_ = true;
    if (!store_) return;
    store::AuditEntry e;
    e.device = device_;
    e.action = "write";
    e.variable = variable;
    e.oldValue = store::Plain(before);
    e.newValue = store::Plain(sent);
    e.command = command;
    // A request the host could not build never went out: no response to log.
    const bool notSent = !w.accepted && !w.unknown && !w.reply.statusOnly && !w.reply.commError && w.reply.responseCode == 0;
    // The response stays unset if nothing was sent or the outcome is unknown. A communication
    // error is marked by the top bit: code 0x08 is logged as 0x88, apart from a plain response
    // 0x08.
    if (!w.unknown && !notSent) e.response = w.reply.commError ? 0x80 | w.reply.responseCode : w.reply.responseCode;
    e.outcome = w.accepted ? "accepted" : w.unknown ? "outcome unknown" : notSent ? "not sent: " + w.message : "refused";
    e.origin = origin;
    try {
        store_->Append(e);
    } catch (const std::exception& ex) {
        Warn(ex);
    }
}

// Logs a finished run from its transcript: one entry for each write command it sent, then one for
// the run itself. The first pass, which only notes whether the device was written to, needs no
// store.
void Recorder::Method(host::Kernel& k, host::hart::KernelCommands& commands, const std::string& method,
                      const host::env::RunResult& run, const std::string& origin) {
    // A post-read run does not mark the session as having written, though its commands are still
    // logged below.
    const bool routine = origin.ends_with(kPostReadOrigin);
    if (!routine)
        for (const char* op : {"Send", "SendCommand"})
            for (const auto& ev : host::env::EventsOf(run.transcript, op)) {
                const std::int32_t n = ev.at("command").get<std::int32_t>();
                // Command 145 counts as a write whatever its layout says; the second pass uses the
                // same test, so the two must be changed together.
                if (n == 145 || commands.Layout(n).operation == 1) wrote_ = true;
            }
    if (!store_) return;
    try {
        for (const char* op : {"Send", "SendCommand"})
            for (const auto& ev : host::env::EventsOf(run.transcript, op)) {
                std::int32_t n = ev.at("command").get<std::int32_t>();
                host::hart::CommandLayout l = commands.Layout(n);
                if (l.operation != 1 && n != 145) continue;
                std::string vars, vals;
                // Names and values are built side by side, so the second name belongs to the
                // second value. Request fields that are no kernel variable are skipped in both.
                for (const auto& f : l.request)
                    if (f.kind == host::hart::Field::Kind::Variable && k.IsVariable(f.name)) {
                        vars += (vars.empty() ? "" : ", ") + f.name;
                        vals += (vals.empty() ? "" : ", ") + store::Plain(k.Value(f.name));
                    }
                store::AuditEntry e;
                e.device = device_;
                e.action = "write";
                e.variable = vars;
                e.newValue = vals;
                e.command = n;
                e.response = ev.at("response_code").get<std::int32_t>();
                // Code 0 is logged as "sent"; any other as "answered", with the code itself in the
                // response.
                e.outcome = *e.response == 0 ? "sent" : "answered";
                // Writes of a post-read run stay with it (out of the default audit view).
                e.origin = "method " + method + (origin.ends_with(kPostReadOrigin) ? kPostReadOrigin : "");
                store_->Append(e);
            }
        store::AuditEntry e;
        e.device = device_;
        e.action = "method";
        e.variable = method;
        // The first case that fits wins: a run that lacked an answer is logged as "input ended"
        // even if it also failed.
        e.outcome = !run.noAnswerFor.empty() ? "input ended"
                    : run.endedByUser        ? "ended by the user"
                    : com::Failed(run.hr)    ? "failed: " + run.error
                    : run.transcript.value("aborted", false) ? "aborted"
                                                            : "ended";
        e.origin = origin;
        store_->Append(e);
    } catch (const std::exception& ex) {
        Warn(ex);
    }
}

}  // namespace ddhost
