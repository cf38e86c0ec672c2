// ddhost shell driven through a pipe, as a person would type: menus, edits with their actions,
// and the loop test run to its end against the simulated device.
#include <gtest/gtest.h>

#include "host/app/upload.h"
#include "tests/e2e/process.h"
#include "tests/support/fixture.h"

namespace {

// `piece` occurs in `text` after position `from`; returns where it ends (npos when absent).
std::size_t After(const std::string& text, const std::string& piece, std::size_t from = 0) {
    auto at = text.find(piece, from);
    return at == std::string::npos ? at : at + piece.size();
}

TEST(DeviceShell, WalksMenusEditsThroughCommandsAndActionsAndRunsTheLoopTestToItsEnd) {
    const std::string input =
        "8\n4\n2\n..\n"                                   // HART Output, Burst option := 2
        "edit volume_measurement\n1\n"                    // offered: off, 1, 2, 3
        "edit assign_iout_1\n2\n"                         // output 1 now shows volume flow
        "edit volume_measurement\n\n"                     // the pre-edit actions withdraw off and 2
        "edit code_entry\n12345\n6173\nshow local_code\n"  // limits; post-edit action copies the code
        "run loop_test\n\n1\n\n2\n\n4\n\n"                // 4 mA, 20 mA, End
        "ls\nquit\n";
    e2e::Outcome o = e2e::Ddhost({"shell"}, input);
    ASSERT_EQ(o.status, 0) << o.err << o.out;
    const std::string& out = o.out;
    std::size_t at = 0;
    for (const char* step : {
             "   8) HART Output [flow_root_hart] >\n",
             "   4) Burst option [burst_command_number] = (empty)\n",
             "Written by the post-edit actions (command 108).\nBurst option = 2 (% range/current)\n",
             "Volume flow meas [volume_measurement] = 0 (off)  (enumeration of 1 byte)\n"
             "  choices:\n    0 off\n    1 Volume flow\n    2 Std.volume flow\n    3 Volume&std.vol.\n",
             "Written with command 145 (write_member_of_variable_array).\nVolume flow meas = 1 (Volume flow)\n",
             "Assign output = 2 (Volume flow)\n",
             "Volume flow meas [volume_measurement] = 1 (Volume flow)  (enumeration of 1 byte)\n"
             "  choices:\n    1 Volume flow\n    3 Volume&std.vol.\nNew value (empty line keeps it): Unchanged.\n",
             "Not accepted: the highest value is 9999\n",
             "Access code = 6173\n",
             "local code [local_code]\n  value: 6173\n",
             "WARN-Loop should be removed from automatic control\n",
             "Fld dev output is fixed at 4 mA\n",
             "Fld dev output is fixed at 20 mA\n",
             "Returning fld dev to original output\n",
             "NOTE-Loop may be returned to automatic control\n",
             "Method loop_test ended (through its abort methods: leave_fixed_current_mode).\n",
             // Out of fixed-current mode, the output follows the flow again.
             "   6) AO1 [actual_current_1] = 9.49 mA (read-only)\n",
         }) {
        std::size_t next = After(out, step, at);
        ASSERT_NE(next, std::string::npos) << "missing, in this order: " << step << "\nafter:\n" << out.substr(at);
        at = next;
    }
}

TEST(DeviceShell, AWriteTheDeviceRefusesKeepsTheOldValue) {
    e2e::Sim sim({"--write-protect"});
    e2e::Outcome o = e2e::Ddhost({"shell", "--device", sim.Url()}, "edit tag\nnew tag\nshow tag\nedit nonsense\n");
    ASSERT_EQ(o.status, 0) << o.err << o.out;
    for (const char* piece : {
             "Not written: command 18 answered with response code 7: In write protect mode. The value stays \"FT-101\".\n",
             "Tag [tag]\n  value: \"FT-101\"\n",
             "No variable, menu or method named 'nonsense'.\n",
         })
        EXPECT_NE(o.out.find(piece), std::string::npos) << "missing: " << piece << "\n" << o.out;
}

// The device takes the write, its reply never comes: the shell says it cannot tell, shows the value
// as unknown, and the next upload shows what the device holds.
TEST(DeviceShell, AWriteWithoutReplyShowsTheValueUnknownUntilTheNextUpload) {
    // Replies before the write: identification, then every step of the upload.
    auto k = testing_support::MakeKernel();
    host::hart::KernelCommands commands(*k);
    const std::size_t before = 1 + host::app::UploadPlan(*k, commands).size();
    e2e::Sim sim({"--fault-after", std::to_string(before), "--fault", "silent"});
    e2e::Outcome o = e2e::Ddhost({"--retries", "0", "shell", "--device", sim.Url()}, "edit tag\nLOST\nshow tag\nupload\nshow tag\n");
    ASSERT_EQ(o.status, 0) << o.err << o.out;
    std::size_t at = 0;
    for (const char* step : {
             "No valid reply: command 18: ",
             ". The device may or may not have taken the value; tag shows as unknown until it is read again (upload).\n"
             "Tag = unknown (sent \"LOST\")\n",
             "Tag [tag]\n  value: unknown (sent \"LOST\")\n",
             "Uploaded ",
             "Tag [tag]\n  value: \"LOST\"\n",
         }) {
        std::size_t next = After(o.out, step, at);
        ASSERT_NE(next, std::string::npos) << "missing, in this order: " << step << "\nafter:\n" << o.out.substr(at);
        at = next;
    }
}

// The first screen comes before the upload ends; a unit written is read again with what it
// qualifies, without an upload.
TEST(DeviceShell, ShowsTheFirstScreenFirstAndRereadsWhatAUnitWriteChanges) {
    e2e::Outcome o = e2e::Ddhost({"shell"}, "edit units_massflow_local\n11\nls\n");
    ASSERT_EQ(o.status, 0) << o.err << o.out;
    std::size_t at = 0;
    for (const char* step : {
             "   2) Mass Flow [mass_flow] = 1234.5000 kg/h (read-only)\n",
             "Uploaded ",  // the rest of the upload, after the first screen
             "Written with command 145 (write_member_of_variable_array).\nMass flow unit = 11 (lb/hr)\n",
             "   2) Mass Flow [mass_flow] = 2721.6",
         }) {
        std::size_t next = After(o.out, step, at);
        ASSERT_NE(next, std::string::npos) << "missing, in this order: " << step << "\nafter:\n" << o.out.substr(at);
        at = next;
    }
    EXPECT_NE(o.out.find(" lb/hr (read-only)\n", at), std::string::npos) << o.out;
    // No second upload until the one that keeps the device as left.
    const auto asLeft = o.out.find("The session wrote to the device: reading it as left.\n", at);
    ASSERT_NE(asLeft, std::string::npos) << o.out;
    EXPECT_GT(o.out.find("Uploaded ", at), asLeft) << o.out;
    // What the first screen read is not read twice: the rest is the upload less those.
    auto k = testing_support::MakeKernel();
    host::hart::KernelCommands commands(*k);
    const std::size_t plan = host::app::UploadPlan(*k, commands).size();
    std::size_t rest = std::stoul(o.out.substr(After(o.out, "Uploaded ")));
    EXPECT_LT(rest, plan);
    EXPECT_GT(rest, plan / 2);
}

// watch prints the current menu's values as they change, cycle after cycle; a device that stops
// answering is said once and its values left as last read, and the watch goes on once it is back.
TEST(DeviceShell, WatchFollowsAMovingDeviceAndSaysWhenItIsLost) {
    auto sim = std::make_unique<e2e::Sim>(std::vector<std::string>{"--profile", "ramp"});
    const int port = sim->port();
    e2e::Interactive shell({DDHOST_PATH, "--component", COMPONENT_PATH, "--device", sim->Url(), "--retries", "0", "shell"});
    shell.Send("watch 100000\n");
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(shell.WaitFor(" s  Mass Flow [mass_flow] = ")) << i << shell.Said();
    sim.reset();
    ASSERT_TRUE(shell.WaitFor("  Device not answering (")) << shell.Said();
    ASSERT_TRUE(shell.WaitFor("): the values above are as last read.\n")) << shell.Said();
    sim = std::make_unique<e2e::Sim>(std::vector<std::string>{"--profile", "ramp"}, port);
    ASSERT_TRUE(shell.WaitFor(" s  Device answers again.\n")) << shell.Said();
    ASSERT_TRUE(shell.WaitFor(" s  Mass Flow [mass_flow] = ")) << shell.Said();
    EXPECT_EQ(shell.Said().find("Device not answering", shell.Said().find("Device answers again")), std::string::npos)
        << "said once per loss";
}

}  // namespace
