#include "host/ddhost/store_cli.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <filesystem>
#include <iostream>

#include "host/store/capture.h"
#include "host/store/snapshot_file.h"

namespace ddhost {

namespace store = host::store;

std::string DbPath(const Globals& g) { return g.db.empty() ? store::Store::DefaultPath() : g.db; }

std::unique_ptr<store::Store> OpenStore(const Globals& g) { return std::make_unique<store::Store>(DbPath(g)); }

store::Snapshot FindSnapshot(store::Store& s, const std::string& what) {
    std::int64_t id = 0;
    auto [p, ec] = std::from_chars(what.data(), what.data() + what.size(), id);
    if (ec == std::errc() && p == what.data() + what.size()) return s.Load(id);
    if (what == "-" || std::filesystem::is_regular_file(what)) return store::ReadSnapshotFile(what);
    throw UsageError("'" + what + "' is neither a snapshot number (ddhost history) nor a snapshot file");
}

store::DeviceKey FindDevice(store::Store& s, const std::string& what) {
    bool idOnly = false;
    auto key = store::DeviceKey::Parse(what, idOnly);
    if (!key) throw UsageError("'" + what + "' names no device: MANUFACTURER-TYPE-ID (17-78-00A41C) or the device id (00A41C)");
    if (!idOnly) return *key;
    auto all = s.DevicesWithId(key->deviceId);
    if (all.empty()) throw UsageError("no device with id " + what + " in the store");
    if (all.size() > 1) throw UsageError("several devices have id " + what + "; name one as MANUFACTURER-TYPE-ID");
    return all.front();
}

namespace {

constexpr const char* kRefreshOnConnect = "__DDC__RefreshOnConnect";

// Seconds since a stored UTC time; nullopt when the time cannot be read.
std::optional<long long> SecondsSince(const std::string& taken) {
    std::tm tm{};
    if (!strptime(taken.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm)) return std::nullopt;
    return std::max(static_cast<long long>(std::difftime(std::time(nullptr), timegm(&tm))), 0LL);
}

// "3 h 5 min" since a stored UTC time.
std::string Age(const std::string& taken) {
    auto since = SecondsSince(taken);
    if (!since) return "unknown age";
    const long long seconds = *since;
    if (seconds < 60) return std::to_string(std::max(seconds, 0LL)) + " s";
    if (seconds < 3600) return std::to_string(seconds / 60) + " min";
    if (seconds < 86400) return std::to_string(seconds / 3600) + " h " + std::to_string(seconds % 3600 / 60) + " min";
    return std::to_string(seconds / 86400) + " days";
}

}  // namespace

std::optional<StoredStart> StartFromStored(const Globals& g, host::Kernel& k, const host::hart::Identity& id) {
    if (!k.IsVariable(kRefreshOnConnect)) return std::nullopt;
    const com::Variant& refresh = k.Value(kRefreshOnConnect);
    if (refresh.empty() || refresh.integer().value_or(1) != 0) return std::nullopt;
    auto db = OpenStore(g);
    auto latest = db->LatestRead(store::KeyOf(id));
    if (!latest) return std::nullopt;
    store::Snapshot s = db->Load(*latest);
    store::Apply(k, s);
    StoredStart out;
    out.line = "Stored data (not read from the device: refresh on connect is off): snapshot " + std::to_string(s.id) + ", taken " +
               s.taken + ", " + Age(s.taken) + " old";
    for (const auto& v : s.values)
        if (k.IsVariable(v.name)) out.variables.push_back(v.name);
    out.age = static_cast<double>(SecondsSince(s.taken).value_or(0));
    return out;
}

Recorder::Recorder(const Globals& g) : path_(DbPath(g)) {}
Recorder::~Recorder() = default;

void Recorder::Warn(const std::exception& e) {
    if (!failed_) std::cerr << "ddhost: warning: not recorded in the store: " << e.what() << '\n';
    failed_ = true;
}

void Recorder::SetDevice(const host::hart::Identity& id) {
    device_ = store::KeyOf(id);
    if (store_ || failed_) return;
    try {
        store_ = std::make_unique<store::Store>(path_);
    } catch (const std::exception& e) {
        Warn(e);
    }
}

std::optional<std::int64_t> Recorder::Upload(host::Kernel& k, const host::app::UploadResult& upload, const std::string& source) {
    if (!store_) return std::nullopt;
    try {
        return store_->Save(store::Capture(k, device_, upload, source));
    } catch (const std::exception& e) {
        Warn(e);
        return std::nullopt;
    }
}

void Recorder::Write(const std::string& variable, const com::Variant& before, const com::Variant& sent, std::int32_t command,
                     const host::app::WriteResult& w, const std::string& origin) {
    if (!store_) return;
    store::AuditEntry e;
    e.device = device_;
    e.action = "write";
    e.variable = variable;
    e.oldValue = store::Plain(before);
    e.newValue = store::Plain(sent);
    e.command = command;
    if (!w.unknown) e.response = w.reply.commError ? 0x80 | w.reply.responseCode : w.reply.responseCode;
    e.outcome = w.accepted ? "accepted" : w.unknown ? "unknown" : "refused";
    e.origin = origin;
    try {
        store_->Append(e);
    } catch (const std::exception& ex) {
        Warn(ex);
    }
}

void Recorder::Method(host::Kernel& k, host::hart::KernelCommands& commands, const std::string& method,
                      const host::env::RunResult& run, const std::string& origin) {
    if (!store_) return;
    try {
        for (const char* op : {"Send", "SendCommand"})
            for (const auto& ev : host::env::EventsOf(run.transcript, op)) {
                std::int32_t n = ev.at("command").get<std::int32_t>();
                host::hart::CommandLayout l = commands.Layout(n);
                if (l.operation != 1 && n != 145) continue;
                std::string vars, vals;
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
                e.outcome = *e.response == 0 ? "sent" : "answered";
                e.origin = "method " + method;
                store_->Append(e);
            }
        store::AuditEntry e;
        e.device = device_;
        e.action = "method";
        e.variable = method;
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
