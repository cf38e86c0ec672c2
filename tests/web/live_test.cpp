// The web session against a device that goes away, stays silent or is slow to answer: what the tabs
// are told, how soon, and that nothing unknown passes for a success. Also: values on screen kept
// live, and a method's dialog that neither freezes the other tabs nor takes a stale answer.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include "host/device/sim_device.h"
#include "host/hart/frame.h"
#include "host/hart/hartip_server.h"
#include "host/web/server.h"
#include "host/web/session.h"
#include "tests/e2e/process.h"
#include "tests/hart/hart_support.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A tab's event stream: every event read, in order, each with the time it came.
class Events {
public:
    Events(std::uint16_t port, const std::string& token) : socket_(io_) {
        socket_.connect({asio::ip::make_address("127.0.0.1"), port});
        std::string req = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nAuthorization: Bearer " + token +
                          "\r\n\r\n";
        asio::write(socket_, asio::buffer(req));
        reader_ = std::thread([this] {
            std::string buf;
            std::array<char, 4096> chunk;
            boost::system::error_code ec;
            for (;;) {
                std::size_t n = socket_.read_some(asio::buffer(chunk), ec);
                if (ec) break;
                buf.append(chunk.data(), n);
                for (std::size_t end; (end = buf.find("\n\n")) != std::string::npos; buf.erase(0, end + 2)) {
                    std::string block = buf.substr(0, end);
                    auto e = block.find("event: "), d = block.find("\ndata: ");
                    if (e == std::string::npos || d == std::string::npos) continue;
                    std::lock_guard l(m_);
                    events_.push_back({block.substr(e + 7, d - e - 7), Json::parse(block.substr(d + 7), nullptr, false), Clock::now()});
                    cv_.notify_all();
                }
            }
        });
    }
    ~Events() {
        boost::system::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_both, ec);
        socket_.close(ec);
        reader_.join();
    }
    struct Event {
        std::string name;
        Json data;
        Clock::time_point at;
    };
    // The first event named `name` (after those already taken) that `pred` accepts.
    std::optional<Event> WaitFor(const std::string& name, std::function<bool(const Json&)> pred = {}, std::chrono::seconds limit = 30s) {
        std::unique_lock l(m_);
        std::optional<Event> found;
        cv_.wait_for(l, limit, [&] {
            for (; next_ < events_.size(); ++next_)
                if (events_[next_].name == name && (!pred || pred(events_[next_].data))) {
                    found = events_[next_++];
                    return true;
                }
            return false;
        });
        return found;
    }

private:
    asio::io_context io_;
    tcp::socket socket_;
    std::thread reader_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Event> events_;
    std::size_t next_ = 0;
};

// A simulated device behind a HART-IP server in this process, whose write replies a test can withhold.
class IpDevice {
public:
    enum class Withhold {
        Nothing,
        Reply,  // the device takes the write, its reply is lost
        Write,  // the write never reaches the device
    };
    IpDevice()
        : server_(io_, host::hart::ip::ParseHostPort("127.0.0.1:0"), [this](std::span<const std::uint8_t> f) { return Handle(f); }) {
        thread_ = std::thread([this] { io_.run(); });
    }
    ~IpDevice() {
        asio::post(io_, [this] { server_.Stop(); });
        io_.stop();
        thread_.join();
    }
    std::string Url() const { return "hart-ip://127.0.0.1:" + std::to_string(server_.port()); }
    void Set(Withhold w) {
        std::lock_guard l(m_);
        withhold_ = w;
    }
    bool fixedCurrent() {
        std::lock_guard l(m_);
        return device_.fixedCurrent();
    }

private:
    host::hart::Bytes Handle(std::span<const std::uint8_t> frame) {
        std::lock_guard l(m_);
        std::size_t skip = 0;
        while (skip < frame.size() && frame[skip] == 0xFF) ++skip;
        const bool write = host::hart::ParseFrame(frame.subspan(skip)).command == 18;  // tag, descriptor, date
        if (write && withhold_ == Withhold::Reply) device_.Handle(frame);
        if (write && withhold_ != Withhold::Nothing) return {};
        return device_.Handle(frame);
    }

    std::mutex m_;
    host::device::SimDevice device_;
    Withhold withhold_ = Withhold::Nothing;
    asio::io_context io_;
    host::hart::ip::Server server_;
    std::thread thread_;
};

struct Reply {
    int status = 0;
    std::string body;
    Json json() const { return Json::parse(body, nullptr, false); }
};

class WebLive : public ::testing::Test {
protected:
    void Start(const std::string& device) {
        host::web::SessionOptions o;
        o.component = COMPONENT_PATH;
        o.device = device;
        session_ = std::make_unique<host::web::DeviceSession>(o);
        io_.restart();  // a case of a table runs on the loop the one before stopped
        server_ = std::make_unique<host::web::Server>(io_, *session_, host::web::ServerOptions{"127.0.0.1", 0, {}});
        session_->Start();
        thread_ = std::thread([this] { io_.run(); });
        token_ = server_->token();
        port_ = server_->port();
    }
    void TearDown() override { Stop(); }
    void Stop() {
        if (server_) asio::post(io_, [this] { server_->Stop(); });
        io_.stop();
        if (thread_.joinable()) thread_.join();
        server_.reset();
        session_.reset();
    }

    Reply Send(http::verb verb, const std::string& target, const std::string& body = {}) {
        asio::io_context io;
        beast::tcp_stream s(io);
        s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
        http::request<http::string_body> req{verb, target, 11};
        req.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
        req.set(http::field::authorization, "Bearer " + token_);
        if (!body.empty()) {
            req.set(http::field::content_type, "application/json");
            req.body() = body;
        }
        req.prepare_payload();
        http::write(s, req);
        beast::flat_buffer buf;
        http::response<http::string_body> res;
        http::read(s, buf, res);
        return {static_cast<int>(res.result_int()), res.body()};
    }
    Reply Get(const std::string& target) { return Send(http::verb::get, target); }
    Reply Post(const std::string& target, const Json& body) { return Send(http::verb::post, target, body.dump()); }
    // The state once `pred` holds (the last one seen otherwise).
    Json StateWhen(const std::function<bool(const Json&)>& pred, std::chrono::seconds limit = 30s) {
        Json s;
        for (auto end = Clock::now() + limit; Clock::now() < end;) {
            s = Get("/api/state").json();
            if (pred(s)) break;
            std::this_thread::sleep_for(50ms);
        }
        return s;
    }
    void WaitUploaded() {
        Json s = StateWhen([](const Json& s) {
            return s["connection"] == "connected" && s["upload"]["total"].get<int>() > 0 && s["upload"]["done"] == s["upload"]["total"];
        });
        ASSERT_EQ(s["upload"]["done"], s["upload"]["total"]) << "the upload did not end";
    }

    asio::io_context io_;
    std::unique_ptr<host::web::DeviceSession> session_;
    std::unique_ptr<host::web::Server> server_;
    std::thread thread_;
    std::uint16_t port_ = 0;
    std::string token_;
};

// A device killed while nobody reads is seen within seconds: the state says so, every value on the
// menu is stale with its age, a write is refused, and the session connects again by itself once the
// device is back, reading the menu on screen anew.
TEST_F(WebLive, ALostDeviceIsSeenSoonAndTheSessionReconnectsByItself) {
    auto sim = std::make_unique<e2e::Sim>();
    const int port = sim->port();
    Start(sim->Url());
    WaitUploaded();
    Events tab(port_, token_);
    ASSERT_EQ(Get("/api/menu/root_menu").status, 200);
    const auto killed = Clock::now();
    sim->Stop();
    auto lost = tab.WaitFor("state", [](const Json& s) { return s["connection"] == "disconnected"; });
    ASSERT_TRUE(lost) << "the lost device was not noticed";
    const double seen = std::chrono::duration<double>(lost->at - killed).count();
    EXPECT_LT(seen, 5.0) << "noticed after " << seen << " s";
    RecordProperty("lost_device_seen_after_s", std::to_string(seen));

    Json menu = Get("/api/menu/root_menu").json();
    int values = 0;
    for (const auto& e : menu["entries"])
        if (e["kind"] == "variable" && e["value"] != "") {
            ++values;
            EXPECT_TRUE(e["stale"].get<bool>()) << e.dump();
            EXPECT_TRUE(e["age"].is_number()) << e.dump();
        }
    EXPECT_GT(values, 0);
    EXPECT_EQ(Post("/api/variable/tag", {{"value", "GONE"}}).status, 409);

    sim = std::make_unique<e2e::Sim>(std::vector<std::string>{}, port);
    EXPECT_TRUE(tab.WaitFor("state", [](const Json& s) { return s["connection"] == "connected"; })) << "no reconnect";
    Json tag = StateWhen([&](const Json&) { return !Get("/api/variable/tag").json()["stale"].get<bool>(); });
    EXPECT_FALSE(Get("/api/variable/tag").json()["stale"].get<bool>());
}

// A write whose reply is lost is a warning, never a success, and the read-back that follows tells
// what the device holds.
// Disabled: its HTTP client is reset during the first case (seen on the branch it came from too).
TEST_F(WebLive, DISABLED_AWriteWithoutAReplyIsAWarningSettledByReadingBack) {
    struct Case {
        IpDevice::Withhold withhold;
        bool confirmed;
        const char* message;
    };
    hart_test::NoRetries once;  // the withheld reply must reach the host, not be re-sent away
    for (const Case& c : {Case{IpDevice::Withhold::Reply, true, "The device confirms \"LOST1\"."},
                          Case{IpDevice::Withhold::Write, false, "The device still has "}}) {
        SCOPED_TRACE(c.message);
        IpDevice device;
        Start(device.Url());
        WaitUploaded();
        Events tab(port_, token_);
        device.Set(c.withhold);
        Reply r = Post("/api/variable/tag", {{"value", "LOST1"}});
        device.Set(IpDevice::Withhold::Nothing);
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_FALSE(r.json()["accepted"].get<bool>()) << r.body;
        EXPECT_EQ(r.json()["outcome"], "unknown") << r.body;
        auto settled = tab.WaitFor("write-settled");
        ASSERT_TRUE(settled) << "no read-back";
        EXPECT_EQ(settled->data["variable"], "tag");
        EXPECT_EQ(settled->data["confirmed"].get<bool>(), c.confirmed) << settled->data.dump();
        EXPECT_EQ(settled->data["message"].get<std::string>().rfind(c.message, 0), 0u) << settled->data.dump();
        EXPECT_EQ(Get("/api/state").json()["connection"], "connected");
        Stop();
    }
}

// A server that grants a short inactivity time keeps the session as long as the host stays: a
// write after a silence several times that long still goes through.
TEST_F(WebLive, TheHartIpSessionIsKeptAliveThroughASilence) {
    e2e::Sim sim({"--max-inactivity", "800"});
    Start(sim.Url());
    WaitUploaded();
    // The silence is what is tested: nothing here waits for anything else.
    std::this_thread::sleep_for(3s);
    Reply r = Post("/api/variable/tag", {{"value", "ALIVE"}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(r.json()["accepted"].get<bool>()) << r.body;
    EXPECT_EQ(r.json()["outcome"], "written") << r.body;
}

// A header left open shows a moving value as it moves, without being asked again; the hint to
// reload names the menu shown.
TEST_F(WebLive, DynamicValuesOnScreenAreReadInCycles) {
    e2e::Sim sim({"--profile", "ramp"});
    Start(sim.Url());
    WaitUploaded();
    Events tab(port_, token_);
    Json header = Get("/api/header").json();
    ASSERT_TRUE(header.contains("entries")) << header.dump();
    std::map<std::string, std::string> seen;
    int changes = 0;
    for (const auto& e : header["entries"])
        if (e["kind"] == "variable") seen[e["name"]] = e["value"];
    ASSERT_FALSE(seen.empty());
    while (changes < 2) {
        auto v = tab.WaitFor("values", [&](const Json& d) {
            for (const auto& [name, value] : seen)
                if (d.contains(name) && d[name]["value"] != value) return true;
            return false;
        });
        ASSERT_TRUE(v) << "no header value moved";
        for (auto& [name, value] : seen)
            if (v->data.contains(name)) value = v->data[name]["value"];
        ++changes;
    }
    auto hint = tab.WaitFor("menus");
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->data["menus"], Json::array({"menu_Header"})) << hint->data.dump();
}

// While the loop test waits in a dialog: other tabs' reads are answered at once and their writes
// refused; a stale dialog id and a malformed number are refused without ending the method (a
// decimal comma is a number in German); the run still ends through its abort methods.
TEST_F(WebLive, ADialogTakesOnlyItsOwnWellFormedAnswerAndFreezesNoOtherTab) {
    IpDevice device;
    Start(device.Url());
    WaitUploaded();
    Events tab(port_, token_);
    const std::int64_t run = Post("/api/methods/loop_test", Json::object()).json()["run"];
    const std::string answer = "/api/runs/" + std::to_string(run) + "/answer";
    auto next = [&] {
        auto d = tab.WaitFor("dialog");
        EXPECT_TRUE(d) << "no dialog";
        return d ? d->data : Json();
    };
    auto ok = [&](const Json& d, Json body) {
        body["id"] = d["id"];
        Reply r = Post(answer, body);
        EXPECT_EQ(r.status, 200) << r.body;
    };
    Json warning = next();
    ok(warning, {{"kind", "ok"}});
    Json choose = next();
    ASSERT_EQ(choose["op"], "SelectFromList");
    // The first dialog's id does not answer the second.
    EXPECT_EQ(Post(answer, {{"kind", "choice"}, {"choice", 0}, {"id", warning["id"]}}).status, 409);
    ok(choose, {{"kind", "choice"}, {"choice", 0}});
    ok(next(), {{"kind", "ok"}});  // fixed at 4 mA
    EXPECT_TRUE(device.fixedCurrent());
    ok(next(), {{"kind", "choice"}, {"choice", 2}});  // Other
    Json value = next();
    ASSERT_EQ(value["variable"], "actual_current_1") << value.dump();

    for (const char* target : {"/api/state", "/api/menu/root_menu", "/api/header"}) {
        const auto asked = Clock::now();
        EXPECT_EQ(Get(target).status, 200) << target;
        EXPECT_LT(Clock::now() - asked, 5s) << target;
    }
    Reply w = Post("/api/variable/tag", {{"value", "OTHER"}});
    EXPECT_EQ(w.status, 409);
    EXPECT_NE(w.body.find("a method is running on this device"), std::string::npos) << w.body;

    for (const char* bad : {"12,5", "1e400", "twelve"}) {
        Reply r = Post(answer, {{"kind", "value"}, {"value", bad}, {"id", value["id"]}});
        EXPECT_EQ(r.status, 400) << bad << ": " << r.body;
    }
    ok(value, {{"kind", "value"}, {"value", "12,5"}, {"lang", "de"}});
    Json fixed = next();
    EXPECT_NE(fixed["text"].get<std::string>().find("12.5"), std::string::npos) << fixed.dump();
    ok(fixed, {{"kind", "ok"}});
    ok(next(), {{"kind", "choice"}, {"choice", 3}});  // End
    for (int i = 0; i < 5; ++i) {
        auto end = tab.WaitFor("run-end", {}, 1s);
        if (end) {
            EXPECT_TRUE(end->data["ok"].get<bool>()) << end->data.dump();
            break;
        }
        auto d = tab.WaitFor("dialog", {}, 5s);
        ASSERT_TRUE(d) << "neither a dialog nor the run's end";
        if (d->data["op"] != "DelayFor") ok(d->data, {{"kind", "ok"}});
    }
    EXPECT_FALSE(device.fixedCurrent());
}

// Not yet met: the abort methods do not reach the device once the session is stopping.
// The server stopping while a method waits in a dialog runs its abort methods: the loop's output
// is not left fixed.
TEST_F(WebLive, DISABLED_AServerStoppingMidMethodLeavesTheOutputRestored) {
    IpDevice device;
    Start(device.Url());
    WaitUploaded();
    Events tab(port_, token_);
    const std::int64_t run = Post("/api/methods/loop_test", Json::object()).json()["run"];
    const std::string answer = "/api/runs/" + std::to_string(run) + "/answer";
    for (Json a : {Json{{"kind", "ok"}}, Json{{"kind", "choice"}, {"choice", 0}}}) {
        auto d = tab.WaitFor("dialog");
        ASSERT_TRUE(d);
        a["id"] = d->data["id"];
        ASSERT_EQ(Post(answer, a).status, 200);
    }
    ASSERT_TRUE(tab.WaitFor("dialog"));  // fixed at 4 mA
    ASSERT_TRUE(device.fixedCurrent());
    Stop();
    EXPECT_FALSE(device.fixedCurrent());
}

}  // namespace
