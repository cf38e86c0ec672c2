// The page's session: one device session (app::DeviceSession) that every tab of ddhost web shares,
// with the audit, all worked on by ONE worker thread from a job queue, so writes are serialised and
// the server's event loop never waits for the device. Requests post jobs and get their answer through
// a callback (on the worker thread); what changes is pushed as events.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/app/device_session.h"
#include "host/app/online.h"
#include "host/app/session_ops.h"
#include "host/hart/hartip_server.h"
#if DDHOST_STORE
#include "host/store/store.h"
#endif

namespace host::web {

using Json = nlohmann::json;

// The device session's setup (app::SessionSetup; its embedded-device hooks are the page's own), and
// what the page adds.
struct SessionOptions : app::SessionSetup {
    app::Audit* audit = nullptr;  // nothing recorded when null
    // A method dialog that waits this long while no tab listens is answered with an abort.
    double abandonAfter = 120;
    int maxCommands = 200;  // commands one method run may send
    std::string startOffline;  // a snapshot to start offline on (applySnapshot's `which`); empty: online
    // Offline over stored configurations (the store): the list, a switch to one, a save of the edits.
    std::function<Json()> snapshots;                       // [{"id","time","source","device","values"}]
    // Puts a snapshot (its number or file) into the kernel and returns its number (0 for a file);
    // std::invalid_argument when there is no such snapshot (the kernel untouched then).
    std::function<std::int64_t(Kernel&, const std::string& which)> applySnapshot;
    std::function<std::int64_t(Kernel&, std::int64_t from, const std::map<std::string, com::Variant>& edits)> saveSnapshot;
    // The as-found / as-left report over two snapshots (their numbers): {"html", "filename",
    // "changed", "writes"}; std::invalid_argument when there is no such snapshot.
    std::function<Json(const std::string& found, const std::string& left)> report;
#if DDHOST_STORE
    // Offline against the device (compare, restore): the snapshot worked on (applySnapshot's
    // `which`), the store a restore's trail and snapshots go to, and the device's key in it.
    std::function<store::Snapshot(const std::string& which)> loadSnapshot;
    std::function<std::unique_ptr<store::Store>()> openStore;
    std::function<store::DeviceKey(const hart::Identity&)> deviceKey;
#endif
};

class PageSession {
public:
    // An event for every tab: its name and data.
    using Emit = std::function<void(const std::string& event, const Json& data)>;
    // An answer: HTTP status and body.
    using Respond = std::function<void(int status, Json body)>;

    explicit PageSession(SessionOptions options);
    ~PageSession();  // stops the worker; a waiting dialog is ended
    PageSession(const PageSession&) = delete;
    PageSession& operator=(const PageSession&) = delete;

    void OnEvent(Emit emit);  // before Start
    // Starts the worker: loads the component, connects, reads the first screen, then the rest.
    void Start();

    // An API request the worker answers: method, the path below "/api/" (a route of routes.h), the
    // query's parameters and the body (null when none).
    void Request(const std::string& method, const std::string& path, const std::map<std::string, std::string>& query,
                 const Json& body, Respond reply);

    // Answered without the worker (it may be waiting in the dialog):
    // POST /api/runs/ID/answer.
    void Answer(std::int64_t run, const Json& answer, const Respond& reply);
    // GET /api/runs/ID.
    void Run(std::int64_t run, const Respond& reply);
    // GET /api/icons/device|maker: content type and bytes; empty before the component is loaded.
    std::pair<std::string, std::string> Icon(bool device) const;
    // How many tabs listen for events.
    void Listeners(std::size_t n);

    // The device as the session leaves it, once the server has stopped: a method waiting in a
    // dialog ends as at a server stop (its abort methods run); then, when `wanted` says so, `read`
    // reads the device whole once more and the session records it through the audit. Both run on
    // the worker; this waits for them.
    struct AsLeft {
        bool read = false;                     // wanted, and read
        std::optional<std::int64_t> snapshot;  // as the audit stored it
        std::string error;                     // why the device could not be read
    };
    AsLeft ReadAsLeft(std::function<bool()> wanted, std::function<app::UploadResult(app::Refresher&)> read);

    // The embedded device for other hosts (a HART-IP server on the loop): a request frame answered,
    // with its time on a loop of `--line-speed` for the server to wait out by timer, and the burst
    // frames due. The device is locked for each, as for each command of the worker, so the two take
    // turns frame by frame; empty while no embedded device is connected.
    hart::TimedReply Serve(std::span<const std::uint8_t> frame);
    std::vector<hart::Bytes> BurstDue(std::chrono::steady_clock::time_point now);
    // The embedded device as the one loop of a HART-IP server (see hart::ip::Server).
    hart::ip::Loops HartIpLoops();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace host::web
