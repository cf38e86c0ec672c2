// The host's side of a device session: upload, finding the command that writes a variable, what an
// operator may type, and writes the device refuses.
#include <gtest/gtest.h>

#include "host/app/edit.h"
#include "host/app/upload.h"
#include "host/device/parameters.h"
#include "tests/app/online_fixture.h"
#include "tests/hart/hart_support.h"
#include "tests/hart/hart_support.h"

namespace {

using app_test::OnlineTest;
using com::Variant;
using host::device::Fault;

TEST_F(OnlineTest, UploadReadsTheReadCommandsThenEveryIndexAndStoresWhatTheDeviceHolds) {
    auto plan = host::app::UploadPlan(*k, online->commands());
    std::vector<std::int32_t> reads;
    for (const auto& s : plan)
        if (!s.index) reads.push_back(s.command);
    EXPECT_EQ(reads, (std::vector<std::int32_t>{0, 2, 12, 13, 15, 16, 48}));
    ASSERT_EQ(plan.size(), 7u + host::device::IndexTable().size());
    EXPECT_EQ(plan.back().index, 243);

    std::size_t calls = 0;
    host::app::UploadResult r = host::app::Upload(*k, *online, [&](std::size_t done, std::size_t total) {
        EXPECT_EQ(done, calls++);
        EXPECT_EQ(total, plan.size());
    });
    EXPECT_EQ(calls, plan.size() + 1);
    EXPECT_EQ(r.sent, plan.size());
    EXPECT_TRUE(r.refused.empty());
    for (const auto& p : host::device::IndexTable()) {
        EXPECT_EQ(k->Value(p.name), device().values().Get(p.name)) << p.name;
        EXPECT_EQ(k->Value(p.unit), device().values().Get(p.unit)) << p.unit;
    }
    for (const char* n : {"tag", "descriptor", "date", "message", "device_id", "hardware_revision", "xmtr_specific_status_8"})
        EXPECT_EQ(k->Value(n), device().values().Get(n)) << n;
    EXPECT_EQ(k->Value("__DDC__LASTCOMMUNICATIONSTATUS"), Variant::I4(0));

    auto actions = host::app::PostReadActions(*k, r.variables);
    ASSERT_FALSE(actions.empty());
    EXPECT_EQ(actions.front().variable, "device_status");
    EXPECT_EQ(actions.front().method, "header_status_update");
}

TEST_F(OnlineTest, UploadStopsAtACorruptReplyAndListsRefusedCommands) {
    hart_test::NoRetries once;  // the fault below must reach the host, not be re-sent away
    // A corrupt reply ends the upload, naming the step, with nothing of it stored. (Command 0's
    // values came with identifying the device: the second step is spoilt.)
    const host::app::UploadStep second = host::app::UploadPlan(*k, online->commands()).at(1);
    std::vector<std::string> carried;
    for (const auto& f : online->commands().Layout(second.command).reply)
        if (f.kind == host::hart::Field::Kind::Variable && f.name != "response_code" && f.name != "device_status") carried.push_back(f.name);
    ASSERT_FALSE(carried.empty());
    for (const auto& name : carried) k->SetValue(name, Variant());
    device().QueueFaults({Fault::None, Fault::Checksum});
    try {
        host::app::Upload(*k, *online);
        FAIL() << "no error";
    } catch (const host::hart::Error& e) {
        EXPECT_NE(std::string(e.what()).find(second.Describe(online->commands())), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("checksum"), std::string::npos) << e.what();
    }
    for (const auto& name : carried) EXPECT_TRUE(k->Value(name).empty()) << name;

    // An error-only reply: the status is stored, the values are not, and the upload goes on.
    device().QueueFaults({Fault::ErrorOnly});
    host::app::UploadResult r = host::app::Upload(*k, *online);
    ASSERT_EQ(r.refused.size(), 1u);
    EXPECT_NE(r.refused[0].find("command 0 (read_unique_identifier): response code 6 (Field device specific error)"),
              std::string::npos)
        << r.refused[0];
    EXPECT_EQ(k->Value("tag"), Variant::Str("FT-101"));
}

TEST_F(OnlineTest, WriteRoutesFollowTheRequestsOfTheWriteCommandsThenTheIndexTable) {
    struct Case {
        const char* variable;
        std::optional<std::int32_t> command, index;
    };
    const Case cases[] = {
        {"tag", 18, {}},         {"date", 18, {}},          {"message", 17, {}},
        {"polling_address", 6, {}}, {"burst_mode_select", 109, {}}, {"response_preambles", 59, {}},
        {"mass_flow", 145, 0},   {"units_massflow_local", 145, 32}, {"adv_function_value", 145, 243},
        {"write_protect", {}, {}}, {"device_type", {}, {}},   {"header_state", {}, {}},
    };
    for (const auto& c : cases) {
        auto r = host::app::FindWriteRoute(*k, online->commands(), c.variable);
        ASSERT_EQ(r.has_value(), c.command.has_value()) << c.variable;
        if (!r) continue;
        EXPECT_EQ(r->command, *c.command) << c.variable;
        EXPECT_EQ(r->index, c.index) << c.variable;
    }
}

TEST_F(OnlineTest, TypedValuesAreCheckedAgainstTheRecord) {
    host::view::MenuView view(*k);
    struct Case {
        const char* variable;
        const char* typed;
        std::optional<Variant> value;  // nullopt: refused
    };
    const Case cases[] = {
        {"code_entry", "6173", Variant::I4(6173)},     {"code_entry", "10000", {}},      {"code_entry", "-2", {}},
        {"code_entry", "1.5", {}},                     {"code_entry", "abc", {}},
        {"polling_address", "15", Variant::I4(15)},    {"polling_address", "16", {}},
        {"burst_command_number", "2", Variant::I4(2)}, {"burst_command_number", "% range/current", Variant::I4(2)},
        {"burst_command_number", "0", {}},
        {"zero_scale_value_1", "12.5", Variant::R4(12.5f)}, {"zero_scale_value_1", "x", {}},
        // Checked after narrowing to the variable's 4 bytes: beyond the float range, or lost to 0.
        {"zero_scale_value_1", "3.4e38", Variant::R4(3.4e38f)}, {"zero_scale_value_1", "1e39", {}},
        {"zero_scale_value_1", "-1e39", {}},                {"zero_scale_value_1", "1e-50", {}},
        {"zero_scale_value_1", " 2 ", Variant::R4(2.0f)},    {"zero_scale_value_1", "--2", {}},
        {"code_entry", "0x10", Variant::I4(16)},       {"code_entry", "1e3", {}},        {"code_entry", "0x-5", {}},
        {"polling_address", "99999999999999999999", {}}, {"polling_address", "-2147483648", {}},
        // Packed text is taken as the device keeps it: upper case.
        {"tag", "\"ft 7\"", Variant::Str("FT 7")},     {"tag", "TOO LONG A TAG", {}},   {"tag", "a~b", {}},
        {"date", "2024-02-29", Variant::Str("2024-02-29")}, {"date", "2023-02-29", {}},
    };
    for (const auto& c : cases) {
        host::view::VariableInfo v = view.Variable(c.variable);
        if (c.value) {
            EXPECT_EQ(host::app::ParseEdit(v, c.typed), *c.value) << c.variable << " " << c.typed;
        } else {
            EXPECT_THROW(host::app::ParseEdit(v, c.typed), std::invalid_argument) << c.variable << " " << c.typed << " "
                                                                                  << v.typeCode << "/" << v.size;
        }
    }
}

TEST_F(OnlineTest, OutOfRangeEditsNameTheRange) {
    host::view::MenuView view(*k);
    const std::pair<const char*, const char*> cases[] = {
        {"zero_scale_value_1", "1e39"}, {"polling_address", "4294967296"}, {"code_entry", "99999"}};
    const char* ranges[] = {"4-byte float (-3.40282e+38 to 3.40282e+38)", "1-byte unsigned is 0 to 255", "2-byte integer is -32768 to 32767"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        try {
            host::app::ParseEdit(view.Variable(cases[i].first), cases[i].second);
            ADD_FAILURE() << cases[i].second;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(ranges[i]), std::string::npos) << e.what();
        }
    }
}

TEST_F(OnlineTest, ARefusedWriteLeavesTheOldValue) {
    host::app::Upload(*k, *online);
    auto route = host::app::FindWriteRoute(*k, online->commands(), "tag");
    ASSERT_TRUE(route);

    k->SetValue("tag", Variant::Str("NEW"));
    auto w = host::app::Write(*k, online->device(), *route, "tag", Variant::Str("FT-101"));
    EXPECT_TRUE(w.accepted) << w.message;
    EXPECT_EQ(device().values().Get("tag"), Variant::Str("NEW"));

    device().SetWriteProtected(true);
    k->SetValue("tag", Variant::Str("OTHER"));
    w = host::app::Write(*k, online->device(), *route, "tag", Variant::Str("NEW"));
    EXPECT_FALSE(w.accepted);
    EXPECT_FALSE(w.unknown);
    EXPECT_EQ(w.message, "command 18 answered with response code 7: In write protect mode");
    EXPECT_EQ(k->Value("tag"), Variant::Str("NEW"));
    EXPECT_EQ(device().values().Get("tag"), Variant::Str("NEW"));

    // Command 145 refused: the index it was sent with goes too.
    auto byIndex = host::app::FindWriteRoute(*k, online->commands(), "full_scale_value_1_1");
    ASSERT_TRUE(byIndex && byIndex->index);
    k->SetValue("variable_array_index", Variant::I4(*byIndex->index + 1));
    k->SetValue("full_scale_value_1_1", Variant::R4(2.5f));
    w = host::app::Write(*k, online->device(), *byIndex, "full_scale_value_1_1", Variant::R4(3600));
    EXPECT_FALSE(w.accepted);
    EXPECT_EQ(k->Value("full_scale_value_1_1"), Variant::R4(3600));
    EXPECT_EQ(k->Value("variable_array_index"), Variant::I4(*byIndex->index + 1));

    // Through the index table: the index is set for the write and the device's echo is stored.
    device().SetWriteProtected(false);
    k->SetValue("full_scale_value_1_1", Variant::R4(2.5f));
    w = host::app::Write(*k, online->device(), *byIndex, "full_scale_value_1_1", Variant::R4(3600));
    EXPECT_TRUE(w.accepted) << w.message;
    EXPECT_EQ(device().values().Get("full_scale_value_1_1"), Variant::R4(2.5f));
    EXPECT_EQ(k->Value("variable_array_index"), Variant::I4(*byIndex->index));
}

// A new display unit for the mass flow: after the next upload the flow, its range and its unit
// parameters all read in that unit.
TEST_F(OnlineTest, AMassFlowUnitWrittenReExpressesWhatTheNextUploadReads) {
    host::app::Upload(*k, *online);
    EXPECT_EQ(k->Value("units_massflow_local"), Variant::I4(5)) << "kg/h, as the values are";
    auto route = host::app::FindWriteRoute(*k, online->commands(), "units_massflow_local");
    ASSERT_TRUE(route);
    const Variant before = k->Value("units_massflow_local");
    k->SetValue("units_massflow_local", Variant::I4(11));  // lb/hr
    ASSERT_TRUE(host::app::Write(*k, online->device(), *route, "units_massflow_local", before).accepted);
    host::app::Upload(*k, *online);
    EXPECT_NEAR(*k->Value("mass_flow").number(), 2721.6, 0.05);
    EXPECT_NEAR(*k->Value("full_scale_value_1_1").number(), 7936.6, 0.05);
    EXPECT_EQ(k->Value("units_massflow"), Variant::I4(20992));
    EXPECT_EQ(k->Value("units_scale_1"), Variant::I4(20992));
}

// The device took the write but its reply was lost or spoilt: the host cannot tell, so it keeps the
// value sent, marked unknown, and shows it so until a read stores the device's value.
TEST_F(OnlineTest, AWriteWithoutAValidReplyLeavesTheValueUnknown) {
    hart_test::NoRetries once;  // the fault below must reach the host, not be re-sent away
    host::app::Upload(*k, *online);
    host::view::MenuView view(*k);
    for (Fault fault : {Fault::Silent, Fault::Truncate, Fault::Checksum}) {
        auto route = host::app::FindWriteRoute(*k, online->commands(), "tag");
        ASSERT_TRUE(route);
        const Variant before = k->Value("tag");
        device().QueueFaults({fault});
        k->SetValue("tag", Variant::Str("NEW"));
        auto w = host::app::Write(*k, online->device(), *route, "tag", before);
        EXPECT_FALSE(w.accepted);
        EXPECT_TRUE(w.unknown);
        EXPECT_NE(w.message.find("command 18"), std::string::npos) << w.message;
        EXPECT_EQ(device().values().Get("tag"), Variant::Str("NEW"));
        EXPECT_TRUE(k->IsUnknown("tag"));
        EXPECT_EQ(view.Variable("tag").value, "unknown (sent \"NEW\")");
        EXPECT_TRUE(view.Variable("tag").unknown);

        host::app::Upload(*k, *online);
        EXPECT_FALSE(k->IsUnknown("tag"));
        EXPECT_EQ(view.Variable("tag").value, "\"NEW\"");
        k->SetValue("tag", before);  // the next round starts from another value
        ASSERT_TRUE(host::app::Write(*k, online->device(), *route, "tag", Variant::Str("NEW")).accepted);
    }
    // By index, a unit in the text: the index the host held comes back.
    auto byIndex = host::app::FindWriteRoute(*k, online->commands(), "full_scale_value_1_1");
    ASSERT_TRUE(byIndex && byIndex->index);
    k->SetValue("variable_array_index", Variant::I4(*byIndex->index + 1));
    k->SetValue("full_scale_value_1_1", Variant::R4(2.5f));
    device().QueueFaults({Fault::Silent});
    auto w = host::app::Write(*k, online->device(), *byIndex, "full_scale_value_1_1", Variant::R4(3600));
    EXPECT_TRUE(w.unknown);
    EXPECT_EQ(k->Value("variable_array_index"), Variant::I4(*byIndex->index + 1));
    host::view::VariableInfo v = view.Variable("full_scale_value_1_1");
    EXPECT_EQ(v.value.rfind("unknown (sent 2.5", 0), 0u) << v.value;
    EXPECT_TRUE(v.unit.empty()) << v.unit;
}

}  // namespace
