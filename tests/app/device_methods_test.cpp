// The loop test, the D/A trim and leaving fixed-current mode run against the simulated device:
// frames built from the description, replies read into the value store, status bytes as the
// device answered them.
#include <gtest/gtest.h>

#include "host/env/method_host.h"
#include "host/env/script.h"
#include "tests/app/online_fixture.h"
#include "tests/hart/hart_support.h"
#include "tests/methods/method_fixture.h"

namespace {

using com::Variant;
using methods_test::Trace;

class DeviceMethodTest : public app_test::OnlineTest {
protected:
    host::env::RunResult Run(std::string_view method, nlohmann::json answers, host::env::CommandSender* channel = nullptr) {
        host::env::ScriptedOperator op(std::vector<nlohmann::json>(answers.begin(), answers.end()));
        host::env::MethodHost mh(*k, op, channel ? *channel : online->device(), online->MethodOptions(50));
        host::env::RunResult r = mh.Run(method);
        EXPECT_EQ(op.left(), 0u) << "answers left over in " << method;
        return r;
    }
    static std::vector<std::string> Sends(const host::env::RunResult& r) {
        return Trace(r.transcript, std::set<std::string>{"Send", "DisplayResponseStatus"});
    }
};

TEST_F(DeviceMethodTest, LoopTestFixesTheOutputAtEachLevelAndLeavesItThroughTheAbortMethod) {
    // 4 mA, 20 mA, 30 mA (too high: shown, asked again), End; then leave_fixed_current_mode.
    auto r = Run("loop_test", {"ok", 0, "ok", 1, "ok", 2, 30.0, "ok", 3, "ok", "ok"});
    ASSERT_TRUE(com::Succeeded(r.hr)) << r.error;
    EXPECT_EQ(Sends(r), (std::vector<std::string>{"Send 40 -> 0", "Send 40 -> 0", "Send 40 -> 3",
                                                  "DisplayResponseStatus 40 3 -> ok", "Send 40 -> 0"}));
    auto acks = Trace(r.transcript, std::set<std::string>{"Acknowledgement"});
    EXPECT_EQ(acks[1], "Acknowledgement Fld dev output is fixed at 4 mA -> ok");
    EXPECT_EQ(acks[2], "Acknowledgement Fld dev output is fixed at 20 mA -> ok");
    EXPECT_EQ(r.transcript["abort_methods"], nlohmann::json::array({"leave_fixed_current_mode"}));
    EXPECT_FALSE(device().fixedCurrent());
    // The last reply (command 40 with 0) told the host the current the output follows again.
    EXPECT_EQ(k->Value("actual_current_1"), device().values().Get("actual_current_1"));
    EXPECT_EQ(k->Value("response_code"), Variant::I4(0));
}

TEST_F(DeviceMethodTest, DacTrimTrimsBothEndsAgainstTheDevicesLimits) {
    // Zero: the meter reads 6 mA (too high for a 4 mA point: asked again), then 4.02, accepted.
    // Gain: 19.9, answered No once, then 19.95 and Yes.
    auto r = Run("dac_trim", {"ok", "ok", "ok", 6.0, "ok", 4.02, 0, "ok", 19.9, 1, 19.95, 0, "ok", "ok"});
    ASSERT_TRUE(com::Succeeded(r.hr)) << r.error;
    EXPECT_EQ(Sends(r), (std::vector<std::string>{"Send 40 -> 0", "Send 45 -> 3", "DisplayResponseStatus 45 3 -> ok",
                                                  "Send 45 -> 0", "Send 40 -> 0", "Send 46 -> 0", "Send 46 -> 0",
                                                  "Send 40 -> 0"}));
    EXPECT_FALSE(device().fixedCurrent());
    EXPECT_EQ(r.transcript["abort_methods"], nlohmann::json::array({"leave_fixed_current_mode"}));
}

TEST_F(DeviceMethodTest, LeaveFixedCurrentModeAndTheDeviceStatus) {
    k->SetValue("actual_current_1", Variant::R4(12.0f));
    ASSERT_EQ(online->device().Send(40).responseCode, 0);
    ASSERT_TRUE(device().fixedCurrent());
    EXPECT_EQ(*k->Value("device_status").integer() & host::device::kStatusFixedCurrent, host::device::kStatusFixedCurrent);

    auto r = Run("leave_fixed_current_mode", {"ok", "ok"});
    ASSERT_TRUE(com::Succeeded(r.hr)) << r.error;
    EXPECT_FALSE(device().fixedCurrent());
    EXPECT_EQ(*k->Value("device_status").integer() & host::device::kStatusFixedCurrent, 0);
}

TEST_F(DeviceMethodTest, ScriptedCodesReplaceTheDevicesAndBrokenRepliesEndTheRun) {
    hart_test::NoRetries once;  // the fault below must reach the host, not be re-sent away
    // The command still reaches the device; the scripted code is what the body sees.
    host::env::ScriptedResponses scripted({{40, {3}}}, &online->device());
    auto r = Run("loop_test", {"ok", 0, "ok", 3, "ok"}, &scripted);
    ASSERT_TRUE(com::Succeeded(r.hr)) << r.error;
    EXPECT_EQ(Sends(r), (std::vector<std::string>{"Send 40 -> 3", "DisplayResponseStatus 40 3 -> ok"}));
    EXPECT_TRUE(device().fixedCurrent());

    // No valid reply: the run ends with the reason, and the reply's values are not stored.
    device().QueueFaults({host::device::Fault::Checksum});
    r = Run("leave_fixed_current_mode", {"ok"});
    EXPECT_TRUE(com::Failed(r.hr));
    EXPECT_NE(r.error.find("reply to command 40"), std::string::npos) << r.error;
    EXPECT_NE(r.error.find("checksum"), std::string::npos) << r.error;
    EXPECT_EQ(k->Value("actual_current_1"), Variant::R4(0));  // what the body assigned, not a reply value

    // An error-only reply fills the status buffer with the device's code and status.
    device().QueueFaults({host::device::Fault::ErrorOnly});
    r = Run("__DDC__ResetCCFMethod", {"ok"});
    ASSERT_TRUE(com::Succeeded(r.hr)) << r.error;
    EXPECT_EQ(Sends(r), (std::vector<std::string>{"Send 38 -> 6", "DisplayResponseStatus 38 6 -> ok"}));
    EXPECT_EQ(k->Value("response_code"), Variant::I4(6));
}

}  // namespace
