// The main job as two processes: ddhost sim serves the device over HART-IP on loopback, ddhost
// connects, identifies, uploads and shows it; a misbehaving device gets clear errors.
#include <gtest/gtest.h>

#include "tests/e2e/process.h"

namespace {

bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

TEST(MainJob, UploadsADeviceServedByAnotherProcessOverTcpAndUdp) {
    e2e::Sim sim({"--hardware-revision", "3"});
    for (bool udp : {false, true}) {
        // No input at all: the main job never waits for any.
        e2e::Outcome o = e2e::Ddhost({"--device", sim.Url(udp)});
        ASSERT_EQ(o.status, 0) << o.err << o.out;
        EXPECT_TRUE(Has(o.out, "Device: HART-IP device at " + sim.Url(udp) + " ")) << o.out;
        EXPECT_TRUE(Has(o.out, "(manufacturer 17, device type 78, device id 00A41C)")) << o.out;
        EXPECT_TRUE(Has(o.out, "Uploaded 139 commands (7 read commands, 132 parameters by index)")) << o.out;
        EXPECT_TRUE(Has(o.err, "upload: 139 commands")) << "a plain count when stderr is no terminal: " << o.err;
        for (const char* line : {
                 "Header [menu_Header]\n",
                 "  Tag [tag] = \"FT-101\"\n",
                 "  Device status [header_status] = 0 (System OK)\n",
                 "Online [root_menu]\n",
                 "      Mass Flow [mass_flow] = 1234.5000 kg/h (read-only)\n",
                 // Module 3 has a second current output: the uploaded hardware revision decides.
                 "    Current output 2 [flow_root_current_output_2]\n",
                 "  AO2 [actual_current_2] = 0.00 mA (read-only)",
             })
            EXPECT_TRUE(Has(o.out, line)) << (udp ? "udp" : "tcp") << ": missing " << line << o.out;
    }
}

TEST(MainJob, AMisbehavingDeviceGetsClearErrors) {
    struct Case {
        std::vector<std::string> sim;
        std::vector<std::string> errors;  // each must appear on stderr
        bool menusShown;
    };
    const Case cases[] = {
        // At identification.
        {{"--fault", "checksum"}, {"reply to command 0: ", "checksum"}, false},
        {{"--fault", "truncate"}, {"reply to command 0: ", "frame ends early"}, false},
        {{"--fault", "bytecount"}, {"reply to command 0: "}, false},
        {{"--fault", "error-only"}, {"command 0 answered with response code 6 and no identity"}, false},
        // During the upload: a corrupt reply stops it; a refusal is listed and the rest goes on.
        {{"--fault-after", "4", "--fault", "checksum"}, {"command 13 (read_tag_descriptor_date): ", "checksum"}, false},
        {{"--fault-after", "4", "--fault", "error-only"},
         {"refused: command 13 (read_tag_descriptor_date): response code 6 (Field device specific error)",
          "the device refused 1 of 139 commands"},
         true},
    };
    for (const auto& c : cases) {
        e2e::Sim sim(c.sim);
        e2e::Outcome o = e2e::Ddhost({"--retries", "0", "--device", sim.Url()});  // one fault, not re-sent away
        std::string what = c.sim.back();
        EXPECT_EQ(o.status, 1) << what << "\n" << o.err;
        for (const auto& e : c.errors) EXPECT_TRUE(Has(o.err, e)) << what << ": missing " << e << "\n" << o.err;
        EXPECT_EQ(Has(o.out, "Online [root_menu]"), c.menusShown) << what << "\n" << o.out;
        if (c.menusShown) {
            EXPECT_TRUE(Has(o.out, "  Tag [tag] = (empty)\n")) << "a refused reply stores no value\n" << o.out;
        }
    }
    EXPECT_EQ(e2e::Ddhost({"--device", "hart-ip://127.0.0.1"}).status, 2);
    e2e::Outcome none = e2e::Ddhost({"--device", "hart-ip://127.0.0.1:1"});
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(Has(none.err, "cannot connect to hart-ip://127.0.0.1:1")) << none.err;
}

}  // namespace
