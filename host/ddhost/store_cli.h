// ddhost's use of the device store: the global --db option, snapshots of every upload and the audit
// trail of every write and method run. Built without the store (the Windows build), the recorder
// does nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/app/device_session.h"
#include "host/app/edit.h"
#include "host/app/session_ops.h"
#include "host/app/upload.h"
#include "host/ddhost/cli.h"

#if DDHOST_STORE
#include "host/store/report.h"
#include "host/store/store.h"
#endif

namespace ddhost {

#if DDHOST_STORE
// The database --db names, or the default one.
std::string DbPath(const Globals& g);
// Commands that only read open the store with Read: a mistyped path is an error, not a new store.
std::unique_ptr<host::store::Store> OpenStore(const Globals& g, host::store::Store::Access access = host::store::Store::Access::Write);
// The device's key in the store: the simulated device in this process apart from real ones.
host::store::DeviceKey StoreKey(const Globals& g, const host::hart::Identity& id);

// A snapshot named on the command line: its number in `ddhost history`, or a snapshot file
// (ddhost export). UsageError when it is neither.
host::store::Snapshot FindSnapshot(host::store::Store& store, const std::string& what);
// A snapshot file named on the command line (not a number): read without a store.
bool IsSnapshotFile(const std::string& what);
host::store::Snapshot FindSnapshot(const std::string& file);
// A device named on the command line: MANUFACTURER-TYPE-ID (17-78-00A41C) or the id alone.
host::store::DeviceKey FindDevice(host::store::Store& store, const std::string& what);

// The as-found / as-left report over two snapshots (numbers or files), with the audit trail
// between them where a store holds it; made in a kernel of its own.
host::store::Report StoredReport(const Globals& g, const std::string& found, const std::string& left);

// A file written whole or not at all (through PATH.part); "-" is standard output.
void WriteWhole(const std::string& path, const std::string& text);
// `html` printed to the PDF file `pdf` by headless Chromium; std::runtime_error saying why not.
void PrintPdf(const std::string& html, const std::string& pdf);

// Offline edits of the configuration `from` (named `fromName`: "snapshot 12", a file), with the
// values the kernel holds now, saved as a new snapshot; each edit goes into the audit trail with
// both snapshots, in the same transaction. `origin` says where: "shell", "web". The new id.
std::int64_t SaveOfflineEdits(host::store::Store& store, const host::store::Snapshot& from, const std::string& fromName, host::Kernel& k,
                              const std::set<std::string>& edited, const std::string& origin, const std::string& note);
#endif

using host::app::StoredStart;
// With __DDC__RefreshOnConnect off (0), the device's last stored snapshot goes into the kernel
// instead of an upload. nullopt when refresh is on (or unset) or nothing of the device is stored.
std::optional<StoredStart> StartFromStored(const Globals& g, host::Kernel& k, const host::hart::Identity& id);

// The closing read of an interactive session that wrote (shell, web): the device read whole once
// more and kept as left. What the session says, and the note its snapshot keeps.
inline constexpr const char* kReadingAsLeft = "The session wrote to the device: reading it as left.";
inline constexpr const char* kAsLeftUnread = "ddhost: the device as left could not be read: ";
inline std::string AsLeftNote(const std::string& note) { return note.empty() ? "as left" : "as left: " + note; }
inline std::string AsLeftStored(std::int64_t snapshot) { return "The device as left: snapshot " + std::to_string(snapshot) + "."; }

// How the session layer marks the origin of a post-read method run ("main, post-read action").
inline constexpr const char* kPostReadOrigin = ", post-read action";

// True when --device names the simulated device in this process (or nothing, which means it).
bool Simulated(const Globals& g);
// For commands that write to a device or compare with one: UsageError unless --device names it.
void RequireDevice(const Globals& g, const char* command);

// Records uploads, writes and method runs of one device. A store that cannot be opened or written
// costs a warning on stderr, never the job: the device work matters more than its record.
class Recorder final : public host::app::Audit {
public:
    explicit Recorder(const Globals& g);
    ~Recorder() override;
    void SetDevice(const host::hart::Identity& id);
    // A note kept with each snapshot this recorder stores (--note).
#if DDHOST_STORE
    void SetNote(std::string note) { note_ = std::move(note); }
#else
    void SetNote(const std::string&) {}
#endif

    // Whether a write went to the device (an edit, a method's write command; not the host's routine
    // runs after reads), whatever its outcome but a refusal.
#if DDHOST_STORE
    bool Wrote() const { return wrote_; }
#else
    bool Wrote() const { return false; }
#endif

    // The new snapshot's number; nullopt when not stored.
    std::optional<std::int64_t> Upload(host::Kernel& k, const host::app::UploadResult& upload, const std::string& source) override;
    void Write(const std::string& variable, const com::Variant& before, const com::Variant& sent, std::int32_t command,
               const host::app::WriteResult& w, const std::string& origin) override;
    // A method run and the write commands it sent (their request variables as they are now).
    void Method(host::Kernel& k, host::hart::KernelCommands& commands, const std::string& method,
                const host::env::RunResult& run, const std::string& origin) override;

private:
#if DDHOST_STORE
    void Warn(const std::exception& e);
    std::string path_;
    bool simulated_ = false;
    std::string note_;
    std::unique_ptr<host::store::Store> store_;
    host::store::DeviceKey device_;
    bool failed_ = false;
    bool wrote_ = false;
#endif
};

#if !DDHOST_STORE
inline bool Simulated(const Globals& g) { return g.device.empty() || g.device == "embedded"; }
inline void RequireDevice(const Globals& g, const char* command) {
    if (g.device.empty()) throw UsageError(std::string(command) + " needs --device (embedded names the simulated device)");
}
inline std::optional<StoredStart> StartFromStored(const Globals&, host::Kernel&, const host::hart::Identity&) { return std::nullopt; }
inline Recorder::Recorder(const Globals&) {}
inline Recorder::~Recorder() = default;
inline void Recorder::SetDevice(const host::hart::Identity&) {}
inline std::optional<std::int64_t> Recorder::Upload(host::Kernel&, const host::app::UploadResult&, const std::string&) { return std::nullopt; }
inline void Recorder::Write(const std::string&, const com::Variant&, const com::Variant&, std::int32_t, const host::app::WriteResult&,
                            const std::string&) {}
inline void Recorder::Method(host::Kernel&, host::hart::KernelCommands&, const std::string&, const host::env::RunResult&,
                             const std::string&) {}
#endif

}  // namespace ddhost
