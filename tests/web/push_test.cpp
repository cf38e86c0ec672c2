// What the tabs are sent while a steady device is uploaded and then left alone: a value only when
// what the page shows of it changes (value, validity, staleness), and a hint to reload only for an
// open menu that a changed value is on.
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/process.h"
#include "tests/web/web_client.h"

namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;
using webtest::Events;

class WebPush : public ::testing::Test, protected webtest::Client {
protected:
    void Start(const std::string& device = {}) {
        host::web::SessionOptions o;
        o.component = COMPONENT_PATH;
        o.device = device;
        live_ = std::make_unique<webtest::LiveServer>(o);
        Aim(live_->port(), live_->token());
    }
    void TearDown() override { live_.reset(); }

    // The variables a menu (or the header) shows.
    std::set<std::string> Shown(const std::string& target) {
        std::set<std::string> out;
        const Json shown = Get(target).json();
        for (const auto& e : shown["entries"])
            if (e["kind"] == "variable") out.insert(e["name"].get<std::string>());
        return out;
    }

    std::unique_ptr<webtest::LiveServer> live_;
};

// Every entry of every `values` event says something new of its variable (its age aside).
void ExpectOnlyChanges(const std::vector<Events::Event>& events) {
    std::map<std::string, Json> told;
    for (const auto& e : events) {
        if (e.name != "values") continue;
        for (const auto& [name, pushed] : e.data.items()) {
            Json v = pushed;
            v.erase("age");
            auto it = told.find(name);
            EXPECT_TRUE(it == told.end() || it->second != v) << name << " pushed again unchanged: " << v.dump();
            told[name] = v;
        }
    }
}

std::vector<Events::Event> Named(const std::vector<Events::Event>& events, const std::string& name) {
    std::vector<Events::Event> out;
    for (const auto& e : events)
        if (e.name == name) out.push_back(e);
    return out;
}

TEST_F(WebPush, AnUploadAndAQuietDeviceSendOnlyWhatChanged) {
    Start();
    Events first(port_, token_);
    StateWhen([](const Json& s) { return s["connection"] == "connected"; });
    const std::set<std::string> root = Shown("/api/menu/root_menu"), header = Shown("/api/header");
    WaitUploaded();
    // The first upload: hints name only the open menus.
    for (const auto& hint : Named(first.All(), "menus"))
        for (const auto& m : hint.data["menus"]) EXPECT_TRUE(m == "root_menu" || m == "menu_Header") << hint.data.dump();
    ExpectOnlyChanges(first.All());

    // The device again, whole, while nothing on it moves; then a quiet while both menus stay open
    // and are read in cycles. The quiet is what is tested: nothing here waits for anything else.
    Events again(port_, token_);
    ASSERT_EQ(Post("/api/upload", Json::object()).status, 200);
    WaitUploaded();
    std::this_thread::sleep_for(3s);
    ASSERT_EQ(Get("/api/header").status, 200);  // still open: asked again as the page does
    const auto events = again.All();
    EXPECT_TRUE(Named(events, "menus").empty()) << Named(events, "menus").front().data.dump();
    const auto values = Named(events, "values");
    const std::size_t steps = Named(events, "progress").size();
    ASSERT_GT(steps, 50u);
    // The array index moves at every step of the upload: its pushes are gathered, a few a second,
    // not one a step. (This test's own requests push too, more of them in a slower build.)
    EXPECT_LT(values.size(), steps / 2) << values.size() << " values events over " << steps << " steps";
    for (const auto& v : values)
        for (const auto& [name, ignored] : v.data.items())
            EXPECT_FALSE(root.count(name) || header.count(name)) << name << " is on an open menu and did not change: " << v.data.dump();
    ExpectOnlyChanges(events);

    // An edit reaches the tab, with a hint for the one open menu that shows it.
    Events edit(port_, token_);
    ASSERT_EQ(Post("/api/variable/tag", {{"value", "PUSH-1"}}).status, 200);
    EXPECT_TRUE(edit.WaitFor("values", [](const Json& v) { return v.contains("tag") && v["tag"]["value"] == "PUSH-1"; }));
    auto hint = edit.WaitFor("menus");
    ASSERT_TRUE(hint) << "no hint for the header";
    EXPECT_EQ(hint->data["menus"], Json::array({"menu_Header"}));
}

// A lost device's values go stale in place (no reload), and fresh again once it is back.
TEST_F(WebPush, StalenessIsPushedWithoutAReload) {
    auto sim = std::make_unique<e2e::Sim>();
    const int port = sim->port();
    Start(sim->Url());
    WaitUploaded();
    ASSERT_TRUE(Shown("/api/header").count("tag"));
    Events tab(port_, token_);
    sim->Stop();
    auto stale = [](bool s) { return [s](const Json& v) { return v.contains("tag") && v["tag"]["stale"] == s; }; };
    auto gone = tab.WaitFor("values", stale(true));
    ASSERT_TRUE(gone) << "the values were not pushed as stale";
    EXPECT_EQ(gone->data["tag"]["notRead"], false);
    EXPECT_TRUE(Named(tab.All(), "menus").empty());

    sim = std::make_unique<e2e::Sim>(std::vector<std::string>{}, port);
    EXPECT_TRUE(tab.WaitFor("values", stale(false))) << "not fresh again after the reconnect";
}

}  // namespace
