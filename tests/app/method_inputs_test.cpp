// What a method run takes from outside the method: the action variable when only one variable's
// actions run it, and the values a command carries that the store lacks, read from the device.
#include <gtest/gtest.h>

#include "host/app/method_inputs.h"
#include "host/env/method_host.h"
#include "host/env/script.h"
#include "tests/app/online_fixture.h"
#include "tests/methods/method_fixture.h"

namespace {

using com::Variant;
using methods_test::Trace;

TEST(ActionVariables, NamesEveryVariableWhoseActionsRunTheMethod) {
    auto k = testing_support::MakeKernel();
    EXPECT_EQ(host::app::ActionVariables(*k, "unlock_prevent_reset"), (std::vector<std::string>{"system_reset"}));
    EXPECT_EQ(host::app::ActionVariables(*k, "unlock_prevent_tot"),
              (std::vector<std::string>{"assign_totalizer_1", "assign_totalizer_2"}));
    EXPECT_TRUE(host::app::ActionVariables(*k, "loop_test").empty());
}

TEST(ActionVariables, SeveralCandidatesAreNamedByTheFailingIGetVal) {
    auto k = testing_support::MakeKernel();
    host::env::ScriptedOperator op({});
    host::env::ScriptedResponses none;
    host::env::RunOptions o;
    o.actionCandidates = host::app::ActionVariables(*k, "unlock_prevent_tot");
    host::env::MethodHost mh(*k, op, none, o);
    auto r = mh.Run("unlock_prevent_tot");
    ASSERT_TRUE(com::Failed(r.hr));
    EXPECT_NE(r.error.find("several variables run this method (assign_totalizer_1, assign_totalizer_2)"), std::string::npos)
        << r.error;
}

class FillingChannelTest : public app_test::OnlineTest {
protected:
    std::vector<std::string> notes;
    host::env::RunResult Run(std::string_view method) {
        host::app::FillingChannel filling(*k, *online, [this](const std::string& s) { notes.push_back(s); });
        host::env::ScriptedOperator op({});
        host::env::MethodHost mh(*k, op, filling, online->MethodOptions(10));
        return mh.Run(method);
    }
};

// Identification stores nothing: without the reads, command 18 went out with no date and the device
// refused it (response code 6).
TEST_F(FillingChannelTest, SendTagToDeviceSendsTheDevicesOwnTagDescriptorAndDate) {
    const auto before = device().values();
    auto r = Run("send_tag_to_device");
    ASSERT_TRUE(com::Succeeded(r.hr)) << r.error;
    EXPECT_EQ(Trace(r.transcript, std::set<std::string>{"SendCommand"}), (std::vector<std::string>{"SendCommand 18 -> 0"}));
    for (const char* v : {"tag", "descriptor", "date"}) EXPECT_EQ(device().values().Get(v), before.Get(v)) << v;
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("command 13"), std::string::npos) << notes[0];
}

TEST_F(FillingChannelTest, AValueTheStoreHoldsIsSentAsItIs) {
    k->SetValue("tag", Variant::Str("NEW-TAG"));
    auto r = Run("send_tag_to_device");
    ASSERT_TRUE(com::Succeeded(r.hr)) << r.error;
    EXPECT_EQ(Trace(r.transcript, std::set<std::string>{"SendCommand"}), (std::vector<std::string>{"SendCommand 18 -> 0"}));
    EXPECT_EQ(device().values().Get("tag"), Variant::Str("NEW-TAG"));
    // Nothing left to read: a second run sends at once.
    notes.clear();
    Run("send_tag_to_device");
    EXPECT_TRUE(notes.empty());
}

// No read command carries the burst command number: the command goes out without it, and the run
// says so.
TEST_F(FillingChannelTest, AValueNoReadDeliversIsNamed) {
    Run("send_burst_command_number_to_device");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("without a value of burst_command_number"), std::string::npos) << notes[0];
}

}  // namespace
