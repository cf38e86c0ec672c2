#include "host/web/session.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "host/app/live.h"
#include "host/app/method_inputs.h"
#include "host/device/connect.h"
#include "host/env/dictionary.h"
#include "host/kernel/loader.h"
#include "host/kernel/loaded_component.h"
#include "host/kernel/values.h"
#include "host/web/json_view.h"
#include "host/web/routes.h"
#include "host/web/status_view.h"
#include "hostlib/platform/resources.h"
#include "hostlib/types/recording.h"
#if DDHOST_STORE
#include "host/store/capture.h"
#include "host/store/compare.h"
#include "host/store/restore.h"
#endif

namespace host::web {
namespace {

using Clock = std::chrono::steady_clock;
namespace rec = ht::rec;
// How often an upload's values are pushed at most.
constexpr auto kValuesEvery = std::chrono::milliseconds(250);

// A request the page got wrong: 400 (404 when `missing`), or one that cannot be done now (409);
// `extra` goes into the answer beside the error (a plan that replaces a stale one).
struct BadRequest : std::runtime_error {
    BadRequest(const std::string& what, int status = 400, Json extra = nullptr)
        : std::runtime_error(what), status(status), extra(std::move(extra)) {}
    int status;
    Json extra;
};

// The standard menu entries of KernelInformation the page shows on its toolbar.
struct ToolbarEntry {
    std::int32_t id;
    const char* label;
    const char* icon;
};
constexpr ToolbarEntry kToolbar[] = {{1, "Upload", "upload"},   {2, "Upload", "upload"},        {3, "Print", "print"},
                                     {4, "Observe", "observe"}, {5, "Observe", "observe"},      {6, "Status", "status"},
                                     {11, "Simulation", "simulation"}, {12, "Connection", "connection"}};

// The status bytes the header shows.
constexpr const char* kStatusVariables[] = {"device_status",          "xmtr_specific_status_0", "xmtr_specific_status_1",
                                            "xmtr_specific_status_2", "xmtr_specific_status_3", "xmtr_specific_status_4",
                                            "xmtr_specific_status_5", "xmtr_specific_status_6", "xmtr_specific_status_7",
                                            "xmtr_specific_status_8"};

// The worker's road to the embedded device. The device is locked only while it answers (other
// hosts reach it through PageSession::Serve); its time on the wire is waited out after, so a
// slow loop never holds the HART-IP server's loop.
class EmbeddedChannel final : public hart::FrameLink {
public:
    EmbeddedChannel(device::SimDevice& device, std::mutex& m) : device_(device), m_(m) {}
    hart::Bytes Transact(std::span<const std::uint8_t> request) override {
        hart::TimedReply r;
        {
            std::lock_guard l(m_);
            r = device_.Transact(request);
        }
        if (r.time.count() > 0) std::this_thread::sleep_for(r.time);
        if (r.reply.empty()) throw hart::TransportError("the embedded device did not answer");
        return std::move(r.reply);
    }
    std::string Describe() const override { return "embedded simulated device"; }

private:
    device::SimDevice& device_;
    std::mutex& m_;
};

}  // namespace

// One run of a method (or of an edit's actions) as the page follows it.
struct RunRecord {
    std::string method;
    bool done = false, ok = false;
    Json transcript = nullptr;
    Json commands = Json::object();  // what each command sent carries, in a user's words
};

struct PageSession::Impl {
    explicit Impl(SessionOptions o) : options(std::move(o)) {
        // The embedded device's clock only tells each transaction's time: the worker and the
        // HART-IP server wait it out, each on its own side of the device's lock.
        if (auto& wire = options.online.device.wire) wire = std::make_shared<hart::WireClock>(wire->model(), false);
    }

    SessionOptions options;
    std::mutex emitM;
    Emit emit;
    app::Audit noAudit;

    // The job queue.
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::function<void()>> jobs;
    // Set under m, read under m or runM (a dialog's wait): hence atomic.
    std::atomic<bool> stop = false;
    std::thread worker;
    // Asked once the server stopped (ReadAsLeft): taken by the worker's loop, never while serving.
    struct AsLeftAsk {
        std::function<bool()> wanted;
        std::function<app::UploadResult(app::Refresher&)> read;
        std::promise<AsLeft> done;
    };
    std::optional<AsLeftAsk> asLeft;  // under m
    std::atomic<bool> ending = false;  // a dialog ends as at a server stop

    // Runs and the dialog one of them waits in (the worker waits; the loop thread answers).
    mutable std::mutex runM;
    std::condition_variable runCv;
    std::map<std::int64_t, RunRecord> runs;
    std::int64_t nextRun = 1;
    struct Pending {
        std::int64_t run = 0, id = 0;
        std::optional<env::Answer> answer;
        bool number = false;  // the answer is a number (a value dialog over a numeric variable)
    } pending;
    // A method (or an edit's actions) holds the device: other tabs' writes and runs are refused.
    std::atomic<bool> methodRunning{false};
    std::int64_t nextDialog = 1;
    std::atomic<std::size_t> listeners{0};
    Clock::time_point lastListener = Clock::now();
    std::pair<std::string, std::string> deviceIcon, makerIcon;

    // The embedded device while connected to it, for Serve: set and cleared by the worker under the lock.
    std::mutex deviceM;
    device::SimDevice* served = nullptr;

    // ---- the worker's own ----
    std::unique_ptr<app::DeviceSession> session;
    Kernel* k = nullptr;
    std::map<std::string, std::unique_ptr<view::MenuView>> views;
    bool failed = false;  // the component did not load
    std::string lang = "en";  // the language of pushed values: the one last asked for
    std::size_t uploadTotal = 0;
    bool uploading = false;
    std::string storedLine;  // the connection started from stored values: what they are
    std::optional<std::int64_t> snapshot;  // offline: the snapshot worked on
    std::string offlineWhich;  // offline: that snapshot as applySnapshot took it (a number or a file)
    bool offline = false;
    std::map<std::string, com::Variant> offlineEdits;
    Json toolbar = Json::array();
    // Values as last pushed: the kernel's value and what the page was told of it.
    struct Pushed {
        com::Variant raw;
        bool unknown = false;
        Json shown;
    };
    std::map<std::string, Pushed> last;
    Clock::time_point lastValues{};
    Json lastState;
    int trendWatchers = 0;
    Clock::time_point nextTrend{};
    std::int64_t currentRun = 0;  // the run whose dialogs are asked now
    StatusHistory statusHistory;  // when each status condition was first seen
    int serving = 0;  // > 0: requests answered while a method waits in a dialog (the device is its)
    app::OnScreen screen;
    Clock::time_point nextCycle{};
    std::map<std::string, app::UnsettledWrite> unsettled;  // writes whose outcome is unknown

    app::Audit& audit() { return options.audit ? *options.audit : noAudit; }
    app::Online* online() const { return session ? session->online() : nullptr; }
    app::Refresher* refresher() const { return session ? session->refresher() : nullptr; }
    bool Connected() const { return !offline && session && session->Connected(); }
    std::string Connection() const {
        if (offline || failed) return "disconnected";
        return session ? app::LinkName(session->link()) : "connecting";
    }
    // The worker may talk to the device for what a request or a cycle wants.
    bool Reading() const { return Connected() && serving == 0; }

    void Post(std::function<void()> job) {
        {
            std::lock_guard l(m);
            jobs.push_back(std::move(job));
        }
        cv.notify_one();
        runCv.notify_all();  // a method waiting in a dialog answers requests meanwhile
    }
    // Only the events of the table (routes.h), which docs/web-api.md documents.
    void Send(Event event, const Json& data) {
        std::lock_guard l(emitM);
        if (emit) emit(std::string(EventName(event)), data);
    }

    view::MenuView& View(const std::string& language) {
        auto& v = views[language];
        if (!v) v = std::make_unique<view::MenuView>(*k, language);
        return *v;
    }
    view::MenuView& View(const std::map<std::string, std::string>& query) {
        auto it = query.find("lang");
        std::string l = it == query.end() ? "en" : it->second;
        if (!env::IsKnownLanguage(l)) throw BadRequest("no language '" + l + "'");
        lang = l;
        return View(l);
    }

    // ---- the worker ----

    void Loop() {
        try {
            Load();
            if (options.settings) options.settings(*k);
            if (options.startOffline.empty()) Connect();
            else {
                snapshot = options.applySnapshot(*k, options.startOffline);
                offlineWhich = options.startOffline;
                offline = true;
            }
        } catch (const std::exception& e) {
            Fail(e.what());
        }
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock l(m);
                cv.wait_for(l, Due(), [&] { return stop || !jobs.empty() || asLeft; });
                if (stop) return;
                if (asLeft) {
                    AsLeftAsk ask = std::move(*asLeft);
                    asLeft.reset();
                    l.unlock();
                    ask.done.set_value(ReadAsLeft(ask.wanted, ask.read));
                    continue;
                }
                if (!jobs.empty()) {
                    job = std::move(jobs.front());
                    jobs.pop_front();
                }
            }
            if (!k) {
                if (job) job();
                continue;
            }
            try {
                if (job) job();
                else Background();
            } catch (const hart::Error& e) {
                Lost(e.what());
            } catch (const std::exception& e) {
                Send(Event::Error, {{"message", e.what()}});
            }
            if (refresher())
                for (auto& n : refresher()->TakeNotices()) Send(Event::Notice, {{"message", std::move(n)}});
            Publish(!job);
        }
    }

    // How long the worker may sleep: not at all while an upload is queued; else until the next
    // trend point, screen cycle, look at the device or attempt to connect again.
    Clock::duration Due() {
        if (Connected() && refresher() && refresher()->Queued() > 0) return Clock::duration::zero();
        const auto now = Clock::now();
        auto next = now + std::chrono::duration_cast<Clock::duration>(app::kProbeEvery) / 2;
        if (Connected()) {
            // A server that grants a short inactivity time must hear from the session in time.
            if (auto keepAlive = session->KeepAliveDue()) next = std::min(next, *keepAlive);
            if (trendWatchers > 0) next = std::min(next, nextTrend);
            if (!screen.Menus(now, listeners.load() > 0).empty()) next = std::min(next, nextCycle);
        } else if (auto due = Reconnecting() ? session->ReconnectDue() : std::nullopt) {
            next = std::min(next, *due);
        }
        return std::max(Clock::duration::zero(), next - now);
    }
    bool Reconnecting() const {
        return session && !offline && session->link() == app::DeviceSession::Link::Lost && options.startOffline.empty();
    }

    void Fail(const std::string& why) {
        failed = true;
        Send(Event::Error, {{"message", why}});
    }
    // The device is gone: every value stale from now on (by the state), and connecting again with
    // back-off. Told once, not at every failed attempt.
    void Lost(const std::string& why) { Told(session->Lost(why), why); }
    void Told(bool was, const std::string& why) {
        uploading = false;
        if (was) Send(Event::Error, {{"message", "The device does not answer."}, {"detail", why}});
    }

    void Load() {
        app::SessionSetup setup = options;
        setup.embeddedLink = [this](device::SimDevice& d) { return std::make_unique<EmbeddedChannel>(d, deviceM); };
        setup.embedded = [this](device::SimDevice* d) {
            std::lock_guard l(deviceM);
            served = d;
        };
        session = std::make_unique<app::DeviceSession>(std::move(setup));
        k = &session->kernel();
        com::ComPtr<hc::IKernelInformation> ki;
        com::Check(session->component().library().CreateInstance(session->component().library().identity().kernelInformation, hc::IID_IKernelInformation,
                                                     reinterpret_cast<void**>(ki.put())),
                   "create KernelInformation");
        for (const auto& t : kToolbar) {
            std::string menu;
            if (com::Failed(ki->StdMenuEntry(t.id, &menu)) || menu.empty()) continue;
            toolbar.push_back({{"entry", t.id}, {"label", t.label}, {"menu", menu}, {"icon", t.icon}});
        }
        auto bmp = [](ht::Picture* p) {
            auto bytes = plat::res::EncodeBmp(p->Width(), p->Height(), p->Pixels());
            return std::pair<std::string, std::string>{"image/bmp", std::string(bytes.begin(), bytes.end())};
        };
        com::ComPtr<ht::Picture> maker, device;
        std::lock_guard l(runM);
        if (com::Succeeded(ki->ManufacturerIcon(maker.put())) && maker) makerIcon = bmp(maker.get());
        if (com::Succeeded(ki->DeviceIcon(device.put())) && device) deviceIcon = bmp(device.get());
    }

    // Connects and reads the first screen; the rest of the upload follows in the background.
    // `retry`: an attempt after the device was lost, quiet until it succeeds. A failed attempt keeps
    // the values and their ages (stale) as they were.
    void Connect(bool retry = false) {
        if (!retry) {
            session->Connecting();
            Publish();
        }
        const bool was = session->link() != app::DeviceSession::Link::Lost;
        std::optional<app::StoredStart> stored;
        try {
            stored = session->Connect();
        } catch (const std::exception& e) {
            Told(was, e.what());
            return;
        }
        nextCycle = Clock::now();  // what is on screen read again at once
        refresher()->OnProgress([this](std::size_t, std::size_t queued) {
            if (uploading) Send(Event::Progress, {{"done", uploadTotal - std::min(uploadTotal, queued)}, {"total", uploadTotal}});
        });
        storedLine = stored ? stored->line : "";
        if (stored) return;
        Settle("root_menu");
        StartUpload(false);
    }

    void StartUpload(bool whole) {
        if (!Connected()) return;
        if (whole || !uploading) refresher()->WantAll();
        if (whole) storedLine.clear();  // the device's values replace the stored ones
        uploading = true;
        uploadTotal = refresher()->Queued();
        Send(Event::Progress, {{"done", 0}, {"total", uploadTotal}});
    }

    // One read of the upload at a time, between requests; the post-read actions and the audit when
    // it is complete. The trend's cycle when due.
    void Background() {
        const auto now = Clock::now();
        if (Reconnecting()) {
            if (auto due = session->ReconnectDue(); due && now >= *due) Connect(true);
            return;
        }
        if (!Connected()) return;
        if (refresher()->Queued() > 0) {
            refresher()->Step();
            if (refresher()->Queued() == 0 && uploading) {
                uploading = false;
                PostRead(refresher()->TakeRead());
                audit().Upload(*k, refresher()->result(), "web");
            }
            return;
        }
        if (trendWatchers > 0 && now >= nextTrend) {
            Trend();
            return;
        }
        if (!unsettled.empty()) {
            SettleWrites();
            return;
        }
        if (now >= nextCycle && Cycle(now)) return;
        // Nothing read for a while: look whether the device is still there (and keep its session).
        session->KeepAlive();
    }

    // One cycle of what tabs show: the DYNAMIC values on them read again. False when nothing is shown.
    bool Cycle(Clock::time_point now) {
        const std::vector<std::string> menus = screen.Menus(now, listeners.load() > 0);
        if (menus.empty()) return false;
        nextCycle = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(refresher()->CyclePeriod()));
        app::Names names = app::CycleNeeds(*k, menus);
        if (std::find(menus.begin(), menus.end(), "menu_Header") != menus.end())
            for (const char* v : kStatusVariables)
                if (k->IsVariable(v)) names.insert(v);
        refresher()->TakeHeard();  // what a bursting device published costs no poll
        refresher()->Cycle(names);
        refresher()->Drain(app::Refresher::Priority::Shown);
        if (!uploading) PostRead(refresher()->TakeRead());
        // Unchanged values are not pushed: this says they are fresh all the same.
        Send(Event::Cycle, {{"menus", menus}});
        return true;
    }

    // Writes whose outcome is unknown, read back: the page is told what the device holds.
    void SettleWrites() {
        for (auto it = unsettled.begin(); it != unsettled.end();) {
            if (!Reading()) return;
            const std::string name = it->first;
            refresher()->Invalidate({name});
            Fresh({name});
            if (!Connected()) return;  // lost again: settled after the next connect
            if (k->IsUnknown(name)) {
                Send(Event::WriteSettled, {{"variable", name}, {"confirmed", false}, {"value", nullptr},
                                       {"message", "The device has no way to read back " + Label(name) + ": whether it took " +
                                                       it->second.shownSent + " stays unknown."},
                                       {"detail", "no read command delivers " + name}});
            } else {
                view::VariableInfo v = View(lang).Variable(name);
                const std::string shown = v.value + (v.unit.empty() ? "" : " " + v.unit);
                const bool same = app::Confirms(it->second.sent, k->Value(name));
                Send(Event::WriteSettled, {{"variable", name}, {"confirmed", same}, {"value", v.value},
                                       {"message", same ? "The device confirms " + shown + "."
                                                        : "The device still has " + shown + ", not " + it->second.shownSent + "."}});
            }
            it = unsettled.erase(it);
        }
    }

    AsLeft ReadAsLeft(const std::function<bool()>& wanted, const std::function<app::UploadResult(app::Refresher&)>& read) {
        try {
            if (!wanted()) return {};
            if (!Connected()) return {false, std::nullopt, offline ? "the session is offline" : "the device is not connected"};
            uploading = false;  // not the page's upload: no tab is told
            PostRead(read(*refresher()).variables);
            return {true, audit().Upload(*k, refresher()->result(), "web"), {}};
        } catch (const std::exception& e) {
            return {false, std::nullopt, e.what()};
        }
    }

    void PostRead(const std::vector<std::string>& read) {
        if (read.empty() || !online()) return;
        for (const auto& f : app::RunPostReadActions(*k, *online(), read, options.maxCommands, options.audit, "web"))
            Send(Event::Error, {{"message", "A routine that follows reading values from the device did not complete."}, {"detail", f}});
    }
    std::string Label(const std::string& name) {
        try {
            const std::string l = View(lang).Variable(name).label;
            return l.empty() ? name : l;
        } catch (const com::ComError&) {
            return name;
        }
    }
    // A refused write in a user's words (the device's own text for its answer); the command and the
    // code are the detail.
    std::string Refusal(const app::WriteResult& w, std::int32_t command) {
        if (w.reply.commError) return "The device did not receive the request intact; it took nothing.";
        std::string text;
        if (online()) text = env::DictionaryText(online()->commands().ResponseDescription(command, w.reply.responseCode), lang);
        return text.empty() ? "The device refused it without giving a reason." : "The device refused it: " + text + ".";
    }

    // What a screen of `menu` shows, read when stale (what is read first, before the upload's rest).
    void Settle(const std::string& menu) {
        if (!Reading()) return;
        try {
            refresher()->Show(menu);
            if (!uploading) PostRead(refresher()->TakeRead());
        } catch (const hart::Error& e) {
            Lost(e.what());
        }
    }
    void Fresh(const app::Names& names) {
        if (!Reading()) return;
        try {
            refresher()->Want(names, app::Refresher::Priority::Shown);
            refresher()->Drain(app::Refresher::Priority::Shown);
            if (!uploading) PostRead(refresher()->TakeRead());
        } catch (const hart::Error& e) {
            Lost(e.what());
        }
    }

    Ages AgesOf() {
        Ages a;
        a.age = [this](std::string_view name) -> std::optional<double> {
            if (offline || !refresher()) return std::nullopt;
            return refresher()->Age(name);
        };
        a.stale = [this](std::string_view name) {
            if (offline || !refresher()) return false;
            return !session->Connected() || refresher()->Stale(name);
        };
        return a;
    }

    // Pushes what changed since the last push: values, the hint to reload the open menus a changed
    // value is on, and the state. `mayWait`: an upload's step, whose values may wait for the next
    // push (an upload sets the array index at every step; the tabs hear a few times a second).
    void Publish(bool mayWait = false) {
        if (!k) return;
        const auto now = Clock::now();
        if (!mayWait || !uploading || now - lastValues >= kValuesEvery) PublishValues(now);
        Json state = State();
        Json compared = state;
        compared.erase("upload");
        if (compared != lastState) {
            lastState = compared;
            Send(Event::State, state);
        }
    }

    // What the page shows of a value, without its age (which changes all the time).
    Json Shown(view::MenuView& view, const std::string& name, const Ages& ages) {
        view::VariableInfo v = view.Variable(name);
        const com::Variant& raw = k->Value(name);
        return {{"value", PageValue(v, raw)}, {"unit", v.unit}, {"invalid", !v.valid}, {"notRead", raw.empty() && !v.unknown},
                {"stale", ages.age(name).has_value() && ages.stale(name)}};
    }

    void PublishValues(Clock::time_point now) {
        const Ages ages = AgesOf();
        std::set<std::string> candidates;
        bool moved = false;  // a value itself changed, not only its staleness
        for (const auto& it : k->items()) {
            if (it.kind != ht::KindVariable) continue;
            auto found = last.find(it.name);
            const com::Variant& raw = k->Value(it.name);
            const bool unknown = k->IsUnknown(it.name);
            if (found == last.end() || !(found->second.raw == raw) || found->second.unknown != unknown) {
                candidates.insert(it.name);
                moved = true;
            } else if (found->second.shown.is_object() &&
                       found->second.shown["stale"].get<bool>() != (ages.age(it.name).has_value() && ages.stale(it.name))) {
                candidates.insert(it.name);
            }
        }
        if (candidates.empty()) return;
        // Validity and units follow other values: once one moved, what the open menus show is
        // looked at again too.
        const std::vector<std::string> open = screen.Menus(now, listeners.load() > 0);
        std::map<std::string, app::Names> needs;
        if (moved)
            for (const auto& menu : open) {
                try {
                    needs[menu] = app::ScreenNeeds(*k, menu);
                } catch (const com::ComError&) {
                    continue;
                }
                for (const auto& n : needs[menu])
                    if (k->IsVariable(n)) candidates.insert(n);
            }
        Json values = Json::object();
        std::set<std::string> changed;  // more than the staleness
        view::MenuView& view = View(lang);
        for (const auto& name : candidates) {
            Pushed& p = last[name];
            p.raw = k->Value(name);
            p.unknown = k->IsUnknown(name);
            Json shown;
            try {
                shown = Shown(view, name, ages);
            } catch (const com::ComError&) {
                continue;
            }
            if (shown == p.shown) continue;
            Json was = p.shown, is = shown;
            if (was.is_object()) was.erase("stale");
            is.erase("stale");
            if (was != is) changed.insert(name);
            p.shown = shown;
            shown["age"] = AgeJson(name);
            values[name] = std::move(shown);
        }
        if (values.empty()) return;
        lastValues = now;
        if (!changed.empty()) statusHistory.Observe(*k);
        Send(Event::Values, values);
        // Only the open menus a changed value is on need a reload; staleness the page marks itself.
        Json menus = Json::array();
        for (const auto& [menu, names] : needs)
            if (std::any_of(names.begin(), names.end(), [&](const std::string& n) { return changed.count(n) > 0; })) menus.push_back(menu);
        if (!menus.empty()) Send(Event::Menus, {{"menus", menus}});
    }
    Json AgeJson(const std::string& name) {
        auto a = AgesOf().age(name);
        return a ? Json(*a) : Json(nullptr);
    }

    Json State() {
        Json s;
        s["mode"] = offline ? "offline" : "online";
        s["connection"] = Connection();
        Json dev = {{"describe", online() ? online()->Describe() : ""}};
        if (k && k->IsVariable("tag")) dev["tag"] = k->Value("tag").isText() ? k->Value("tag").str() : "";
        if (online()) {
            dev["manufacturer"] = online()->identity().manufacturer;
            dev["deviceType"] = online()->identity().deviceType;
            dev["deviceId"] = online()->identity().deviceId;
        }
        s["device"] = dev;
        // An upload the device's loss stopped says so until it starts again; offline there is none.
        const std::size_t total = offline ? 0 : uploadTotal;
        const std::size_t done = total - std::min(total, refresher() ? refresher()->Queued() : 0);
        const bool stopped = !offline && !uploading && done < total && !Connected();
        s["upload"] = {{"done", done}, {"total", total}, {"running", !stopped}};
        if (stopped) s["upload"]["stopped"] = session ? session->lostWhy() : "";
        s["languages"] = Json::array();
        for (const auto& l : view::Languages()) s["languages"].push_back({{"code", l.code}, {"name", l.name}});
        s["writeProtected"] = WriteProtected();
        s["toolbar"] = toolbar;
        s["store"] = static_cast<bool>(options.snapshots);
        s["snapshot"] = snapshot ? Json(*snapshot) : Json(nullptr);
        s["stored"] = storedLine.empty() || offline ? Json(nullptr) : Json(storedLine);
        s["deviceReach"] = offline ? (NoDevice() ? Json("no-device") : Json(nullptr)) : Json(nullptr);
        return s;
    }
    bool WriteProtected() {
        if (!k || !k->IsVariable("write_protect")) return false;
        auto n = k->Value("write_protect").integer();
        return n && *n == 1;
    }

    // ---- requests ----

    Json Handle(const RouteMatch& route, const std::map<std::string, std::string>& query, const Json& body) {
        // While a method waits in a dialog the device is its: reads come from the values held.
        if (route.route->method == "POST" && serving > 0 && route.route->op != Op::Trend)
            throw BadRequest("a method is running on this device", 409);
        switch (route.route->op) {
            case Op::State: return State();
            case Op::Menu: {
                const std::string& name = route.param("name");
                view::MenuView& view = View(query);
                if (!k->Find(name, ht::KindMenu)) throw BadRequest("no menu named '" + name + "'", 404);
                screen.Saw(name, Clock::now());
                Settle(name);
                return MenuJson(*k, view, name, AgesOf());
            }
            case Op::Header: return Header(View(query));
            case Op::Methods: return UserMethodsJson(*k, View(query));
            case Op::Status: {
                app::Names names;
                for (const auto& [n, bits] : statusHistory.bytes().Of(*k)) names.insert(n);
                Fresh(names);
                return StatusDisplayJson(*k, View(query), statusHistory, AgesOf());
            }
            case Op::Variable:
            case Op::Edit: {
                const std::string& name = route.param("name");
                view::MenuView& view = View(query);
                if (!k->IsVariable(name)) throw BadRequest("no variable named '" + name + "'", 404);
                if (route.route->op == Op::Edit) return Edit(name, body, view);
                Fresh({name});
                return VariableJson(name, view);
            }
            case Op::TrendInfo: return TrendInfo(View(query));
            case Op::Trend: {
                if (!body.is_object() || !body.contains("on") || !body["on"].is_boolean()) throw BadRequest("want {\"on\": true|false}");
                trendWatchers = std::max(0, trendWatchers + (body["on"].get<bool>() ? 1 : -1));
                nextTrend = Clock::now();
                return {{"on", trendWatchers > 0}};
            }
            case Op::Print: return Print(View(query));
            case Op::Connect:
                offline = false;
                snapshot.reset();
                Connect();
                return State();
            case Op::Upload:
                if (!Connected()) throw BadRequest("no device: " + std::string(offline ? "the session is offline" : "not connected"), 409);
                StartUpload(true);
                return {{"started", true}};
            case Op::Snapshots:
                if (!options.snapshots) throw BadRequest("no device store in this build", 404);
                return options.snapshots();
            case Op::Offline: {
                if (!options.applySnapshot) throw BadRequest("no device store in this build", 404);
                if (!body.is_object() || !body.contains("snapshot")) throw BadRequest("want {\"snapshot\": ID}");
                // A number only: a file name would have the server read its files ("-": its standard input).
                const Json& id = body["snapshot"];
                const std::string text =
                    id.is_number_integer() ? std::to_string(id.get<std::int64_t>()) : id.is_string() ? id.get<std::string>() : "";
                if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) throw BadRequest("want {\"snapshot\": NUMBER}");
                std::int64_t n = 0;
                try {
                    n = options.applySnapshot(*k, text);
                } catch (const std::invalid_argument& e) {
                    throw BadRequest(e.what(), 404);
                }
                offline = true;
                uploading = false;
                snapshot = n;
                offlineWhich = text;
                offlineEdits.clear();
                return State();
            }
            case Op::OfflineSave:
                if (!offline || !options.saveSnapshot) throw BadRequest("not offline", 409);
                return {{"snapshot", options.saveSnapshot(*k, snapshot.value_or(0), offlineEdits)}};
            case Op::OfflineCompare:
            case Op::OfflinePlan:
            case Op::OfflineRestore: return AgainstDevice(route.route->op, body);
            case Op::Report: {
                if (!options.report) throw BadRequest("no device store in this build", 404);
                // Numbers only, as for offline: a file name would have the server read its files.
                auto number = [&](const char* key) {
                    auto it = query.find(key);
                    const std::string text = it == query.end() ? "" : it->second;
                    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
                        throw BadRequest("want ?found=NUMBER&left=NUMBER");
                    return text;
                };
                const std::string found = number("found"), left = number("left");
                try {
                    return options.report(found, left);
                } catch (const std::invalid_argument& e) {
                    throw BadRequest(e.what(), 404);
                }
            }
            case Op::Online:
                offline = false;
                snapshot.reset();
                offlineEdits.clear();
                if (session && session->Connected()) StartUpload(true);
                else Connect();
                return State();
            // Answered by the server or at once (PageSession::Request), never on the worker.
            case Op::Events:
            case Op::DeviceIcon:
            case Op::MakerIcon:
            case Op::StartMethod:
            case Op::Run:
            case Op::AnswerRun: break;
        }
        throw BadRequest("no such request: " + std::string(route.route->method) + " " + std::string(route.route->pattern), 404);
    }

    Json VariableJson(const std::string& name, view::MenuView& view) {
        view::VariableInfo v = view.Variable(name);
        bool writable = false;
        if (online()) writable = app::FindWriteRoute(*k, online()->commands(), name).has_value();
        Json j = VariableInfoJson(v, k->Value(name), AgesOf());
        j["writable"] = writable;
        j["writeProtected"] = WriteProtected();
        return j;
    }

    Json Header(view::MenuView& view) {
        app::Names names;
        for (const char* s : kStatusVariables)
            if (k->IsVariable(s)) names.insert(s);
        screen.Saw("menu_Header", Clock::now(), true);
        Settle("menu_Header");
        Fresh(names);
        Json h = MenuJson(*k, view, "menu_Header", AgesOf());
        h.erase("name");
        h["identity"] = IdentityJson(*k, view);
        h["status"] = Json::array();
        for (const char* s : kStatusVariables)
            if (k->IsVariable(s)) h["status"].push_back(StatusJson(*k, view, s));
        h["age"] = AgeJson("device_status");
        return h;
    }

    // The variables of the trend menu and of its submenus.
    std::vector<std::string> TrendVariables() {
        std::vector<std::string> out;
        view::MenuView& view = View("en");
        std::function<void(const std::string&, int)> walk = [&](const std::string& menu, int depth) {
            for (const auto& e : view.Menu(menu, false).entries) {
                if (e.kind == view::EntryInfo::Kind::Variable) out.push_back(e.name);
                else if (e.kind == view::EntryInfo::Kind::Menu && depth < 4) walk(e.name, depth + 1);
            }
        };
        if (k->Find("menuObserveTrend", ht::KindMenu)) walk("menuObserveTrend", 0);
        return out;
    }
    double TrendPeriod() const {
        double p = refresher() ? refresher()->settings().dynamicEvery : 0;
        return p > 0 ? p : 1;
    }
    Json TrendInfo(view::MenuView& view) {
        Json t = {{"menu", "menuObserveTrend"}, {"label", view.Menu("menuObserveTrend", false).label}, {"period", TrendPeriod()}};
        t["variables"] = Json::array();
        for (const auto& n : TrendVariables()) {
            view::VariableInfo v = view.Variable(n);
            t["variables"].push_back({{"name", n}, {"label", v.label}, {"unit", v.unit}, {"displayFormat", v.displayFormat}});
        }
        return t;
    }
    void Trend() {
        nextTrend = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(TrendPeriod()));
        std::vector<std::string> vars = TrendVariables();
        refresher()->Invalidate(vars);
        refresher()->Want(app::Names(vars.begin(), vars.end()), app::Refresher::Priority::Shown);
        refresher()->Drain(app::Refresher::Priority::Shown);
        if (!uploading) PostRead(refresher()->TakeRead());
        Json values = Json::object();
        for (const auto& n : vars)
            if (auto d = k->Value(n).number(); d && !k->Value(n).empty()) values[n] = *d;
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
        Send(Event::Trend, {{"t", ms}, {"values", values}});
    }

    Json Print(view::MenuView& view) {
        const std::string root = "menu_Print_Online";
        if (!k->Find(root, ht::KindMenu)) throw BadRequest("the description has no " + root, 404);
        Json tree = Json::array();
        std::vector<std::string> path{root};
        std::function<void(const std::string&, int)> walk = [&](const std::string& menu, int depth) {
            Settle(menu);
            for (const auto& e : view.Menu(menu, true, true).entries) {
                tree.push_back(PrintRowJson(*k, view, e, depth));
                if (e.kind == view::EntryInfo::Kind::Menu && std::find(path.begin(), path.end(), e.name) == path.end()) {
                    path.push_back(e.name);
                    walk(e.name, depth + 1);
                    path.pop_back();
                }
            }
        };
        walk(root, 0);
        return {{"label", view.Menu(root, false).label}, {"tree", tree}, {"user", UserName()}};
    }

    // ---- offline against the device ----

    // Why the offline configuration cannot be compared with a device or written to one: a session
    // started offline without a device named has none to reach.
    std::optional<std::string> NoDevice() const {
        if (!options.startOffline.empty() && options.device.empty() && !online())
            return "no device to compare with or write to: this session started offline without --device";
        return std::nullopt;
    }
    Json AgainstDevice(Op op, const Json& body);

    // ---- edits and methods ----

    Json Edit(const std::string& name, const Json& body, view::MenuView& view);
    void RunMethod(std::int64_t run, const std::string& method);
    std::int64_t NewRun(const std::string& method) {
        std::lock_guard l(runM);
        // The page asks for a run's record soon after it ends: the last few are enough.
        while (runs.size() >= 64 && runs.begin()->second.done) runs.erase(runs.begin());
        runs[nextRun] = {method};
        return nextRun++;
    }
    void EndRun(std::int64_t run, const env::RunResult& r, const std::string& message) {
        Json commands = CommandsOf(r.transcript);
        std::lock_guard l(runM);
        RunRecord& rec = runs[run];
        rec.done = true;
        rec.ok = com::Succeeded(r.hr) && r.noAnswerFor.empty() && !r.endedByUser;
        rec.transcript = r.transcript;
        rec.commands = std::move(commands);
        Send(Event::RunEnd, {{"run", run}, {"method", rec.method}, {"ok", rec.ok}, {"message", message}, {"reason", Reason(r)}});
    }
    // The commands a run sent, for its readable steps: by number, whether it reads or writes, the
    // labels of the values it carries, and each answer's text ({"40": {"writes", "values", "answers":
    // {"0": "..."}}}).
    Json CommandsOf(const Json& transcript) {
        Json out = Json::object();
        if (!online() || !transcript.is_object()) return out;
        hart::KernelCommands& commands = online()->commands();
        view::MenuView& view = View(lang);
        for (const auto& e : transcript.value("events", Json::array())) {
            const std::string op = e.value("op", "");
            if ((op != "Send" && op != "SendCommand") || !e.contains("command") || !e["command"].is_number_integer()) continue;
            const std::int32_t n = e["command"].get<std::int32_t>();
            const std::string key = std::to_string(n);
            if (!out.contains(key)) {
                Json c = {{"writes", false}, {"values", Json::array()}, {"answers", Json::object()}};
                try {
                    const hart::CommandLayout l = commands.Layout(n);
                    c["writes"] = l.operation != 0;
                    std::set<std::string> seen;
                    for (const auto& f : l.operation != 0 ? l.request : l.reply)
                        if (f.kind == hart::Field::Kind::Variable && !f.index && seen.insert(f.name).second) c["values"].push_back(Label(f.name));
                } catch (const std::exception&) {
                    // a command the description cannot lay out now: its number stands alone
                }
                out[key] = std::move(c);
            }
            const std::int32_t code = e.value("response_code", 0);
            Json& answers = out[key]["answers"];
            if (!answers.contains(std::to_string(code))) answers[std::to_string(code)] = view.Text(commands.ResponseDescription(n, code));
        }
        return out;
    }
    env::Answer Ask(const env::Dialog& d);
    void ServeMeanwhile();
    // Why a run did not end normally, in a user's words (the message keeps the technical account).
    static std::string Reason(const env::RunResult& r) {
        if (com::Succeeded(r.hr) && r.noAnswerFor.empty() && !r.endedByUser) return {};
        if (!r.noAnswerFor.empty()) return "no one answered its question";
        if (r.endedByUser) return "it was ended by the user";
        auto has = [&](const char* what) { return r.error.find(what) != std::string::npos; };
        if (has("no valid reply") || has("cannot connect") || has("timed out") || has("timeout") || has("not answer"))
            return "the device stopped answering";
        if (has("response code")) return "the device refused one of its steps";
        if (has("a method is running")) return "another method holds the device";
        if (has("offline") || has("not connected")) return "it needs a connected device";
        return "it stopped on an error";
    }
};

namespace {

// Answers a run's dialogs from the page: each becomes a `dialog` event, and the worker waits for
// the answer the page posts (DelayFor is shown for its time). With no tab listening for too long the
// run is aborted.
class PageOperator final : public env::Operator {
public:
    explicit PageOperator(PageSession::Impl& s) : s_(s) {}
    env::Answer Ask(const env::Dialog& d) override { return s_.Ask(d); }

private:
    PageSession::Impl& s_;
};

// As the shell says it: a method that ends through its abort methods (the loop test's End) ended.
std::string MethodMessage(const std::string& method, const env::RunResult& r) {
    const std::string m = "Method " + method;
    if (!r.noAnswerFor.empty()) return m + " stopped: " + r.noAnswerFor + ".";
    if (r.endedByUser) return m + " ended by the user.";
    if (com::Failed(r.hr)) return m + " failed: " + r.error;
    std::string names;
    if (r.transcript.is_object() && r.transcript.value("aborted", false))
        for (const auto& a : r.transcript.value("abort_methods", Json::array())) names += (names.empty() ? "" : ", ") + a.get<std::string>();
    return m + " ended" + (names.empty() ? "" : " (through its abort methods: " + names + ")") + ".";
}

// A dialog no one will answer (the server stops, every tab has gone): the run is aborted and its
// abort methods run to their end. Their notices and waits are passed at once so that they reach the
// device (a fixed output goes back to the loop); only a question no one can answer ends them.
env::Answer::Kind Unattended(const env::Dialog& d) {
    if (!d.runAborted) return env::Answer::Abort;
    const bool notice = d.op == "Acknowledgement" || d.op == "DelayFor" || d.op == "DisplayResponseStatus";
    return notice ? env::Answer::Ok : env::Answer::EndRun;
}

}  // namespace

env::Answer PageSession::Impl::Ask(const env::Dialog& d) {
    std::unique_lock l(runM);
    const std::int64_t id = nextDialog++;
    pending = {currentRun, id, std::nullopt, !d.variable.empty() && !d.current.empty() && !d.current.isText() && d.current.number()};
    Json choices = Json::array();
    if (!d.options.empty())
        for (std::size_t start = 0;;) {
            auto semi = d.options.find(';', start);
            choices.push_back(std::string(d.options.substr(start, semi - start)));
            if (semi == std::string_view::npos) break;
            start = semi + 1;
        }
    Json current = nullptr;
    if (d.current.isText()) current = d.current.str();
    else if (auto n = d.current.number(); n && !d.current.empty()) current = *n;
    Json event = {{"run", currentRun},          {"id", id},           {"op", std::string(d.op)},
                  {"text", std::string(d.shown)}, {"options", choices}, {"variable", std::string(d.variable)},
                  {"current", current},          {"seconds", d.seconds}, {"command", d.command},
                  {"responseCode", d.responseCode}};
    l.unlock();
    Send(Event::Dialog, event);
    l.lock();
    auto answered = [&] { return stop || ending || pending.answer.has_value(); };
    env::Answer a;
    // DelayFor is shown for its time (an abort posted meanwhile ends the wait); the others wait for
    // their answer. Other tabs' requests are answered meanwhile, and the device's session kept.
    const bool delay = d.op == "DelayFor";
    const auto until = Clock::now() + std::chrono::seconds(std::max(0, d.seconds));
    for (;;) {
        const auto slice = Clock::now() + std::chrono::milliseconds(200);
        if (runCv.wait_until(l, delay ? std::min(slice, until) : slice, answered)) break;
        l.unlock();
        ServeMeanwhile();
        l.lock();
        if (answered()) break;
        if (delay && Clock::now() >= until) break;
        if (!delay && listeners.load() == 0 &&
            Clock::now() - lastListener > std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.abandonAfter))) {
            a.kind = Unattended(d);
            a.error = "no page answered";
            pending = {};
            return a;
        }
    }
    if (stop || ending) {
        a.kind = Unattended(d);
        a.error = "the server stopped";
    } else if (pending.answer) {
        a = *pending.answer;
        // Cancelling while the abort methods run ends the run, as at a terminal.
        if (a.kind == env::Answer::Abort && d.runAborted) a.kind = env::Answer::EndRun;
    }
    pending = {};
    return a;
}

void PageSession::Impl::ServeMeanwhile() {
    ++serving;
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard l(m);
            if (stop || jobs.empty()) break;
            job = std::move(jobs.front());
            jobs.pop_front();
        }
        try {
            job();
        } catch (const std::exception& e) {
            Send(Event::Error, {{"message", e.what()}});
        }
    }
    --serving;
    // A dialog left open for long would let the HART-IP session lapse under the method.
    if (Connected()) try {
            session->KeepAlive();
        } catch (const hart::Error& e) {
            Lost(e.what());
        }
}

void PageSession::Impl::RunMethod(std::int64_t run, const std::string& method) {
    env::RunResult r;
    if (serving > 0) {
        r.hr = com::E_FAIL;
        r.error = "a method is running on this device";
    } else if (!Connected()) {
        r.hr = com::E_FAIL;
        r.error = offline ? "methods need a device: the session is offline" : "the device is not connected";
    } else {
        PageOperator op(*this);
        currentRun = run;
        methodRunning = true;
        struct Release {
            std::atomic<bool>& flag;
            ~Release() { flag = false; }
        } release{methodRunning};
        env::MethodHost mh(*k, op, online()->device(), online()->MethodOptions(options.maxCommands));
        r = mh.Run(method);
        currentRun = 0;
        audit().Method(*k, online()->commands(), method, r, "web");
    }
    EndRun(run, r, MethodMessage(method, r));
}

Json PageSession::Impl::Edit(const std::string& name, const Json& body, view::MenuView& view) {
    if (!body.is_object() || !body.contains("value") || !body["value"].is_string()) throw BadRequest("want {\"value\": \"text\"}");
    const std::string text = body["value"].get<std::string>();
    Fresh({name});
    view::VariableInfo v = view.Variable(name);
    auto shown = [&] { return view.Variable(name).value; };
    if (!v.writable) throw BadRequest((v.label.empty() ? name : v.label) + " is read-only");
    if (offline || !online()) {
        com::Variant value;
        try {
            value = app::ParseEdit(v, text);
        } catch (const std::invalid_argument& e) {
            throw BadRequest(e.what());
        }
        if (!offline) throw BadRequest("the device is not connected", 409);
        // A unit re-expresses the values held in it, as the device would; all of them are saved.
        const std::vector<std::string> changed = app::SetOffline(*k, name, value);
        Json followed = Json::array();
        for (const auto& c : changed) {
            offlineEdits[c] = k->Value(c);
            if (c != name) {
                view::VariableInfo f = view.Variable(c);
                followed.push_back({{"name", c}, {"label", f.label}, {"value", f.value}, {"unit", f.unit}});
            }
        }
        std::string message = "Set in the offline configuration.";
        if (!followed.empty()) message += " " + std::to_string(followed.size()) + " values held in the unit now read in the new one.";
        return {{"accepted", true}, {"message", message}, {"value", shown()}, {"followed", followed}};
    }
    if (!Connected()) throw BadRequest("the device is not connected", 409);
    // A typing error is the page's before any action runs.
    try {
        app::ParseEdit(v, text);
    } catch (const std::invalid_argument& e) {
        throw BadRequest(e.what());
    }
    PageOperator op(*this);
    env::RunOptions opts = online()->MethodOptions(options.maxCommands);
    std::int64_t run = 0;
    auto actionRun = [&](const std::string& what) {
        if (!run) run = NewRun(what + " of " + name);
        currentRun = run;
        methodRunning = true;
    };
    struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag = false; }
    } release{methodRunning};
    auto endRun = [&](bool ok, const std::string& message) {
        methodRunning = false;
        if (!run) return;
        env::RunResult r;
        if (!ok) r.hr = com::E_FAIL;
        EndRun(run, r, message);
        currentRun = 0;
    };
    auto failedText = [](const env::RunResult& r) {
        return "The action " + r.transcript.at("method").get<std::string>() + " failed: " + (r.noAnswerFor.empty() ? r.error : r.noAnswerFor);
    };
    const std::string actionFailed = "An action that goes with this value did not complete.";
    if (!v.preEdit.empty()) {
        actionRun("pre-edit actions");
        auto runs = app::RunActions(*k, op, online()->device(), v.preEdit, name, opts);
        if (const env::RunResult* f = app::RecordActions(*k, online()->commands(), audit(), runs, "web, pre-edit action")) {
            endRun(false, failedText(*f));
            return {{"accepted", false}, {"message", actionFailed + " Nothing was written."}, {"detail", failedText(*f)}, {"value", shown()}};
        }
        v = view.Variable(name);  // the actions may change what is offered
    }
    com::Variant value;
    try {
        value = app::ParseEdit(v, text);
    } catch (const std::invalid_argument& e) {
        endRun(false, e.what());
        throw BadRequest(e.what());
    }
    if (!v.postEdit.empty() || !v.postWrite.empty()) actionRun("edit actions");
    app::EditRequest req{&v, value, "web", opts, [this](const std::vector<std::string>& read) { PostRead(read); }};
    app::EditResult r = app::CommitEdit(*k, *online(), refresher(), op, audit(), req);
    using O = app::EditResult::Outcome;
    // An unknown outcome is no success: a warning, settled by a read-back (write-settled).
    Json out = {{"accepted", r.outcome != O::ActionFailed && r.outcome != O::Refused && r.outcome != O::Unknown}};
    // The message in a user's words; commands, codes and names go to the detail.
    std::string message;
    std::vector<std::string> detail;
    auto command = [&] { return "command " + std::to_string(r.route->command) + " (" + online()->commands().Name(r.route->command) + ")"; };
    switch (r.outcome) {
        case O::ActionFailed:
            message = actionFailed, out["outcome"] = "action-failed";
            detail.push_back(failedText(*r.failed));
            break;
        case O::HostOnly:
            message = "Set in this program only: the device has no command that writes " + Label(name) + ".", out["outcome"] = "host";
            break;
        case O::WrittenByActions:
            message = "Written by the actions that go with this value.";
            detail.push_back(command());
            out["outcome"] = "written";
            break;
        case O::Unknown:
            message = "No valid reply from the device: it may or may not have taken " + text + "; the value shows as unknown until it is read back.";
            detail.push_back(r.write.message);
            out["outcome"] = "unknown";
            unsettled[name] = {value, text};
            break;
        case O::Refused:
            message = Refusal(r.write, r.route->command), out["outcome"] = "refused";
            detail.push_back(r.write.message);
            break;
        case O::Written:
            message = "Written; the device confirms it.";
            detail.push_back(command());
            out["outcome"] = "written";
            break;
    }
    if (!r.rereadError.empty()) {
        message += " Then the device stopped answering.";
        detail.push_back(r.rereadError);
        Lost(r.rereadError);
    }
    if (r.postWriteFailed) {
        message += " " + actionFailed;
        detail.push_back(failedText(*r.postWriteFailed));
    }
    std::string details;
    for (const auto& d : detail) details += (details.empty() ? "" : "; ") + d;
    endRun(out["accepted"].get<bool>(), details.empty() ? message : message + " (" + details + ")");
    out["message"] = message;
    if (!details.empty()) out["detail"] = details;
    out["value"] = shown();
    out["shown"] = PageValue(view.Variable(name), k->Value(name));
    out["unit"] = view.Variable(name).unit;
    if (run) out["run"] = run;
    // Read back at once when the device still answers (told after this answer, as an event); else
    // once it is back.
    if (!unsettled.empty()) Post([this] {
            if (Reading()) SettleWrites();
        });
    return out;
}

#if DDHOST_STORE
namespace {

// A plan's fingerprint (FNV-1a): the page sends it back with the confirmation, and only the plan
// the server would make now, for the same device, is executed.
std::string PlanId(std::initializer_list<std::string> parts) {
    std::uint64_t h = 1469598103934665603ull;
    for (const auto& part : parts) {
        for (unsigned char c : part) h = (h ^ c) * 1099511628211ull;
        h = (h ^ 0xffu) * 1099511628211ull;
    }
    static const char* const kHex = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, h >>= 4) out[static_cast<std::size_t>(i)] = kHex[h & 0xf];
    return out;
}

std::string Title(const store::RestoreItem& i) { return i.label.empty() ? i.name : i.label + " [" + i.name + "]"; }

// One variable's outcome as `ddhost restore` prints it, and a word for the page's styling. Only
// "written" and "confirmed" are successes; an unknown outcome not settled by a read-back is none.
Json OutcomeJson(const store::ItemOutcome& r, const std::string& reason) {
    const store::RestoreItem& i = *r.item;
    std::string status, line;
    if (!r.skipped.empty()) {
        status = "skipped";
        line = "skipped: " + Title(i) + ": " + r.skipped;
    } else if (r.ok()) {
        status = r.result.unknown ? "confirmed" : "written";
        line = std::string("written") + (r.result.unknown ? " (confirmed by read-back)" : "") + ": " + Title(i) + " = " + r.readValue;
    } else if (r.notSent()) {
        status = "not-sent";
        line = "NOT sent: " + Title(i) + ": " + r.result.message;
    } else if (!r.result.accepted) {
        status = r.result.unknown ? "unknown" : "refused";
        line = "NOT written: " + Title(i) + ": " + r.result.message;
    } else {
        status = "mismatch";
        line = "written but reads back " + (r.readValue.empty() ? std::string("nothing") : r.readValue) + ": " + Title(i);
    }
    return {{"name", i.name}, {"label", i.label}, {"wanted", i.wanted}, {"value", r.readValue}, {"status", status}, {"ok", r.ok()},
            {"line", line}, {"outcome", r.Outcome()}, {"command", r.write->command}, {"reason", reason}};
}

}  // namespace
#endif

// The offline configuration (the snapshot with the offline edits) against the connected device: the
// differences, the plan that writes it (as `ddhost restore` plans it), or that plan executed once
// the page confirms it. The device is read into the kernel for it; the offline configuration goes
// back into the kernel afterwards, whatever happens.
Json PageSession::Impl::AgainstDevice(Op op, const Json& body) {
#if !DDHOST_STORE
    (void)op;
    (void)body;
    throw BadRequest("no device store in this build", 404);
#else
    if (!options.loadSnapshot || !options.openStore || !options.deviceKey) throw BadRequest("no device store in this build", 404);
    if (!offline) throw BadRequest("not offline", 409);
    bool force = false;
    if (op == Op::OfflineRestore) {
        if (!body.is_object() || !body.contains("plan") || !body["plan"].is_string() || (body.contains("force") && !body["force"].is_boolean()))
            throw BadRequest("want {\"plan\": \"ID\", \"force\": false}");
        force = body.value("force", false);
    }
    if (auto why = NoDevice()) throw BadRequest(*why, 409);
    store::Snapshot target;
    try {
        target = options.loadSnapshot(offlineWhich);
    } catch (const std::exception& e) {
        throw BadRequest(std::string("the offline configuration's snapshot cannot be read: ") + e.what(), 409);
    }
    for (const auto& edit : offlineEdits) {
        const std::string& name = edit.first;
        auto it = std::find_if(target.values.begin(), target.values.end(), [&](const store::StoredValue& v) { return v.name == name; });
        if (it == target.values.end()) it = target.values.insert(target.values.end(), store::StoredValue{name, {}, {}});
        it->value = edit.second;
        it->command = "edited offline";
    }
    store::KeepUnits(*k, target);  // the kernel holds the offline configuration still
    struct PutBack {
        Kernel& k;
        const store::Snapshot& target;
        ~PutBack() { store::Apply(k, target); }
    } putBack{*k, target};
    const std::string name = snapshot && *snapshot ? "snapshot " + std::to_string(*snapshot) : offlineWhich;

    // Offline stays offline: the device is reached, nothing of it read into the offline view.
    if (!session->Connected()) {
        Connect();
        if (!session->Connected()) throw BadRequest("The device does not answer.", 409, {{"detail", session->lostWhy()}});
    }
    if (auto why = store::Foreign(target, online()->identity())) throw BadRequest("the device is not one this configuration is for: " + *why, 409);
    const char* task = op == Op::OfflineCompare ? "compare" : op == Op::OfflinePlan ? "plan" : "restore";
    app::Refresher reader(*k, *online());
    reader.OnProgress([this, task](std::size_t sent, std::size_t queued) {
        Send(Event::Progress, {{"task", task}, {"step", "read"}, {"done", sent}, {"total", sent + queued}});
    });
    store::ReadForRestore(*k, reader, online()->commands(), target);
    reader.OnProgress({});
    const store::DeviceKey key = options.deviceKey(online()->identity());
    const std::string device = online()->Describe();

    if (op == Op::OfflineCompare) {
        store::Snapshot read = store::Capture(*k, key, reader.result(), "web");
        std::vector<std::string> only;
        for (const auto& v : read.values)
            if (target.Find(v.name)) only.push_back(v.name);
        Json j = store::DiffJson(store::Compare(*k, target, read, only, true), "offline " + name, "the device");
        j["device"] = device;
        j["compared"] = only.size();
        return j;
    }

    const store::RestorePlan plan = store::PlanRestore(*k, online()->commands(), target);
    const std::string text = store::PlanText(plan);
    const auto other = store::OtherRevision(target, online()->identity());
    Json planJson = {{"id", PlanId({text, key.Text(), device, other.value_or("")})},
                     {"title", "Plan for " + name + (offlineEdits.empty() ? "" : " with the offline changes") + " (" + target.device.Text() +
                                   ", taken " + target.taken + "):"},
                     {"text", text},
                     {"count", plan.Count()},
                     {"agreeing", plan.agreeing},
                     {"following", plan.following},
                     {"notes", store::RevisionNotes(target, online()->identity())},
                     {"otherRevision", other ? Json(*other) : Json(nullptr)},
                     {"device", device}};
    planJson["writes"] = Json::array();
    for (const auto& w : plan.writes) {
        Json items = Json::array();
        for (const auto& i : w.items) items.push_back({{"name", i.name}, {"label", i.label}, {"now", i.now}, {"wanted", i.wanted}});
        planJson["writes"].push_back({{"command", w.command}, {"rank", w.rank}, {"items", items}});
    }
    if (op == Op::OfflinePlan) return planJson;

    // Only the plan the page showed, and a device of another revision only when confirmed as such.
    if (body["plan"].get<std::string>() != planJson["id"].get<std::string>())
        throw BadRequest("the device or the offline configuration changed since the plan was shown: nothing was written; look at the plan again",
                         409, {{"stale", true}, {"plan", planJson}});
    if (other && !force)
        throw BadRequest("not written: " + *other + " (confirm to write anyway)", 409, {{"needsForce", true}, {"plan", planJson}});

    auto db = options.openStore();
    const std::optional<std::int64_t> found = audit().Upload(*k, reader.result(), "restore");
    const std::string asFound = found ? "; snapshot " + std::to_string(*found) + " as found" : std::string();
    if (plan.writes.empty()) {
        store::AuditEntry none;
        none.device = key;
        none.action = "restore";
        none.variable = name;
        none.origin = "web";
        none.outcome = "nothing to write: the device agrees" + asFound;
        db->Append(none);
        return {{"outcomes", Json::array()}, {"written", 0}, {"failed", 0}, {"differences", Json::array()}, {"ok", true}};
    }
    store::AuditEntry start;
    start.device = key;
    start.action = "restore-start";
    start.variable = name;
    start.origin = "web";
    start.outcome = std::to_string(plan.Count()) + " variables planned" + (offlineEdits.empty() ? "" : " (with offline changes)") +
                    (force && other ? "; another device revision, confirmed" : "") + asFound;
    const std::int64_t run = db->Append(start);
    const std::string origin = "restore " + std::to_string(run);
    // Intent before the frame, as `ddhost restore` keeps it: a kill leaves "outcome unknown".
    store::RestoreTrail trail(*db, key, origin);
    auto intend = [&](const store::RestoreWrite& w) { trail.Intend(w); };
    Json outcomes = Json::array();
    std::size_t written = 0, failed = 0;
    auto each = [&](const store::ItemOutcome& r) {
        if (r.ok()) ++written;
        else ++failed;
        // Why it was not written, in a user's words (the line keeps the CLI's account).
        std::string reason;
        if (!r.skipped.empty()) reason = r.skipped;
        else if (r.notSent()) reason = r.result.message;
        else if (!r.ok() && r.result.unknown) reason = "no valid reply, and the read-back does not show the value";
        else if (!r.result.accepted) reason = Refusal(r.result, r.write->route.command);
        outcomes.push_back(OutcomeJson(r, reason));
        trail.Record(r);
        Send(Event::Progress, {{"task", task}, {"step", "write"}, {"done", outcomes.size()}, {"total", plan.Count()}});
    };
    std::vector<store::ItemOutcome> done;
    try {
        done = store::ExecuteRestore(*k, *online(), plan, each, intend);
        store::ReadFollowing(*k, reader, plan, done);
    } catch (const hart::Error& e) {
        Lost(e.what());
        throw BadRequest(std::string("the device stopped answering during the writes (") + e.what() +
                             "): what was not confirmed may or may not be in the device; write again once it is back",
                         502, {{"outcomes", outcomes}, {"written", written}, {"failed", failed}});
    }
    store::Snapshot now = store::Capture(*k, key, reader.result(), "restore");
    now.id = db->Save(now);
    std::vector<std::string> config;
    for (const auto& w : plan.writes)
        for (const auto& i : w.items) config.push_back(i.name);
    config.insert(config.end(), plan.following.begin(), plan.following.end());
    const store::Snapshot expected = store::InDeviceUnits(*k, target, config);
    const auto d = store::Compare(*k, expected, now, config);
    store::AuditEntry end = start;
    end.action = "restore-end";
    end.outcome = std::to_string(written) + " written, " + std::to_string(failed) + " not; " +
                  (d.empty() ? "the device agrees" : std::to_string(d.size()) + " differ") + "; snapshot " + std::to_string(now.id) + " after";
    end.origin = origin;
    db->Append(end);
    return {{"outcomes", outcomes}, {"written", written}, {"failed", failed}, {"differences", store::DiffJson(d, name, "the device")["differences"]},
            {"snapshot", now.id}, {"ok", failed == 0 && d.empty()}};
#endif
}

// ---- PageSession ----

PageSession::PageSession(SessionOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

PageSession::~PageSession() {
    {
        std::lock_guard l(impl_->m);
        impl_->stop = true;
    }
    {
        std::lock_guard l(impl_->runM);
    }
    impl_->cv.notify_all();
    impl_->runCv.notify_all();
    if (impl_->worker.joinable()) impl_->worker.join();
    if (impl_->session) impl_->session->Disconnect();  // a HART-IP server still on the loop answers nothing from now on
}

void PageSession::OnEvent(Emit emit) {
    std::lock_guard l(impl_->emitM);
    impl_->emit = std::move(emit);
}

void PageSession::Start() {
    impl_->worker = std::thread([this] { impl_->Loop(); });
}

void PageSession::Request(const std::string& method, const std::string& path, const std::map<std::string, std::string>& query,
                            const Json& body, Respond reply) {
    Impl& s = *impl_;
    RouteMatch route = MatchRoute(method, "/api/" + path);
    if (!route.route) {
        reply(route.allowed.empty() ? 404 : 405, {{"error", "no such request: " + method + " /api/" + path}});
        return;
    }
    const Op op = route.route->op;
    // Another tab's write or run while a method holds the device: refused at once, not queued.
    if ((op == Op::StartMethod || op == Op::Edit) && s.methodRunning.load()) {
        reply(409, {{"error", "a method is running on this device"}});
        return;
    }
    if (op == Op::StartMethod) {
        // Answered at once: the run goes on on the worker and talks through events.
        std::string name = route.param("name");
        std::int64_t run = s.NewRun(name);
        reply(200, {{"run", run}});
        s.Post([&s, run, name] {
            if (!s.k || !s.k->Find(name, ht::KindMethod)) {
                env::RunResult r;
                r.hr = com::E_FAIL;
                s.EndRun(run, r, "no method named '" + name + "'");
                return;
            }
            s.RunMethod(run, name);
        });
        return;
    }
    s.Post([&s, route = std::move(route), query, body, reply = std::move(reply)] {
        if (!s.k) {
            reply(503, {{"error", "the component is not loaded"}});
            return;
        }
        try {
            reply(200, s.Handle(route, query, body));
        } catch (const BadRequest& e) {
            Json b = e.extra.is_object() ? e.extra : Json::object();
            b["error"] = e.what();
            reply(e.status, std::move(b));
        } catch (const hart::Error& e) {
            s.Lost(e.what());
            reply(502, {{"error", "The device does not answer."}, {"detail", e.what()}});
        } catch (const com::ComError& e) {
            reply(500, {{"error", "The device description could not do this."}, {"detail", e.source + ": " + e.description}});
        } catch (const std::exception& e) {
            reply(500, {{"error", e.what()}});
        }
    });
}

void PageSession::Answer(std::int64_t run, const Json& answer, const Respond& reply) {
    Impl& s = *impl_;
    env::Answer a;
    const std::string kind = answer.is_object() ? answer.value("kind", "") : "";
    if (kind == "ok") a.kind = env::Answer::Ok;
    else if (kind == "abort") a.kind = env::Answer::Abort;
    else if (kind == "choice" && answer.contains("choice") && answer["choice"].is_number_integer()) {
        a.kind = env::Answer::Choice;
        a.choice = answer["choice"].get<std::int32_t>();
    } else if (kind == "value" && answer.contains("value") && answer["value"].is_string()) {
        a.kind = env::Answer::Value;
    } else {
        reply(400, {{"error", "want {\"kind\": \"ok\"|\"abort\"|\"choice\"|\"value\", \"id\": DIALOG, \"choice\": N, \"value\": \"text\"}"}});
        return;
    }
    if (answer.contains("id") && !answer["id"].is_number_integer()) {
        reply(400, {{"error", "want \"id\": the id of the dialog answered"}});
        return;
    }
    {
        std::lock_guard l(s.runM);
        if (!s.runs.count(run)) {
            reply(404, {{"error", "no run " + std::to_string(run)}});
            return;
        }
        if (s.pending.run != run || s.pending.id == 0 || s.pending.answer) {
            reply(409, {{"error", "run " + std::to_string(run) + " asks nothing now"}});
            return;
        }
        // An answer to an earlier question (a second click, a late tab) must not answer this one.
        if (answer.contains("id") && answer["id"].get<std::int64_t>() != s.pending.id) {
            reply(409, {{"error", "dialog " + std::to_string(answer["id"].get<std::int64_t>()) + " is no longer asked (now: dialog " +
                                      std::to_string(s.pending.id) + ")"}});
            return;
        }
        if (a.kind == env::Answer::Value) {
            const std::string text = answer["value"].get<std::string>();
            if (s.pending.number) {
                // Refused here, the dialog still open, rather than ending the method on it.
                auto n = app::ParseNumberAnswer(text, answer.value("lang", std::string()));
                if (!n) {
                    reply(400, {{"error", "'" + text + "' is not a number"}});
                    return;
                }
                a.value = *n;
            } else {
                auto v = host::ParseValue(text);
                a.value = v ? *v : com::Variant::Str(text);
            }
        }
        s.pending.answer = a;
    }
    s.runCv.notify_all();
    reply(200, {{"answered", true}});
}

void PageSession::Run(std::int64_t run, const Respond& reply) {
    std::lock_guard l(impl_->runM);
    auto it = impl_->runs.find(run);
    if (it == impl_->runs.end()) return reply(404, {{"error", "no run " + std::to_string(run)}});
    const RunRecord& r = it->second;
    reply(200, {{"run", run}, {"method", r.method}, {"done", r.done}, {"ok", r.ok}, {"transcript", r.transcript}, {"commands", r.commands}});
}

std::pair<std::string, std::string> PageSession::Icon(bool device) const {
    std::lock_guard l(impl_->runM);
    return device ? impl_->deviceIcon : impl_->makerIcon;
}

hart::TimedReply PageSession::Serve(std::span<const std::uint8_t> frame) {
    std::lock_guard l(impl_->deviceM);
    return impl_->served ? impl_->served->Transact(frame) : hart::TimedReply{};
}

hart::ip::Loops PageSession::HartIpLoops() {
    hart::ip::Loops loops;
    loops.route = [](std::span<const std::uint8_t>) { return std::optional<std::size_t>(0); };
    loops.run = [this](std::size_t, std::span<const std::uint8_t> frame) { return Serve(frame); };
    return loops;
}

std::vector<hart::Bytes> PageSession::BurstDue(std::chrono::steady_clock::time_point now) {
    std::lock_guard l(impl_->deviceM);
    return impl_->served ? impl_->served->BurstDue(now) : std::vector<hart::Bytes>{};
}

PageSession::AsLeft PageSession::ReadAsLeft(std::function<bool()> wanted, std::function<app::UploadResult(app::Refresher&)> read) {
    std::future<AsLeft> done;
    {
        std::lock_guard l(impl_->m);
        impl_->asLeft.emplace(Impl::AsLeftAsk{std::move(wanted), std::move(read), {}});
        done = impl_->asLeft->done.get_future();
    }
    {
        std::lock_guard l(impl_->runM);
        impl_->ending = true;
    }
    impl_->cv.notify_all();
    impl_->runCv.notify_all();
    return done.get();
}

void PageSession::Listeners(std::size_t n) {
    std::lock_guard l(impl_->runM);
    impl_->listeners = n;
    impl_->lastListener = Clock::now();
    if (n == 0) impl_->Post([&s = *impl_] { s.trendWatchers = 0; });
}

}  // namespace host::web
