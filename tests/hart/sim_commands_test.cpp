// The simulated Veltrix 40 byte by byte: request data in, response code, device status and reply
// data out, a table per command family. Every case starts from a fresh device whose cold start has
// been reported.
#include <gtest/gtest.h>

#include <functional>

#include "host/device/sim_device.h"
#include "host/hart/frame.h"
#include "tests/hart/hart_support.h"

namespace {

using host::device::SimDevice;
using host::hart::Bytes;

Bytes FromHex(const std::string& text) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

std::string ToHex(const Bytes& b) {
    std::string out;
    char buf[4];
    for (std::size_t i = 0; i < b.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02x" : "%02x", b[i]);
        out += buf;
    }
    return out;
}

// The reply data (response code, status, items) to `command` with `data`, in hex; "silent" for no
// reply.
std::string Ask(SimDevice& dev, std::uint8_t command, const std::string& data) {
    host::hart::Frame f;
    f.address = dev.LongAddress();
    f.command = command;
    f.data = FromHex(data);
    Bytes reply = dev.Handle(host::hart::BuildFrame(f, 5));
    if (reply.empty()) return "silent";
    return ToHex(host::hart::ParseFrame(reply).data);
}

struct Case {
    const char* what;
    std::uint8_t command;
    std::string request;
    std::string reply;
    std::function<void(SimDevice&)> before = {};
};

void RunTable(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SimDevice dev;
        Ask(dev, 0, "");  // the cold start is reported once
        if (c.before) c.before(dev);
        EXPECT_EQ(Ask(dev, c.command, c.request), c.reply) << c.what;
    }
}

void Protect(SimDevice& d) { d.SetWriteProtected(true); }

TEST(SimDeviceBytes, UniversalCommands) {
    RunTable({
        {"1: PV unit kg/h and 1234.5", 1, "", "00 00 4b 44 9a 50 00"},
        {"2: 9.4867 mA, 34.29 %", 2, "", "00 00 41 17 c9 63 42 09 2a ab"},
        {"3: current, then mass flow kg/h, density kg/m3, temperature degC, volume flow m3/h", 3, "",
         "00 00 41 17 c9 63 4b 44 9a 50 00 5c 44 79 8c cd 20 41 ac 00 00 13 3f 9e 04 19"},
        {"6: polling address above 15", 6, "10", "02 00"},
        {"6: no data", 6, "", "05 00"},
        {"6: protected", 6, "03", "07 00", Protect},
        {"14: serial 4711, limits +-18000 kg/h, span 36", 14, "",
         "00 00 00 12 67 4b 46 8c a0 00 c6 8c a0 00 42 10 00 00"},
        {"15: range 3600 to 0 kg/h, damping 1 s, maker 17 as distributor", 15, "",
         "00 00 00 00 4b 45 61 00 00 00 00 00 00 3f 80 00 00 00 11"},
        {"16: final assembly number", 16, "", "00 00 06 22 c5"},
        {"17: message too short", 17, "01 02", "05 00"},
        {"19: final assembly number written", 19, "00 00 2a", "00 40 00 00 2a"},
        {"19: protected", 19, "00 00 2a", "07 00", Protect},
        {"4: not a command of this device", 4, "", "40 00"},
        {"200: not a command of this device", 200, "", "40 00"},
    });
}

TEST(SimDeviceBytes, CommonPracticeCommands) {
    auto flow = [](float kgPerHour) {
        return [kgPerHour](SimDevice& d) { d.values().Set("mass_flow", com::Variant::R4(kgPerHour)); };
    };
    RunTable({
        {"33: mass flow and temperature", 33, "00 05", "00 00 00 4b 44 9a 50 00 05 20 41 ac 00 00"},
        {"33: the PV by its dynamic code", 33, "f6", "00 00 f6 4b 44 9a 50 00"},
        {"33: no such device variable", 33, "00 09", "02 00"},
        {"33: no slot", 33, "", "05 00"},
        {"34: damping 2 s", 34, "40 00 00 00", "00 40 40 00 00 00"},
        {"34: 200 s is above the limit", 34, "43 48 00 00", "03 00"},
        {"34: 1 ms is below it", 34, "3a 83 12 6f", "04 00"},
        {"34: protected", 34, "40 00 00 00", "07 00", Protect},
        {"35: 4000 to 0 kg/h", 35, "4b 45 7a 00 00 00 00 00 00", "00 40 4b 45 7a 00 00 00 00 00 00"},
        {"35: a temperature unit", 35, "20 45 7a 00 00 00 00 00 00", "02 00"},
        {"35: upper end beyond the sensor", 35, "4b 46 9c 40 00 00 00 00 00", "0b 00"},
        {"35: lower end beyond the sensor", 35, "4b 45 7a 00 00 c6 9c 40 00", "0a 00"},
        {"35: both ends beyond it", 35, "4b 46 9c 40 00 c6 9c 40 00", "0d 00"},
        {"35: no span", 35, "4b 45 7a 00 00 45 7a 00 00", "1d 00"},
        // 1234.5 kg/h is now far above the range: the output stops at 20.5 mA and says so.
        {"35: span of 10 kg/h taken with a warning", 35, "4b 41 20 00 00 00 00 00 00", "0e 54 4b 41 20 00 00 00 00 00 00"},
        {"35: too few bytes", 35, "4b 45 7a 00", "05 00"},
        {"36: the flow becomes the upper end", 36, "", "00 40"},
        {"37: the flow at the upper end leaves no span", 37, "", "1d 00", flow(3600)},
        {"36: applied flow beyond the sensor", 36, "", "09 15", flow(20000)},
        {"38: protected", 38, "", "07 00", Protect},
        {"41: self test", 41, "", "00 00"},
        {"43: 1234.5 kg/h is no zero", 43, "", "09 00"},
        {"43: 100 kg/h is within 5 % of the span", 43, "", "00 40", flow(100)},
        {"44: lb/h", 44, "52", "00 40 52"},
        {"44: a temperature unit", 44, "20", "02 00"},
        {"44: protected", 44, "52", "07 00", Protect},
        {"48: nothing to report", 48, "", "00 00 00 00 00 00 00 00 00 00 00"},
        {"48: flow beyond the sensor, output at its stop", 48, "", "00 15 00 00 00 00 00 20 00 01 00", flow(20000)},
        {"50: PV mass flow, SV density, TV temperature, QV volume flow", 50, "", "00 00 00 03 05 01"},
        {"59: 21 preambles", 59, "15", "03 00"},
        {"108: command 3 in burst", 108, "03", "00 40 03"},
        {"108: command 4 cannot burst", 108, "04", "02 00"},
        {"109: burst mode 2", 109, "02", "02 00"},
    });
}

}  // namespace

namespace {

void HugeCutoff(SimDevice& d) { d.values().Set("low_flow_cutoff", com::Variant::R4(3e38f)); }

// Commands 35 and 145 write the same range ends and give the same answer to the same fault; a unit
// change that would push a kept value out of the float's range is refused whole.
TEST(SimDeviceBytes, RangeAndUnitRulesHoldForEveryWriter) {
    RunTable({
        {"145: upper end 3.4e38 kg/h", 145, "32 4b 00 7f 7f c9 9e", "0b 00"},
        {"145: upper end on the lower one", 145, "32 4b 00 00 00 00 00", "1d 00"},
        {"145: upper end 50 degC on the mass flow output", 145, "32 20 00 42 48 00 00", "02 00"},
        {"145: lower end 3e38 kg/h", 145, "31 4b 00 7f 61 b1 e6", "09 00"},
        // 1234.5 kg/h is above the new range: the output stops at 20.5 mA (0x04, more status 0x10).
        {"145: upper end 100 kg/h", 145, "32 4b 00 42 c8 00 00", "00 54 32 4b 00 42 c8 00 00"},
        {"145: span of 10 kg/h taken with a warning", 145, "32 4b 00 41 20 00 00", "0e 54 32 4b 00 41 20 00 00"},
        {"35: span of 1e-45 kg/h", 35, "4b 00 00 00 01 00 00 00 00", "1d 00"},
        {"44: g/h would make the cutoff infinite", 44, "48", "02 00", HugeCutoff},
        {"145: the cutoff written in g/h", 145, "c0 48 00 3f 80 00 00", "02 00", HugeCutoff},
        {"44: g/h with a cutoff that fits", 44, "48", "00 40 48"},
    });
}

TEST(SimDeviceBytes, RefusedWritesChangeNothing) {
    SimDevice dev;
    Ask(dev, 0, "");
    HugeCutoff(dev);
    const std::string range = Ask(dev, 15, ""), cutoff = Ask(dev, 144, "c0");
    EXPECT_EQ(cutoff, "00 00 c0 4b 00 7f 61 b1 e6");
    EXPECT_EQ(Ask(dev, 145, "32 4b 00 7f 7f c9 9e"), "0b 00");
    EXPECT_EQ(Ask(dev, 145, "32 20 00 42 48 00 00"), "02 00");
    EXPECT_EQ(Ask(dev, 44, "48"), "02 00");
    EXPECT_EQ(Ask(dev, 15, ""), range);
    EXPECT_EQ(Ask(dev, 144, "c0"), cutoff);
    EXPECT_EQ(Ask(dev, 1, ""), "00 00 4b 44 9a 50 00");
}

}  // namespace

namespace {

// A request for this device with a wrong check byte is answered with the communication error; a
// corrupt one for another device, or one cut short, is not answered at all. The transient answers
// a master must re-send for come as the faults queue them.
TEST(SimDeviceBytes, CorruptRequestsAndTransientAnswers) {
    SimDevice dev;
    Ask(dev, 0, "");
    host::hart::Frame f;
    f.address = dev.LongAddress();
    f.command = 1;
    Bytes bad = host::hart::BuildFrame(f, 5);
    bad.back() ^= 0x01;
    Bytes reply = dev.Handle(bad);
    ASSERT_FALSE(reply.empty());
    host::hart::Frame r = host::hart::ParseFrame(reply);
    EXPECT_EQ(ToHex(r.data), "88 00");
    EXPECT_EQ(r.command, 1);
    EXPECT_TRUE(r.address.SameStation(dev.LongAddress()));

    f.address = host::hart::Address::Long(17, 78, 0x123456);
    Bytes other = host::hart::BuildFrame(f, 5);
    other.back() ^= 0x01;
    EXPECT_TRUE(dev.Handle(other).empty()) << "not this device's";
    Bytes cut = host::hart::BuildFrame(f, 5);
    cut.pop_back();
    EXPECT_TRUE(dev.Handle(cut).empty());

    using host::device::Fault;
    dev.QueueFaults({Fault::Busy, Fault::DelayedInitiated, Fault::DelayedRunning, Fault::CommError});
    for (const char* expected : {"20 00", "21 00", "22 00", "88 00", "00 00 4b 44 9a 50 00"})
        EXPECT_EQ(Ask(dev, 1, ""), expected);
}

TEST(SimDeviceBytes, MultidropShowsTheCurrentAsFixed) {
    SimDevice dev;
    Ask(dev, 0, "");
    EXPECT_EQ(Ask(dev, 6, "03"), "00 48 03");
    EXPECT_EQ(Ask(dev, 2, ""), "00 48 40 80 00 00 42 09 2a ab") << "4 mA, whatever the flow";
    EXPECT_EQ(Ask(dev, 6, "00"), "00 40 00");
}

}  // namespace
