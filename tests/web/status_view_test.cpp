// What the page gets to show: values in the user's terms, the status display and the methods a
// user may run, computed through the component over a kernel.
#include <gtest/gtest.h>

#include "host/view/menu_view.h"
#include "host/web/json_view.h"
#include "host/web/status_view.h"
#include "tests/support/fixture.h"

namespace {

using com::Variant;
using Json = nlohmann::json;
namespace web = host::web;

web::Ages NoAges() {
    return {[](std::string_view) -> std::optional<double> { return std::nullopt; }, [](std::string_view) { return false; }};
}

class StatusView : public testing_support::LeakCheck {
protected:
    std::unique_ptr<host::Kernel> k;
    std::unique_ptr<host::view::MenuView> view;

    void SetUp() override {
        LeakCheck::SetUp();
        k = testing_support::MakeKernel();
        view = std::make_unique<host::view::MenuView>(*k);
    }
    void TearDown() override {
        view.reset();
        k.reset();
        LeakCheck::TearDown();
    }
    void AllClear() {
        web::StatusBytes bytes;
        for (const auto& [name, bits] : bytes.Of(*k)) k->SetValue(name, Variant::I4(0));
    }
};

TEST_F(StatusView, TheStatusBytesAreTheClassifiedBitEnumerations) {
    std::vector<std::string> names;
    web::StatusBytes bytes;
    for (const auto& [name, bits] : bytes.Of(*k)) names.push_back(name);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "device_status");
    EXPECT_NE(std::find(names.begin(), names.end(), "xmtr_specific_status_8"), names.end());
    // The device flags are a bit enumeration too, but carry no status classes; the communication
    // error byte has no label.
    EXPECT_EQ(std::find(names.begin(), names.end(), "device_flags"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "comm_status"), names.end());
}

// Each set bit in the group of its health signal, by the description's own classes: the rows of
// the mapping table, in the order they decide.
TEST_F(StatusView, EachSetBitIsGroupedByItsHealthSignal) {
    struct Case {
        const char* variable;
        int bits;
        const char* severity;
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        // Output held (MANUAL), even where it is not valid either: function check.
        {"device_status", 0x08, "check", "fixed mode", false},
        {"xmtr_specific_status_8", 0x01, "check", "Positive zero return", false},
        // The process outside limits, even where the output is not valid: out of limits.
        {"device_status", 0x01, "out-of-limits", "primary variable is outside", false},
        {"device_status", 0x04, "out-of-limits", "outside the operating range", false},
        {"xmtr_specific_status_5", 0x20, "out-of-limits", "Flow to high", false},
        // Not valid, or not to be put right in the field: failure.
        {"device_status", 0x80, "failure", "malfunctioned", false},
        {"xmtr_specific_status_0", 0x04, "failure", "Tubes not oscillating", false},
        {"xmtr_specific_status_1", 0x01, "failure", "Temp. circuit failure", false},
        // Measuring on, but the device wants attention: maintenance required.
        {"xmtr_specific_status_0", 0x08, "maintenance", "DAT failure", false},
        {"xmtr_specific_status_7", 0x10, "maintenance", "Batch time exceeded", false},
        // Events that are over, and news of the device: no signal.
        {"xmtr_specific_status_5", 0x40, "info", "Zero adjust not possible", true},
        {"device_status", 0x40, "info", "A modification has been made", true},
        {"device_status", 0x10, "info", "more status available", true},
    };
    web::StatusHistory history;
    for (const auto& c : cases) {
        AllClear();
        k->SetValue(c.variable, Variant::I4(c.bits));
        Json s = web::StatusDisplayJson(*k, *view, history, NoAges());
        ASSERT_EQ(s["groups"].size(), 1u) << c.variable << " " << c.bits << s.dump();
        EXPECT_EQ(s["groups"][0]["severity"], c.severity) << c.text;
        EXPECT_EQ(s["health"], c.ok ? "good" : c.severity) << c.text;
        const Json& cond = s["groups"][0]["conditions"][0];
        EXPECT_NE(cond["text"].get<std::string>().find(c.text), std::string::npos) << cond.dump();
        EXPECT_EQ(cond["variable"], c.variable);
        EXPECT_TRUE(cond["since"].is_number());
        EXPECT_EQ(s["ok"], c.ok) << c.text;
    }
    // The most serious group comes first, and the device's health is its signal.
    AllClear();
    k->SetValue("device_status", Variant::I4(0x40 | 0x08 | 0x01));
    k->SetValue("xmtr_specific_status_0", Variant::I4(0x08 | 0x04));
    Json s = web::StatusDisplayJson(*k, *view, history, NoAges());
    std::vector<std::string> order;
    for (const auto& g : s["groups"]) order.push_back(g["severity"]);
    EXPECT_EQ(order, (std::vector<std::string>{"failure", "check", "out-of-limits", "maintenance", "info"}));
    EXPECT_EQ(s["health"], "failure");
}

TEST_F(StatusView, NeverReadIsNotOkAndNotAFailure) {
    web::StatusHistory history;
    Json s = web::StatusDisplayJson(*k, *view, history, NoAges());
    EXPECT_FALSE(s["read"].get<bool>());
    EXPECT_FALSE(s["ok"].get<bool>());
    EXPECT_TRUE(s["health"].is_null()) << "unknown is never good";
    EXPECT_TRUE(s["groups"].empty());
    EXPECT_FALSE(s["bytes"][0]["read"].get<bool>());
    EXPECT_TRUE(s["bytes"][0]["value"].is_null());
    // A clear status byte of every reply says nothing of the extended status not read yet.
    k->SetValue("device_status", Variant::I4(0));
    EXPECT_TRUE(web::StatusDisplayJson(*k, *view, history, NoAges())["health"].is_null());
    AllClear();
    s = web::StatusDisplayJson(*k, *view, history, NoAges());
    EXPECT_TRUE(s["read"].get<bool>());
    EXPECT_TRUE(s["ok"].get<bool>());
    EXPECT_EQ(s["health"], "good");
}

TEST_F(StatusView, AConditionKeepsWhenItWasFirstSeenUntilItClears) {
    web::StatusHistory history;
    AllClear();
    k->SetValue("xmtr_specific_status_0", Variant::I4(0x04));
    history.Observe(*k, 1000);
    k->SetValue("xmtr_specific_status_0", Variant::I4(0x04 | 0x40));
    history.Observe(*k, 5000);
    EXPECT_EQ(history.Since("xmtr_specific_status_0", 0x04), 1000);
    EXPECT_EQ(history.Since("xmtr_specific_status_0", 0x40), 5000);
    // A byte the host cannot vouch for changes nothing.
    k->MarkUnknown("xmtr_specific_status_0");
    history.Observe(*k, 6000);
    EXPECT_EQ(history.Since("xmtr_specific_status_0", 0x04), 1000);
    k->SetValue("xmtr_specific_status_0", Variant::I4(0x40));
    history.Observe(*k, 7000);
    EXPECT_FALSE(history.Since("xmtr_specific_status_0", 0x04));
    k->SetValue("xmtr_specific_status_0", Variant::I4(0x44));
    history.Observe(*k, 9000);
    EXPECT_EQ(history.Since("xmtr_specific_status_0", 0x04), 9000);
    EXPECT_EQ(history.Since("xmtr_specific_status_0", 0x40), 5000);
}

TEST(PageValue, ShowsValuesInTheUsersTerms) {
    host::view::VariableInfo e;
    e.typeCode = 4;
    e.enums = {{5, "kg/h"}, {11, "lb/hr"}};
    host::view::VariableInfo f;
    f.typeCode = 0;
    f.displayFormat = ".4f";
    host::view::VariableInfo g = f;
    g.displayFormat = "%8.2f";
    host::view::VariableInfo plainFloat;
    plainFloat.typeCode = 0;
    host::view::VariableInfo u;
    u.typeCode = 3;
    u.displayFormat = "7u";
    host::view::VariableInfo b;
    b.typeCode = 5;
    b.bits = {{1, "A"}, {2, "B"}, {4, "C"}};
    host::view::VariableInfo text;
    text.typeCode = 8;
    host::view::VariableInfo id;
    id.name = "device_id";
    id.typeCode = 3;
    host::view::VariableInfo unknown = f;
    unknown.unknown = true;
    unknown.value = "unknown (sent 1.0000 kg/h)";
    struct Case {
        const host::view::VariableInfo* v;
        Variant raw;
        std::string shown;
    };
    const Case cases[] = {
        {&e, Variant::I4(5), "kg/h"},
        {&e, Variant::I4(7), "7"},
        {&f, Variant::R4(998.2000122070312f), "998.2000"},
        {&g, Variant::R8(2721.6), "2721.60"},
        {&plainFloat, Variant::R8(998.2000122070312), "998.2"},
        {&u, Variant::I4(1234567), "1234567"},
        {&b, Variant::I4(5), "A, C"},
        {&b, Variant::I4(0), "\u2013"},
        {&text, Variant::Str("FT-101"), "FT-101"},
        {&id, Variant::I4(42012), "00A41C"},
        {&f, Variant(), ""},
        {&unknown, Variant::R8(1), "unknown (sent 1.0000 kg/h)"},
    };
    for (const auto& c : cases) EXPECT_EQ(web::PageValue(*c.v, c.raw), c.shown) << c.shown;
}

TEST_F(StatusView, TheMethodListHoldsWhatTheMenusOffer) {
    Json list = web::UserMethodsJson(*k, *view);
    std::vector<std::string> names;
    for (const auto& m : list) {
        names.push_back(m["name"]);
        EXPECT_NE(m["label"], "x") << m.dump();
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "loop_test"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "dac_trim"), names.end());
    for (const auto& n : names) {
        EXPECT_NE(n.rfind("set_option_", 0), 0u) << n;
        EXPECT_NE(n.rfind("unlock_", 0), 0u) << n;
    }
}

TEST_F(StatusView, AMenuShowsNeverReadValuesAsNotReadAndNotStale) {
    web::Ages ages = NoAges();
    ages.stale = [](std::string_view) { return true; };  // never read counts as stale to the refresh engine
    ages.age = [this](std::string_view name) -> std::optional<double> {
        if (k->Value(name).empty()) return std::nullopt;
        return 3.0;
    };
    Json m = web::MenuJson(*k, *view, "menu_Header", ages);
    bool any = false;
    for (const auto& e : m["entries"]) {
        if (e["kind"] != "variable") continue;
        any = true;
        EXPECT_TRUE(e["notRead"].get<bool>()) << e.dump();
        EXPECT_FALSE(e["stale"].get<bool>()) << e.dump();
    }
    EXPECT_TRUE(any);
    k->SetValue("units_massflow", Variant::I4(75));
    k->SetValue("mass_flow", Variant::R4(12.5f));
    const Json again = web::MenuJson(*k, *view, "menu_Header", ages);  // held: the loop reads into it
    for (const auto& e : again["entries"])
        if (e["name"] == "mass_flow") {
            EXPECT_FALSE(e["notRead"].get<bool>());
            EXPECT_TRUE(e["stale"].get<bool>());
        }
}

}  // namespace
