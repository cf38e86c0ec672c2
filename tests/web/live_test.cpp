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
#include "tests/hart/ip_device.h"
#include "tests/web/web_client.h"

namespace {

using namespace webtest;  // its aliases (Json, Clock, asio, ...) and helpers

using hart_test::IpDevice;

class WebLive : public ::testing::Test, protected webtest::Client {
protected:
    void Start(const std::string& device, double abandonAfter = 120) {
        host::web::SessionOptions o;
        o.component = COMPONENT_PATH;
        o.device = device;
        o.abandonAfter = abandonAfter;
        live_ = std::make_unique<webtest::LiveServer>(o);
        Aim(live_->port(), live_->token());
    }
    void TearDown() override { Stop(); }
    void Stop() { live_.reset(); }

    std::unique_ptr<webtest::LiveServer> live_;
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
TEST_F(WebLive, AWriteWithoutAReplyIsAWarningSettledByReadingBack) {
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
        Response r = Post("/api/variable/tag", {{"value", "LOST1"}});
        device.Set(IpDevice::Withhold::Nothing);
        ASSERT_EQ(r.status, 200) << r.body();
        EXPECT_FALSE(r.json()["accepted"].get<bool>()) << r.body();
        EXPECT_EQ(r.json()["outcome"], "unknown") << r.body();
        auto settled = tab.WaitFor("write-settled");
        ASSERT_TRUE(settled) << "no read-back";
        EXPECT_EQ(settled->data["variable"], "tag");
        EXPECT_EQ(settled->data["confirmed"].get<bool>(), c.confirmed) << settled->data.dump();
        EXPECT_EQ(settled->data["message"].get<std::string>().rfind(c.message, 0), 0u) << settled->data.dump();
        EXPECT_EQ(Get("/api/state").json()["connection"], "connected");
        Stop();
    }
}

// A condition the device raises shows as "more status available" in the next reply: the tabs are
// told, and the additional status is read at once, not at the next upload.
TEST_F(WebLive, MoreStatusAvailableIsReadAtOnceAndTold) {
    IpDevice device;
    Start(device.Url());
    WaitUploaded();
    Events tab(port_, token_);
    ASSERT_EQ(Get("/api/menu/root_menu").status, 200);  // a menu on screen: its values are read in cycles
    device.SetTransmitterStatus(0, 0x01);
    auto told = tab.WaitFor("notice");
    ASSERT_TRUE(told) << "no notice";
    EXPECT_NE(told->data["message"].get<std::string>().find("more status available"), std::string::npos) << told->data.dump();
    Json bits = Get("/api/variable/xmtr_specific_status_0").json();
    EXPECT_EQ(bits["raw"], 1) << bits.dump();
    EXPECT_EQ(bits["stale"], false) << bits.dump();
}

// A server that grants a short inactivity time keeps the session as long as the host stays: a
// write after a silence several times that long still goes through.
TEST_F(WebLive, TheHartIpSessionIsKeptAliveThroughASilence) {
    e2e::Sim sim({"--max-inactivity", "800"});
    Start(sim.Url());
    WaitUploaded();
    // The silence is what is tested: nothing here waits for anything else.
    std::this_thread::sleep_for(3s);
    Response r = Post("/api/variable/tag", {{"value", "ALIVE"}});
    ASSERT_EQ(r.status, 200) << r.body();
    EXPECT_TRUE(r.json()["accepted"].get<bool>()) << r.body();
    EXPECT_EQ(r.json()["outcome"], "written") << r.body();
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
        Response r = Post(answer, body);
        EXPECT_EQ(r.status, 200) << r.body();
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
    Response w = Post("/api/variable/tag", {{"value", "OTHER"}});
    EXPECT_EQ(w.status, 409);
    EXPECT_NE(w.body().find("a method is running on this device"), std::string::npos) << w.body();

    for (const char* bad : {"12,5", "1e400", "twelve"}) {
        Response r = Post(answer, {{"kind", "value"}, {"value", bad}, {"id", value["id"]}});
        EXPECT_EQ(r.status, 400) << bad << ": " << r.body();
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

// A method waiting in a dialog that no one will answer, because the server stops or because every
// tab has closed, runs its abort methods: the loop's output is not left fixed.
TEST_F(WebLive, AMethodLeftInADialogLeavesTheOutputRestored) {
    for (const bool serverStops : {true, false}) {
        SCOPED_TRACE(serverStops ? "the server stops" : "every tab closes");
        IpDevice device;
        Start(device.Url(), 0.5);
        WaitUploaded();
        auto tab = std::make_unique<Events>(port_, token_);
        const std::int64_t run = Post("/api/methods/loop_test", Json::object()).json()["run"];
        const std::string answer = "/api/runs/" + std::to_string(run) + "/answer";
        for (Json a : {Json{{"kind", "ok"}}, Json{{"kind", "choice"}, {"choice", 0}}}) {
            auto d = tab->WaitFor("dialog");
            ASSERT_TRUE(d);
            a["id"] = d->data["id"];
            ASSERT_EQ(Post(answer, a).status, 200);
        }
        ASSERT_TRUE(tab->WaitFor("dialog"));  // fixed at 4 mA
        ASSERT_TRUE(device.fixedCurrent());
        if (serverStops) {
            Stop();
            EXPECT_FALSE(device.fixedCurrent());
        } else {
            tab.reset();
            StateWhen([&](const Json&) { return Get("/api/runs/" + std::to_string(run)).json()["done"] == true; });
            EXPECT_TRUE(Get("/api/runs/" + std::to_string(run)).json()["done"].get<bool>());
            EXPECT_FALSE(device.fixedCurrent());
            Stop();
        }
    }
}

}  // namespace
