// ddhost web's server in this process on a free port, against the embedded device, through a small
// HTTP client: the guards, the API, and what two tabs see through their event streams.
#include <poll.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include "tests/e2e/process.h"
#include "host/hart/hartip_client.h"
#include "host/hart/hartip_server.h"
#include "host/hart/master.h"
#include "host/web/server.h"
#include "host/store/store.h"
#include "host/web/session.h"
#include "tests/hart/loopback_server.h"
#include "tests/web/web_client.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Json = nlohmann::json;
using namespace std::chrono_literals;

using webtest::Events;
using webtest::Response;

class WebServer : public ::testing::Test, protected webtest::Client {
protected:
    void Start(bool writeProtected = false, const std::string& device = {}, bool hartIp = false) {
        host::web::SessionOptions o;
        o.component = COMPONENT_PATH;
        o.device = device;
        o.online.device.writeProtected = writeProtected;
        live_ = std::make_unique<webtest::LiveServer>(o, hartIp);
        Aim(live_->port(), live_->token());
    }
    void TearDown() override { live_.reset(); }

    std::unique_ptr<webtest::LiveServer> live_;
};

TEST_F(WebServer, GuardsTokenHostOriginAndHeaders) {
    Start();
    const std::string cookie = "ddhost_token=" + token_;
    struct Case {
        const char* what;
        http::verb verb;
        std::string target;
        std::map<std::string, std::string> headers;
        int status;
    };
    const std::string origin = "http://" + host_;
    const Case cases[] = {
        // The page's files hold no device data; the page reads the token from its address.
        {"page without token", http::verb::get, "/", {{"auth", "none"}}, 200},
        {"page with the printed address", http::verb::get, "/?token=" + token_, {{"auth", "none"}}, 200},
        {"api without token", http::verb::get, "/api/state", {{"auth", "none"}}, 401},
        {"api without token, the path encoded", http::verb::get, "/%61pi/state", {{"auth", "none"}}, 401},
        {"api with the token in the address", http::verb::get, "/api/state?token=" + token_, {{"auth", "none"}}, 401},
        // Cookies reach every server of the host, whatever its port: never a credential.
        {"api with a cookie", http::verb::get, "/api/state", {{"auth", "none"}, {"Cookie", "a=b; " + cookie}}, 401},
        {"events with a cookie", http::verb::get, "/api/events", {{"auth", "none"}, {"Cookie", cookie}}, 401},
        {"wrong Bearer", http::verb::get, "/api/state", {{"auth", "none"}, {"Authorization", "Bearer x" + token_.substr(1)}}, 401},
        {"rebound host name", http::verb::get, "/api/state", {{"auth", "bearer"}, {"Host", "attacker.example:" + std::to_string(port_)}}, 421},
        {"rebound host name, page", http::verb::get, "/", {{"auth", "none"}, {"Host", "attacker.example:" + std::to_string(port_)}}, 421},
        {"localhost", http::verb::get, "/api/state", {{"auth", "bearer"}, {"Host", "localhost:" + std::to_string(port_)}}, 200},
        {"cross-site POST", http::verb::post, "/api/trend", {{"auth", "bearer"}, {"Origin", "http://attacker.example"}}, 403},
        {"cross-site fetch metadata", http::verb::post, "/api/trend", {{"auth", "bearer"}, {"Sec-Fetch-Site", "cross-site"}}, 403},
        {"POST with a cookie", http::verb::post, "/api/trend", {{"auth", "none"}, {"Cookie", cookie}, {"Origin", origin}}, 401},
        {"same-origin POST", http::verb::post, "/api/trend", {{"auth", "bearer"}, {"Origin", origin}}, 200},
        {"program POST with Bearer", http::verb::post, "/api/trend", {{"auth", "bearer"}}, 200},
    };
    for (const auto& c : cases) {
        Response r = Send(c.verb, c.target, c.verb == http::verb::post ? R"({"on": false})" : "", c.headers);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.res.body();
        EXPECT_EQ(r.res["Content-Security-Policy"].find("default-src 'self'"), 0u) << c.what;
        EXPECT_EQ(r.res["X-Content-Type-Options"], "nosniff") << c.what;
        EXPECT_EQ(r.res["Access-Control-Allow-Origin"], "") << c.what;
        EXPECT_EQ(r.res[http::field::set_cookie], "") << c.what;
    }
    EXPECT_EQ(Get("/api/state").json().value("error", ""), "");
}

// Bytes that are no UTF-8 where a name, a language or a value goes: a clear 4xx, and the server
// and its device session go on.
TEST_F(WebServer, BytesThatAreNoUtf8AreRefusedNotFatal) {
    Start();
    WaitUploaded();
    struct Case {
        const char* what;
        http::verb verb;
        std::string target, body;
        std::map<std::string, std::string> headers;
    };
    const Case cases[] = {
        {"Host, no token", http::verb::get, "/", "", {{"auth", "none"}, {"Host", "\xc3:1"}}},
        {"Host, with token", http::verb::get, "/api/state", "", {{"auth", "bearer"}, {"Host", "\xff\xfe"}}},
        {"a path", http::verb::get, "/%C3", "", {{"auth", "bearer"}}},
        {"a variable's name", http::verb::get, "/api/variable/ta%C3g", "", {{"auth", "bearer"}}},
        {"a menu's name", http::verb::get, "/api/menu/%FF", "", {{"auth", "bearer"}}},
        {"lang", http::verb::get, "/api/menu/root_menu?lang=%C3", "", {{"auth", "bearer"}}},
        {"an edit", http::verb::post, "/api/variable/tag", "{\"value\": \"A\xc3\"}", {{"auth", "bearer"}}},
        {"an edit of a name", http::verb::post, "/api/variable/%E2%82", R"({"value": "A"})", {{"auth", "bearer"}}},
    };
    for (const auto& c : cases) {
        Response r = Send(c.verb, c.target, c.body, c.headers);
        EXPECT_EQ(r.status / 100, 4) << c.what << ": " << r.res.body();
        EXPECT_TRUE(r.json().contains("error")) << c.what << ": " << r.res.body();
        ASSERT_EQ(Get("/api/state").status, 200) << "after " << c.what;
    }
    EXPECT_NE(Get("/api/variable/tag").json()["value"], "\"A\xc3\"");
}

// Many requests at once, answered from the worker: every status line whole.
TEST_F(WebServer, ParallelRequestsGetWholeAnswers) {
    Start();
    std::atomic<int> bad{0};
    std::vector<std::thread> tabs;
    for (int t = 0; t < 6; ++t)
        tabs.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                try {
                    Response r = Get(i % 2 ? "/api/state" : "/api/menu/root_menu");
                    if (r.status != 200 || r.res.version() != 11 || r.json().is_discarded()) ++bad;
                } catch (const std::exception&) {
                    ++bad;
                }
            }
        });
    for (auto& t : tabs) t.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST_F(WebServer, StateMenuAndVariableAsThePageReadsThem) {
    Start();
    Json state = Get("/api/state").json();
    EXPECT_EQ(state["mode"], "online");
    EXPECT_EQ(state["connection"], "connected");
    EXPECT_EQ(state["device"]["manufacturer"], 17);
    EXPECT_EQ(state["languages"].size(), 4u);
    bool print = false;
    for (const auto& t : state["toolbar"]) print |= t["menu"] == "menu_Print_Online";
    EXPECT_TRUE(print);

    Json menu = Get("/api/menu/root_menu").json();
    ASSERT_FALSE(menu["entries"].empty());
    const Json* flow = nullptr;
    for (const auto& e : menu["entries"])
        if (e["name"] == "mass_flow") flow = &e;
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ((*flow)["kind"], "variable");
    EXPECT_EQ((*flow)["unit"], "kg/h");
    EXPECT_TRUE((*flow)["age"].is_number());
    EXPECT_EQ(Get("/api/menu/no_such_menu").status, 404);

    // Another language: the same entries, other labels.
    Json german = Get("/api/menu/root_menu?lang=de").json();
    ASSERT_EQ(german["entries"].size(), menu["entries"].size());
    EXPECT_NE(german["entries"].dump(), menu["entries"].dump());
    EXPECT_EQ(Get("/api/menu/root_menu?lang=xx").status, 400);

    Json tag = Get("/api/variable/tag").json();
    EXPECT_EQ(tag["type"], "text");
    EXPECT_TRUE(tag["writable"].get<bool>());

    Json header = Get("/api/header").json();
    ASSERT_FALSE(header["status"].empty());
    EXPECT_EQ(header["status"][0]["name"], "device_status");
    bool classed = false;
    for (const auto& b : header["status"][0]["bits"]) classed |= !b["class"].get<std::string>().empty();
    EXPECT_TRUE(classed);
    EXPECT_EQ(header["identity"]["model"], "VELTRIX40");
    EXPECT_EQ(header["identity"]["tag"], "FT-101");
    EXPECT_EQ(Get("/api/icons/device").res[http::field::content_type], "image/bmp");

    // The toolbar's status entry names no menu: the host's own display, every byte read.
    Json status = Get("/api/status").json();
    ASSERT_FALSE(status["bytes"].empty()) << status.dump();
    EXPECT_EQ(status["bytes"][0]["name"], "device_status");
    EXPECT_TRUE(status["read"].get<bool>()) << status.dump();
}

TEST_F(WebServer, AnEditReachesEveryTab) {
    Start();
    WaitUploaded();
    Events tab1(port_, token_), tab2(port_, token_);
    Response r = Post("/api/variable/tag", {{"value", "WEB-7"}});
    ASSERT_EQ(r.status, 200) << r.res.body();
    EXPECT_TRUE(r.json()["accepted"].get<bool>()) << r.res.body();
    EXPECT_EQ(r.json()["value"], "\"WEB-7\"");
    auto seen = [](const Json& v) { return v.contains("tag") && v["tag"]["value"] == "WEB-7"; };
    EXPECT_TRUE(tab1.WaitFor("values", seen));
    EXPECT_TRUE(tab2.WaitFor("values", seen));
    // Input the page should not have sent: 400, nothing written.
    Response bad = Post("/api/variable/tag", {{"value", std::string(40, 'X')}});
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(Get("/api/variable/tag").json()["value"], "\"WEB-7\"");
}

TEST_F(WebServer, AWriteProtectedDeviceRefusesAndTheValueStays) {
    Start(true);
    WaitUploaded();
    const Json before = Get("/api/variable/tag").json()["value"];
    Response r = Post("/api/variable/tag", {{"value", "NEW"}});
    ASSERT_EQ(r.status, 200) << r.res.body();
    EXPECT_FALSE(r.json()["accepted"].get<bool>());
    EXPECT_NE(r.json()["message"].get<std::string>().find("protect"), std::string::npos) << r.res.body();
    EXPECT_EQ(r.json()["value"], before);
    EXPECT_EQ(Get("/api/variable/tag").json()["value"], before);
    EXPECT_TRUE(Get("/api/state").json()["writeProtected"].get<bool>());
}

TEST_F(WebServer, TheLoopTestRunsThroughItsDialogs) {
    Start();
    WaitUploaded();
    Events tab(port_, token_);
    Json run = Post("/api/methods/loop_test", Json::object()).json();
    ASSERT_TRUE(run.contains("run"));
    const std::int64_t id = run["run"];
    int selections = 0;
    std::optional<Events::Event> end;
    for (int i = 0; i < 30 && !end; ++i) {
        auto d = tab.WaitFor("dialog");
        ASSERT_TRUE(d) << "no dialog";
        EXPECT_EQ(d->data["run"], id);
        const std::string op = d->data["op"];
        if (op == "DelayFor") continue;
        // 4 mA first, then End.
        Json answer = op == "SelectFromList" ? Json{{"kind", "choice"}, {"choice", selections++ == 0 ? 0 : 3}} : Json{{"kind", "ok"}};
        Response r = Post("/api/runs/" + std::to_string(id) + "/answer", answer);
        ASSERT_EQ(r.status, 200) << r.res.body();
        if (selections == 2 && op != "SelectFromList") end = tab.WaitFor("run-end", {}, 1s);
    }
    // End leaves through the abort method: the run ended, it did not fail.
    ASSERT_TRUE(end) << "no run-end";
    EXPECT_TRUE(end->data["ok"].get<bool>()) << end->data.dump();
    EXPECT_EQ(end->data["message"], "Method loop_test ended (through its abort methods: leave_fixed_current_mode).");
    Json done = Get("/api/runs/" + std::to_string(id)).json();
    EXPECT_TRUE(done["done"].get<bool>());
    EXPECT_TRUE(done["ok"].get<bool>());
    EXPECT_EQ(done["transcript"]["method"], "loop_test");
    EXPECT_EQ(Post("/api/runs/" + std::to_string(id) + "/answer", {{"kind", "ok"}}).status, 409);
}

TEST_F(WebServer, MethodsAreListedWithTheirLabelsInTheLanguageAsked) {
    Start();
    Json en = Get("/api/methods").json(), de = Get("/api/methods?lang=de").json();
    ASSERT_TRUE(en.is_array());
    ASSERT_EQ(en.size(), de.size());
    auto find = [](const Json& list, const std::string& name) -> Json {
        for (const auto& m : list)
            if (m["name"] == name) return m;
        return nullptr;
    };
    for (const char* name : {"loop_test", "dac_trim", "leave_fixed_current_mode"}) {
        Json m = find(en, name);
        ASSERT_TRUE(m.is_object()) << name << " missing from " << en.dump();
        EXPECT_FALSE(m["label"].get<std::string>().empty()) << name;
    }
    EXPECT_EQ(find(en, "loop_test")["label"], "Loop test");
    EXPECT_NE(find(de, "loop_test")["label"], find(en, "loop_test")["label"]);
    EXPECT_EQ(Get("/api/methods?lang=xx").status, 400);
}

TEST_F(WebServer, TrendEventsArriveWhileATabWatches) {
    Start();
    Json trend = Get("/api/trend").json();
    ASSERT_FALSE(trend["variables"].empty());
    EXPECT_GT(trend["period"].get<double>(), 0);
    Events tab(port_, token_);
    ASSERT_EQ(Post("/api/trend", {{"on", true}}).status, 200);
    auto first = tab.WaitFor("trend");
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->data["values"].contains(trend["variables"][0]["name"].get<std::string>())) << first->data.dump();
    EXPECT_TRUE(tab.WaitFor("trend"));
}

// The embedded device served over HART-IP on the web server's loop: another host identifies it
// while the page's requests and the upload go on; both see the one device.
TEST_F(WebServer, TheEmbeddedDeviceAnswersOverHartIpOnTheSameLoop) {
    Start(false, {}, true);
    ASSERT_EQ(StateWhen([](const Json& s) { return s["connection"] == "connected"; })["connection"], "connected");
    std::atomic<bool> done{false};
    std::atomic<int> apiOk{0};
    std::promise<void> firstAnswer;
    std::thread page([&] {
        while (!done) {
            if (Post("/api/variable/tag", {{"value", "LOOP-" + std::to_string(apiOk.load() % 10)}}).status == 200 && apiOk++ == 0)
                firstAnswer.set_value();
        }
    });
    // HART-IP only once the page's requests are under way, so that the two overlap.
    EXPECT_EQ(firstAnswer.get_future().wait_for(60s), std::future_status::ready);
    std::uint32_t id = 0;
    try {
        host::hart::ip::Client client(host::hart::ip::ParseHostPort("127.0.0.1:" + std::to_string(live_->hartIpPort())));
        for (int i = 0; i < 20; ++i) {
            host::hart::Identity seen = host::hart::Identify(client);
            EXPECT_EQ(seen.manufacturer, 17);
            id = seen.deviceId;
        }
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    done = true;
    page.join();
    EXPECT_GT(apiOk.load(), 0);
    EXPECT_EQ(Get("/api/state").json()["device"]["deviceId"], id);
    WaitUploaded();
    // A request the embedded device does not take gets no answer, and the server stays up.
    EXPECT_EQ(live_->session().Serve(std::vector<std::uint8_t>{0x02, 0x80}).reply.size(), 0u);
    host::hart::ip::Client again(host::hart::ip::ParseHostPort("127.0.0.1:" + std::to_string(live_->hartIpPort())));
    EXPECT_EQ(host::hart::Identify(again).deviceId, id);
}

// On a slow line the embedded device's time on the wire is a timer on the server's loop, not a
// sleep: while one host's poll is on the wire, another host's session is answered. (The page's own
// requests wait for the worker, which waits for at most its one command on the wire.)
TEST_F(WebServer, ASlowLineKeepsNoOtherHostWaiting) {
    host::web::SessionOptions o;
    o.component = COMPONENT_PATH;
    host::hart::WireModel line;
    line.bitsPerSecond = 150;  // command 0 keeps the line for about 2.5 s
    o.online.device.wire = std::make_shared<host::hart::WireClock>(line, true);  // as --line-speed gives it
    // Started on stored values, the worker reads nothing after command 0 and the test ends quickly.
    o.stored = [](host::Kernel&, const host::hart::Identity&) {
        return std::optional<host::app::StoredStart>(host::app::StoredStart{"stored", {}, 0});
    };
    live_ = std::make_unique<webtest::LiveServer>(o, true);
    Aim(live_->port(), live_->token());
    ASSERT_EQ(StateWhen([](const Json& s) { return s["connection"] == "connected"; })["connection"], "connected");
    namespace ip = host::hart::ip;
    hart_test::Raw a(live_->hartIpPort());
    ip::Message initiate;
    initiate.id = ip::MessageId::SessionInitiate;
    initiate.body = {1, 0, 0, 0, 0};
    ip::detail::SetInactivity(initiate.body, 60000);
    a.Send(initiate);
    auto initiated = a.Receive();
    ASSERT_TRUE(initiated);
    ASSERT_EQ(initiated->status, 0);
    host::hart::Frame f;
    f.address = host::hart::Address::Short(0);
    f.command = 0;
    ip::Message poll;
    poll.id = ip::MessageId::TokenPassingPdu;
    poll.sequence = 7;
    poll.body = host::hart::BuildFrame(f);
    a.Send(poll);

    ip::Client b(ip::ParseHostPort("127.0.0.1:" + std::to_string(live_->hartIpPort())));  // initiates its session
    std::uint8_t byte = 0;
    EXPECT_LT(recv(a.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT), 0) << "the poll's answer waits out its time on the wire";
    pollfd ready{a.fd, POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 60000), 1);
    auto answer = a.Receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->sequence, 7);
    EXPECT_EQ(host::hart::ParseFrame(answer->body).command, 0);
}

// A HART-IP device that stops answering: disconnected, the last values kept and marked stale;
// the device back on its port and a connect: connected, the values read again.
TEST_F(WebServer, ADeviceThatStopsShowsDisconnectedAndStaleUntilReconnected) {
    auto sim = std::make_unique<e2e::Sim>();
    const int port = sim->port();
    Start(false, sim->Url());
    WaitUploaded();
    const Json tag = Get("/api/variable/tag").json();
    ASSERT_FALSE(tag["stale"].get<bool>()) << tag.dump();
    Events tab(port_, token_);
    sim->Stop();
    // The next read finds it gone (the trend reads the dynamic values at once).
    ASSERT_EQ(Post("/api/trend", {{"on", true}}).status, 200);
    Json state = StateWhen([](const Json& s) { return s["connection"] == "disconnected"; });
    EXPECT_EQ(state["connection"], "disconnected");
    EXPECT_TRUE(tab.WaitFor("state", [](const Json& s) { return s["connection"] == "disconnected"; }));
    Json stale = Get("/api/variable/tag").json();
    EXPECT_EQ(stale["value"], tag["value"]);
    EXPECT_TRUE(stale["stale"].get<bool>()) << stale.dump();
    Json menu = Get("/api/menu/root_menu").json();
    for (const auto& e : menu["entries"])
        if (e["kind"] == "variable") {
            EXPECT_TRUE(e["stale"].get<bool>()) << e.dump();
        }
    // Refused while disconnected, nothing sent.
    EXPECT_EQ(Post("/api/variable/tag", {{"value", "GONE"}}).status, 409);

    sim = std::make_unique<e2e::Sim>(std::vector<std::string>{}, port);
    Response r = Post("/api/connect", Json::object());
    ASSERT_EQ(r.status, 200) << r.res.body();
    EXPECT_EQ(r.json()["connection"], "connected");
    EXPECT_FALSE(Get("/api/variable/tag").json()["stale"].get<bool>());
    EXPECT_TRUE(tab.WaitFor("state", [](const Json& s) { return s["connection"] == "connected"; }));
    EXPECT_EQ(Post("/api/trend", {{"on", false}}).status, 200);
}

// `ddhost web` as a person starts it, on a free port; SIGTERM when it goes.
class WebProcess {
public:
    // `wrap`: a program that starts ddhost in its place (such as prlimit).
    explicit WebProcess(std::vector<std::string> args, const std::vector<std::string>& wrap = {}) {
        args.insert(args.begin(), {DDHOST_PATH, "--component", COMPONENT_PATH, "web", "--listen", "127.0.0.1:0"});
        process_.emplace(args, wrap);
        // "Open http://127.0.0.1:PORT/?token=TOKEN"
        const std::string line = process_->FirstLine(), head = "Open http://127.0.0.1:", mark = "/?token=";
        auto at = line.find(mark);
        if (line.rfind(head, 0) != 0 || at == std::string::npos) throw std::runtime_error("ddhost web said: " + line);
        port = static_cast<std::uint16_t>(std::stoi(line.substr(head.size())));
        token = line.substr(at + mark.size());
    }
    // SIGTERM, as at Ctrl-C: its exit status and what it printed.
    std::pair<int, std::string> Finish() { return process_->Stop(); }

    // Seconds of processor time used so far.
    double Cpu() const {
        std::ifstream in("/proc/" + std::to_string(process_->pid()) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), {});
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string f;
        double ticks = 0;
        for (int i = 3; i <= 15 && fields >> f; ++i)
            if (i >= 14) ticks += std::stod(f);  // utime, stime
        return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

    std::uint16_t port = 0;
    std::string token;

private:
    std::optional<e2e::Spawned> process_;
};

// At a low descriptor limit, with far more idle connections than it allows open: the user's
// request is still answered at once, and the loop waits instead of spinning.
TEST_F(WebServer, ManyIdleConnectionsAtTheDescriptorLimitLeaveRoomForTheUser) {
    WebProcess web({}, {"/usr/bin/prlimit", "--nofile=64", "--"});
    port_ = web.port;
    token_ = web.token;
    host_ = "127.0.0.1:" + std::to_string(port_);
    ASSERT_EQ(Get("/api/state").status, 200);
    // The start-up's own work (the first reads of the device) may still run on a loaded machine:
    // measure only once the process has gone quiet.
    for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
        const double before = web.Cpu();
        std::this_thread::sleep_for(500ms);
        if (web.Cpu() - before < 0.1) break;
    }
    asio::io_context io;
    std::vector<tcp::socket> idle;
    for (int i = 0; i < 300; ++i) {
        idle.emplace_back(io);
        idle.back().connect({asio::ip::make_address("127.0.0.1"), port_});
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Get("/").status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(Get("/api/state").status, 200);
    // A measuring window after the requests: an accept loop that spins uses all of it; a server
    // that waits uses next to nothing, even slowed several times in a sanitizer build.
    const double cpu = web.Cpu();
    std::this_thread::sleep_for(1s);
    EXPECT_LT(web.Cpu() - cpu, 0.5);
}

// The API of a `ddhost web` process with its own device store, where a main job left a snapshot.
class WebStore : public WebServer {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("ddhost-web-" + std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        db_ = (dir_ / "ddhost.db").string();
        e2e::Outcome main = e2e::Ddhost({"--db", db_, "main"});
        ASSERT_EQ(main.status, 0) << main.err;
    }
    void TearDown() override {
        web_.reset();
        std::filesystem::remove_all(dir_);
    }
    void Serve(std::vector<std::string> args) {
        args.insert(args.begin(), {"--db", db_});
        web_ = std::make_unique<WebProcess>(args);
        port_ = web_->port;
        token_ = web_->token;
        host_ = "127.0.0.1:" + std::to_string(port_);
    }

    std::filesystem::path dir_;
    std::string db_;
    std::unique_ptr<WebProcess> web_;
};

// Offline over the main job's snapshot: the offline tree, an edit kept there (not sent), saved as a
// new snapshot the list then shows; online again reads the device.
TEST_F(WebStore, OfflineOverAStoredSnapshotEditedAndSavedAnew) {
    Serve({});
    WaitUploaded();
    Json list = Get("/api/snapshots").json();
    ASSERT_TRUE(list.is_array()) << list.dump();
    ASSERT_FALSE(list.empty());
    const Json first = list[0]["id"];
    EXPECT_EQ(Post("/api/offline/save", Json::object()).status, 409);  // not offline yet

    Response off = Post("/api/offline", {{"snapshot", first}});
    ASSERT_EQ(off.status, 200) << off.res.body();
    EXPECT_EQ(off.json()["mode"], "offline");
    EXPECT_EQ(off.json()["snapshot"], first);
    Json tree = Get("/api/menu/offline_root_menu").json();
    EXPECT_FALSE(tree["entries"].empty()) << tree.dump();

    Response edit = Post("/api/variable/tag", {{"value", "OFFLINE1"}});
    ASSERT_EQ(edit.status, 200) << edit.res.body();
    EXPECT_TRUE(edit.json()["accepted"].get<bool>());
    EXPECT_EQ(Get("/api/variable/tag").json()["value"], "\"OFFLINE1\"");
    EXPECT_EQ(Post("/api/variable/tag", {{"value", std::string(40, 'X')}}).status, 400);
    // A unit re-expresses what is held in it, as the device would, and the save keeps it all.
    Response unit = Post("/api/variable/units_massflow_local", {{"value", "t/h"}});
    ASSERT_EQ(unit.status, 200) << unit.res.body();
    bool followed = false;
    const Json answer = unit.json();
    for (const auto& f : answer["followed"]) followed |= f["name"] == "full_scale_value_1_1" && f["unit"] == "t/h";
    EXPECT_TRUE(followed) << unit.res.body();
    const Json fs = Get("/api/variable/full_scale_value_1_1").json();
    EXPECT_EQ(fs["unit"], "t/h") << fs.dump();
    // No such snapshot, or no number (a file name, "-" for standard input): refused, nothing changed.
    for (const Json& bad : {Json(9999), Json("-"), Json("/dev/null"), Json(nullptr)})
        EXPECT_EQ(Post("/api/offline", {{"snapshot", bad}}).status / 100, 4) << bad.dump();
    EXPECT_EQ(Get("/api/variable/tag").json()["value"], "\"OFFLINE1\"");

    Response saved = Post("/api/offline/save", Json::object());
    ASSERT_EQ(saved.status, 200) << saved.res.body();
    const Json made = saved.json()["snapshot"];
    EXPECT_NE(made, first);
    bool listed = false;
    for (const auto& s : Get("/api/snapshots").json()) listed |= s["id"] == made && s["source"] == "offline";
    EXPECT_TRUE(listed);
    // The saved snapshot carries the edit: offline over it shows it.
    ASSERT_EQ(Post("/api/offline", {{"snapshot", made}}).status, 200);
    EXPECT_EQ(Get("/api/variable/tag").json()["value"], "\"OFFLINE1\"");
    EXPECT_EQ(Get("/api/variable/full_scale_value_1_1").json()["value"], fs["value"]);

    Response on = Post("/api/online", Json::object());
    ASSERT_EQ(on.status, 200) << on.res.body();
    EXPECT_EQ(on.json()["mode"], "online");
    WaitUploaded();
    EXPECT_NE(Get("/api/variable/tag").json()["value"], "\"OFFLINE1\"");  // the device never got it
}

// The offline configuration against a device (`ddhost sim`, which `ddhost restore` reaches too): the
// differences, the plan as the CLI prints it for the same snapshot and device, a plan gone stale
// refused, a device of another revision refused until confirmed, and the writes in the audit trail
// and then in the device.
// As at a terminal: a session that wrote to the device ends with the device read again and kept as
// left, under the session's note; one that only looked does not.
TEST_F(WebStore, ASessionThatWroteEndsWithTheDeviceAsLeft) {
    Serve({"--note", "job 7"});
    WaitUploaded();
    auto [looked, quiet] = web_->Finish();
    EXPECT_EQ(looked, 0);
    EXPECT_EQ(quiet.find("as left"), std::string::npos) << quiet;
    const std::size_t before = host::store::Store(db_).History().size();

    Serve({"--note", "job 7"});
    WaitUploaded();
    ASSERT_EQ(Post("/api/variable/tag", {{"value", "LEFT-1"}}).status, 200);
    auto [status, said] = web_->Finish();
    EXPECT_EQ(status, 0) << said;
    host::store::Store store(db_);
    const auto h = store.History();
    ASSERT_EQ(h.size(), before + 2) << said;  // the upload at the start, the device as left
    EXPECT_EQ(h.back().note, "as left: job 7");
    EXPECT_NE(said.find("The session wrote to the device: reading it as left.\nThe device as left: snapshot " +
                        std::to_string(h.back().id) + ".\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(store.Load(h.back().id).Find("tag")->value, com::Variant::Str("LEFT-1"));
}

TEST_F(WebStore, OfflineConfigurationIsComparedPlannedAndWrittenAsRestoreDoes) {
    e2e::Sim sim;
    Serve({"--device", sim.Url()});
    WaitUploaded();
    const Json first = Get("/api/snapshots").json()[0]["id"];
    ASSERT_EQ(Post("/api/offline/plan", Json::object()).status, 409);  // not offline
    ASSERT_EQ(Post("/api/offline", {{"snapshot", first}}).status, 200);
    ASSERT_EQ(Post("/api/variable/tag", {{"value", "RESTORED"}}).status, 200);
    ASSERT_EQ(Post("/api/variable/units_massflow_local", {{"value", "t/h"}}).status, 200);

    Response cmp = Post("/api/offline/compare", Json::object());
    ASSERT_EQ(cmp.status, 200) << cmp.body();
    const Json compared = cmp.json();
    std::map<std::string, Json> differ;
    for (const auto& d : compared["differences"]) differ[d["name"].get<std::string>()] = d;
    ASSERT_TRUE(differ.count("tag")) << cmp.body();
    EXPECT_EQ(differ["tag"]["a"], "\"RESTORED\"");
    EXPECT_EQ(differ["tag"]["b"], "\"FT-101\"");
    EXPECT_NE(differ["units_massflow_local"]["a"].get<std::string>().find("t/h"), std::string::npos) << cmp.body();
    // The offline configuration is still what the page shows.
    EXPECT_EQ(Get("/api/variable/tag").json()["value"], "\"RESTORED\"");

    // The same configuration as a snapshot: the web's plan is the CLI's, word for word.
    const Json saved = Post("/api/offline/save", Json::object()).json()["snapshot"];
    ASSERT_EQ(Post("/api/offline", {{"snapshot", saved}}).status, 200);
    Response plan = Post("/api/offline/plan", Json::object());
    ASSERT_EQ(plan.status, 200) << plan.body();
    const std::string text = plan.json()["text"];
    EXPECT_GE(plan.json()["count"].get<int>(), 2) << text;
    e2e::Outcome cli = e2e::Ddhost({"--db", db_, "--device", sim.Url(), "restore", "--dry-run", saved.dump()});
    ASSERT_EQ(cli.status, 0) << cli.err;
    const auto at = cli.out.find("Plan for snapshot " + saved.dump());
    ASSERT_NE(at, std::string::npos) << cli.out;
    EXPECT_EQ(cli.out.substr(cli.out.find('\n', at) + 1), text);

    // Another offline change after the plan was shown: the shown plan is not executed.
    ASSERT_EQ(Post("/api/variable/descriptor", {{"value", "CHANGED"}}).status, 200);
    Response stale = Post("/api/offline/restore", {{"plan", plan.json()["id"]}});
    EXPECT_EQ(stale.status, 409) << stale.body();
    EXPECT_TRUE(stale.json().value("stale", false)) << stale.body();
    EXPECT_NE(stale.json()["plan"]["id"], plan.json()["id"]);
    EXPECT_NE(stale.json()["plan"]["text"].get<std::string>().find("CHANGED"), std::string::npos);
    for (const Json& bad : {Json::object(), Json{{"plan", 12}}, Json{{"plan", "x"}, {"force", "yes"}}})
        EXPECT_EQ(Post("/api/offline/restore", bad).status, 400) << bad.dump();

    // A snapshot of another device revision: refused until confirmed as such, then written.
    const std::string file = (dir_ / "other.json").string();
    ASSERT_EQ(e2e::Ddhost({"--db", db_, "export", saved.dump(), "-o", file}).status, 0);
    Json other;
    std::ifstream(file) >> other;
    for (auto& v : other["values"])
        if (v["name"] == "transmitter_revision") v["value"] = v["value"].get<int>() + 1;
    std::ofstream(file) << other.dump(2);
    e2e::Outcome imported = e2e::Ddhost({"--db", db_, "import", file});
    ASSERT_EQ(imported.status, 0) << imported.err;
    std::int64_t otherId = 0;
    const Json snapshots = Get("/api/snapshots").json();
    for (const auto& s : snapshots) otherId = std::max(otherId, s["id"].get<std::int64_t>());
    ASSERT_EQ(Post("/api/offline", {{"snapshot", otherId}}).status, 200);
    Response revPlan = Post("/api/offline/plan", Json::object());
    ASSERT_EQ(revPlan.status, 200) << revPlan.body();
    ASSERT_TRUE(revPlan.json()["otherRevision"].is_string()) << revPlan.body();
    Response unconfirmed = Post("/api/offline/restore", {{"plan", revPlan.json()["id"]}});
    EXPECT_EQ(unconfirmed.status, 409) << unconfirmed.body();
    EXPECT_TRUE(unconfirmed.json().value("needsForce", false)) << unconfirmed.body();
    EXPECT_EQ(Post("/api/offline/compare", Json::object()).json()["differences"].size(), cmp.json()["differences"].size())
        << "nothing was written";

    Events tab(port_, token_);
    Response done = Post("/api/offline/restore", {{"plan", revPlan.json()["id"]}, {"force", true}});
    ASSERT_EQ(done.status, 200) << done.body();
    // Its progress came as events: the reads, then each write.
    auto last = tab.WaitFor("progress", [&](const Json& p) {
        return p.value("task", "") == "restore" && p.value("step", "") == "write" && p["done"] == p["total"];
    });
    ASSERT_TRUE(last) << "no progress of the writes";
    EXPECT_EQ(last->data["total"], done.json()["outcomes"].size());
    EXPECT_TRUE(done.json()["ok"].get<bool>()) << done.body();
    const Json outcomes = done.json()["outcomes"];
    std::set<std::string> written;
    for (const auto& o : outcomes) {
        EXPECT_TRUE(o["ok"].get<bool>()) << o.dump();
        EXPECT_EQ(o["line"].get<std::string>().rfind("written", 0), 0u) << o.dump();
        written.insert(o["name"].get<std::string>());
    }
    EXPECT_TRUE(written.count("tag") && written.count("units_massflow_local")) << done.body();
    EXPECT_TRUE(Post("/api/offline/compare", Json::object()).json()["differences"].empty());
    // The restore's snapshots before and after its writes hold what it read, and say so.
    int partial = 0;
    for (const auto& s : Get("/api/snapshots").json()) {
        EXPECT_EQ(s.at("partial"), s["source"] == "restore") << s.dump();
        partial += s["partial"].get<bool>();
    }
    EXPECT_GE(partial, 2);

    // The trail: the run's start (the revision confirmed), each write entered before it went out
    // and settled, and its end.
    {
        host::store::Store store(db_, host::store::Store::Access::Read);
        auto trail = store.Trail();
        const std::string name = "snapshot " + std::to_string(otherId);
        auto start = std::find_if(trail.begin(), trail.end(), [&](const auto& e) { return e.action == "restore-start" && e.variable == name; });
        ASSERT_NE(start, trail.end());
        EXPECT_NE(start->outcome.find("another device revision, confirmed"), std::string::npos) << start->outcome;
        const std::string origin = "restore " + std::to_string(start->id);
        std::set<std::string> settled;
        for (const auto& l : host::store::Fold(trail))
            if (l.entry.origin == origin && l.entry.action == "write") {
                EXPECT_EQ(l.outcome, "accepted, read back") << l.entry.variable;
                settled.insert(l.entry.variable);
            }
        EXPECT_EQ(settled, written);
        EXPECT_TRUE(std::any_of(trail.begin(), trail.end(), [&](const auto& e) {
            return e.action == "restore-end" && e.origin == origin && e.outcome.find("the device agrees") != std::string::npos;
        }));
    }

    // The device holds it: online again, read from the device.
    ASSERT_EQ(Post("/api/online", Json::object()).status, 200);
    WaitUploaded();
    EXPECT_EQ(Get("/api/variable/tag").json()["value"], "\"RESTORED\"");
    EXPECT_NE(Get("/api/variable/descriptor").json()["value"], "\"CHANGED\"") << "the stale plan was executed";
}

// A device that refuses the writes (write protected): each is reported not written, with the
// device's reason, and nothing counts as done.
TEST_F(WebStore, ARefusedRestoreIsNoSuccess) {
    e2e::Sim sim({"--write-protect"});
    Serve({"--device", sim.Url()});
    WaitUploaded();
    const Json first = Get("/api/snapshots").json()[0]["id"];
    ASSERT_EQ(Post("/api/offline", {{"snapshot", first}}).status, 200);
    ASSERT_EQ(Post("/api/variable/tag", {{"value", "REFUSED"}}).status, 200);
    Response plan = Post("/api/offline/plan", Json::object());
    ASSERT_EQ(plan.status, 200) << plan.body();
    Response done = Post("/api/offline/restore", {{"plan", plan.json()["id"]}});
    ASSERT_EQ(done.status, 200) << done.body();
    const Json r = done.json();
    EXPECT_FALSE(r["ok"].get<bool>());
    EXPECT_EQ(r["written"], 0);
    ASSERT_EQ(r["outcomes"].size(), 1u) << done.body();
    const Json& o = r["outcomes"][0];
    EXPECT_FALSE(o["ok"].get<bool>());
    EXPECT_EQ(o["status"], "refused");
    EXPECT_EQ(o["line"].get<std::string>().rfind("NOT written: Tag [tag]: ", 0), 0u) << o.dump();
    EXPECT_NE(o["reason"].get<std::string>().find("write protect"), std::string::npos) << o.dump();
    EXPECT_EQ(o["reason"].get<std::string>().find("response code"), std::string::npos) << o.dump();
    EXPECT_EQ(r["differences"].size(), 1u) << "the tag still differs";
}

// Offline nothing is read for a while: a comparison after a silence several times the HART-IP
// server's inactivity time still reaches the device.
TEST_F(WebStore, OfflineTheDevicesSessionIsKeptForAComparison) {
    e2e::Sim sim({"--max-inactivity", "800"});
    Serve({"--device", sim.Url()});
    WaitUploaded();
    ASSERT_EQ(Post("/api/offline", {{"snapshot", Get("/api/snapshots").json()[0]["id"]}}).status, 200);
    // The silence is what is tested: nothing here waits for anything else.
    std::this_thread::sleep_for(3s);
    Response cmp = Post("/api/offline/compare", Json::object());
    ASSERT_EQ(cmp.status, 200) << cmp.body();
    EXPECT_TRUE(cmp.json()["differences"].empty()) << cmp.body();
}

// Started offline without a device named: nothing to compare with or write to, and the state says
// so before the page offers it.
TEST_F(WebStore, StartedOfflineWithoutADeviceOffersNoDevice) {
    Serve({"--offline", "1"});
    Json s = StateWhen([](const Json& s) { return s["mode"] == "offline"; });
    EXPECT_EQ(s["deviceReach"], "no-device") << s.dump();
    for (const char* route : {"/api/offline/compare", "/api/offline/plan"}) {
        Response r = Post(route, Json::object());
        EXPECT_EQ(r.status, 409) << route;
        EXPECT_NE(r.json()["error"].get<std::string>().find("without --device"), std::string::npos) << r.body();
    }
}

// __DDC__RefreshOnConnect 0 (--set, as for the shell): the session starts from the stored values and
// uploads nothing; 1: it uploads.
TEST_F(WebStore, RefreshOnConnectOffStartsFromTheStoredValues) {
    struct Case {
        const char* set;
        bool stored;
    };
    for (const Case& c : {Case{"__DDC__RefreshOnConnect=0", true}, Case{"__DDC__RefreshOnConnect=1", false}}) {
        Serve({"--set", c.set});
        Json s = StateWhen([](const Json& s) { return s["connection"] == "connected"; });
        ASSERT_EQ(s["connection"], "connected") << c.set;
        std::this_thread::sleep_for(300ms);
        s = Get("/api/state").json();
        EXPECT_EQ(s["stored"].is_string(), c.stored) << c.set << ": " << s.dump();
        EXPECT_EQ(s["upload"]["total"].get<int>() == 0, c.stored) << c.set << ": " << s.dump();
        if (c.stored) {
            EXPECT_NE(s["stored"].get<std::string>().find("snapshot 1"), std::string::npos) << s.dump();
            Json tag = Get("/api/variable/tag").json();
            EXPECT_FALSE(tag["value"].get<std::string>().empty());
            // An upload asked for replaces them.
            ASSERT_EQ(Post("/api/upload", Json::object()).status, 200);
            WaitUploaded();
            EXPECT_TRUE(Get("/api/state").json()["stored"].is_null());
        }
    }
}

}  // namespace
