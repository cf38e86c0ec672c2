// The simulated Veltrix 40 as one state seen through many commands: values that agree across
// commands, units that re-express them, a process that moves with a pinned clock, burst frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "host/device/sim_device.h"
#include "host/hart/frame.h"
#include "tests/hart/hart_support.h"

namespace {

using host::device::Options;
using host::device::SimDevice;
using host::hart::Bytes;
using std::chrono::seconds;
using TimePoint = std::chrono::steady_clock::time_point;

// The reply data of one command (response code first).
Bytes Ask(SimDevice& dev, std::uint8_t command, Bytes data = {}) {
    host::hart::Frame f;
    f.address = dev.LongAddress();
    f.command = command;
    f.data = std::move(data);
    Bytes reply = dev.Handle(host::hart::BuildFrame(f));
    EXPECT_FALSE(reply.empty()) << int(command);
    return reply.empty() ? Bytes{0xFF, 0} : host::hart::ParseFrame(reply).data;
}

float FloatAt(const Bytes& b, std::size_t at) {
    std::uint32_t u = std::uint32_t{b.at(at)} << 24 | std::uint32_t{b.at(at + 1)} << 16 | std::uint32_t{b.at(at + 2)} << 8 | b.at(at + 3);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
Bytes FloatBytes(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return {static_cast<std::uint8_t>(u >> 24), static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)};
}
int Unit16(const Bytes& b, std::size_t at) { return b.at(at) << 8 | b.at(at + 1); }

// Command 145 for a one-byte member (no unit).
Bytes WriteByte(SimDevice& dev, int index, std::uint8_t value) {
    return Ask(dev, 145, {static_cast<std::uint8_t>(index), 0xFA, 0x00, value});
}

// What a generic host reads, cross-checked: the PV of commands 1, 3, 33 and 144; its unit in all
// of them; the range of command 15 against the members 144 gives; percent and current of command 2.
void ExpectConsistent(SimDevice& dev, const std::string& what) {
    SCOPED_TRACE(what);
    Bytes c1 = Ask(dev, 1), c2 = Ask(dev, 2), c3 = Ask(dev, 3), c15 = Ask(dev, 15), c33 = Ask(dev, 33, {0});
    Bytes mass = Ask(dev, 144, {0}), lower = Ask(dev, 144, {49}), upper = Ask(dev, 144, {50});
    const float pv = FloatAt(c1, 3);
    EXPECT_EQ(FloatAt(c3, 7), pv);
    EXPECT_EQ(FloatAt(c33, 4), pv);
    EXPECT_EQ(FloatAt(mass, 5), pv);
    const int unit = c1[2];
    EXPECT_EQ(c3[6], unit);
    EXPECT_EQ(c15[4], unit);
    EXPECT_EQ(c33[3], unit);
    EXPECT_EQ(Unit16(mass, 3) >> 8, unit);
    EXPECT_EQ(Unit16(upper, 3), Unit16(mass, 3)) << "the range is kept in the PV's unit";
    const float urv = FloatAt(c15, 5), lrv = FloatAt(c15, 9);
    EXPECT_EQ(urv, FloatAt(upper, 5));
    EXPECT_EQ(lrv, FloatAt(lower, 5));
    const double pct = (pv - lrv) / (urv - lrv) * 100;
    EXPECT_NEAR(FloatAt(c2, 6), pct, 1e-3);
    EXPECT_EQ(FloatAt(c2, 2), FloatAt(c3, 2)) << "the loop current of commands 2 and 3";
    if (!(dev.DeviceStatus() & host::device::kStatusFixedCurrent)) {
        EXPECT_NEAR(FloatAt(c2, 2), std::clamp(4 + 16 * pct / 100, 3.8, 20.5), 1e-3);
    }
}

TEST(SimDeviceState, EveryCommandShowsTheSameValuesWhateverTheUnitOrTheProcess) {
    SimDevice plain;
    ExpectConsistent(plain, "as delivered");

    SimDevice pounds;
    Ask(pounds, 44, {82});  // lb/h by the universal way
    ExpectConsistent(pounds, "command 44: lb/h");
    EXPECT_EQ(pounds.values().Get("units_massflow_local"), com::Variant::I4(11)) << "the display says lb/h too";

    SimDevice display;
    ASSERT_EQ(WriteByte(display, 32, 11)[0], 0);  // units_massflow_local = lb/hr
    ExpectConsistent(display, "units_massflow_local: lb/hr");

    SimDevice ranged;
    ASSERT_EQ(Ask(ranged, 35, {75, 0x45, 0x7A, 0, 0, 0xC4, 0x7A, 0, 0})[0], 0);  // 4000 to -1000 kg/h
    ExpectConsistent(ranged, "command 35");

    TimePoint now{};
    Options o;
    o.profile = host::device::Profile::Ramp;
    o.clock = [&] { return now; };
    SimDevice ramp(o);
    for (int s : {0, 120, 300, 580}) {
        now = TimePoint{} + seconds(s);
        ExpectConsistent(ramp, "ramp at " + std::to_string(s) + " s");
    }
}

TEST(SimDeviceState, AUnitChangeReExpressesValuesRangesAndLimits) {
    SimDevice dev;
    ASSERT_EQ(WriteByte(dev, 32, 11)[0], 0);  // lb/hr
    const auto& v = dev.values();
    EXPECT_NEAR(*v.Get("mass_flow").number(), 2721.6, 0.05);
    EXPECT_NEAR(*v.Get("full_scale_value_1_1").number(), 7936.64, 0.05);
    EXPECT_EQ(v.Get("units_massflow"), com::Variant::I4(20992));
    EXPECT_EQ(v.Get("units_scale_1"), com::Variant::I4(20992)) << "the range showed kg/h: it follows";
    EXPECT_EQ(v.Get("units_code"), com::Variant::I4(82));
    Bytes c14 = Ask(dev, 14);
    EXPECT_NEAR(FloatAt(c14, 6), 18000 / 0.45359237, 0.1) << "the sensor limits in lb/h";

    // Back to kg/h: the same numbers as before, within the float's rounding.
    ASSERT_EQ(WriteByte(dev, 32, 5)[0], 0);
    EXPECT_NEAR(*v.Get("mass_flow").number(), 1234.5, 1e-3);
    EXPECT_EQ(v.Get("units_code"), com::Variant::I4(75));

    // Temperature in degrees Fahrenheit, totals in pounds, a time constant in milliseconds.
    ASSERT_EQ(WriteByte(dev, 41, 2)[0], 0);
    EXPECT_NEAR(*v.Get("temperature").number(), 70.7, 1e-3);
    EXPECT_EQ(Ask(dev, 3)[16], 33) << "degF as the TV's unit";
    ASSERT_EQ(WriteByte(dev, 33, 3)[0], 0);
    EXPECT_NEAR(*v.Get("totalizer_1").number(), 5821.25 / 0.45359237, 0.01);
    // timeconst1 (0.01 to 100 s) written in ms: 3000 ms is taken, 3 ms is below its limit.
    auto timeconst = [&](float ms) {
        Bytes req = {54, 0xF0, 0x0F};
        for (auto b : FloatBytes(ms)) req.push_back(b);
        return Ask(dev, 145, req)[0];
    };
    EXPECT_EQ(timeconst(3.0f), 4);
    EXPECT_EQ(timeconst(3000.0f), 0);
    EXPECT_NEAR(*v.Get("pulsewidth").number(), 500, 1e-3) << "another value in the same unit";
    EXPECT_NEAR(FloatAt(Ask(dev, 15), 13), 3.0, 1e-6) << "command 15 gives the damping in seconds";

    // A range end beyond the sensor is refused as command 35 refuses it; a value near the largest
    // float would leave the float's range in a smaller unit: that unit is refused, nothing changes.
    Bytes huge = {50, 0x4B, 0x00};  // full_scale_value_1_1 in kg/h
    for (auto b : FloatBytes(3e38f)) huge.push_back(b);
    EXPECT_EQ(Ask(dev, 145, huge)[0], 11);
    const float upper = FloatAt(Ask(dev, 15), 5);
    dev.values().Set("low_flow_cutoff", com::Variant::R4(3e38f));
    EXPECT_EQ(WriteByte(dev, 32, 1)[0], 2);  // g/min
    EXPECT_EQ(FloatAt(Ask(dev, 15), 5), upper);
    EXPECT_EQ(v.Get("low_flow_cutoff"), com::Variant::R4(3e38f));
}

TEST(SimDeviceState, TheProfilesFollowThePinnedClock) {
    TimePoint now{};
    auto make = [&](host::device::Profile p, std::uint32_t seed) {
        Options o;
        o.profile = p;
        o.seed = seed;
        o.clock = [&now] { return now; };
        return std::make_unique<SimDevice>(o);
    };
    auto flow = [](SimDevice& d) { return FloatAt(Ask(d, 1), 3); };

    now = TimePoint{};
    auto steady = make(host::device::Profile::Steady, 1);
    now += seconds(3600);
    EXPECT_EQ(flow(*steady), 1234.5f);
    EXPECT_EQ(steady->values().Get("totalizer_1"), com::Variant::R4(5821.25f)) << "steady: nothing moves";
    EXPECT_EQ(steady->values().Get("temperature"), com::Variant::R4(21.5f));

    // Ramp: 0 to 120 % of 3600 kg/h in ten minutes; the total is the area under it.
    now = TimePoint{};
    auto ramp = make(host::device::Profile::Ramp, 1);
    EXPECT_EQ(flow(*ramp), 0.0f);
    now += seconds(300);
    EXPECT_NEAR(flow(*ramp), 2160, 1e-2);
    EXPECT_NEAR(*ramp->values().Get("totalizer_1").number(), 5821.25 + 2160.0 / 3600 * 300 / 2, 1e-2);
    EXPECT_NE(ramp->values().Get("density"), com::Variant::R4(998.2f)) << "density drifts";
    EXPECT_NEAR(*ramp->values().Get("density").number(), 998.2, 0.5);
    now += seconds(250);  // 3960 kg/h: above the range, the output stops at 20.5 mA
    Bytes c2 = Ask(*ramp, 2);
    EXPECT_EQ(FloatAt(c2, 2), 20.5f);
    EXPECT_TRUE(c2[1] & host::device::kStatusSaturated);
    EXPECT_EQ(Ask(*ramp, 48)[9], 0x01) << "current output overflow";
    now += seconds(100);  // the next ramp has begun
    EXPECT_NEAR(flow(*ramp), 1.2 * 3600 * 50 / 600, 1e-2);

    // Noisy: the seed and the time decide the values, not how often a host asks.
    now = TimePoint{};
    auto a = make(host::device::Profile::Noisy, 7), b = make(host::device::Profile::Noisy, 7), c = make(host::device::Profile::Noisy, 8);
    std::vector<float> seen;
    for (int i = 0; i < 20; ++i) {
        now = TimePoint{} + std::chrono::milliseconds(730 * i);
        if (i % 3 == 0) flow(*b);
        float fa = flow(*a);
        seen.push_back(fa);
        EXPECT_NEAR(fa, 1234.5, 1234.5 * 0.1);
        if (i % 3 == 0) {
            EXPECT_EQ(flow(*b), fa);
        }
        EXPECT_NE(flow(*c), fa) << i;
    }
    EXPECT_GT(*std::max_element(seen.begin(), seen.end()) - *std::min_element(seen.begin(), seen.end()), 5.0f);
}

TEST(SimDeviceState, OutputModesAndTransferFunctionDriveTheCurrent) {
    SimDevice dev;
    // Simulation of current output 1 at 12 mA: the output shows it and command 48 says so.
    ASSERT_EQ(WriteByte(dev, 57, 5)[0], 0);
    EXPECT_EQ(FloatAt(Ask(dev, 2), 2), 12.0f);
    EXPECT_EQ(Ask(dev, 48)[10], 0x20);
    ASSERT_EQ(WriteByte(dev, 57, 0)[0], 0);
    // A square-root output: the root of the fraction of the range.
    dev.values().Set("transfer_function", com::Variant::I4(1));
    EXPECT_NEAR(FloatAt(Ask(dev, 2), 2), 4 + 16 * std::sqrt(1234.5 / 3600), 1e-4);
    // Fixed current holds whatever the process does.
    ASSERT_EQ(Ask(dev, 40, FloatBytes(7.0f))[0], 0);
    dev.values().Set("mass_flow", com::Variant::R4(3000.0f));
    Bytes c2 = Ask(dev, 2);
    EXPECT_EQ(FloatAt(c2, 2), 7.0f);
    EXPECT_TRUE(c2[1] & host::device::kStatusFixedCurrent);
    EXPECT_NEAR(FloatAt(c2, 6), 3000.0 / 3600 * 100, 1e-3) << "the percent follows the PV still";
    // A zero taken at a small flow: the PV reads zero from then on.
    ASSERT_EQ(Ask(dev, 40, FloatBytes(0.0f))[0], 0);
    dev.values().Set("mass_flow", com::Variant::R4(50.0f));
    EXPECT_EQ(Ask(dev, 43)[0], 0);
    EXPECT_EQ(FloatAt(Ask(dev, 1), 3), 0.0f);
}

TEST(SimDeviceState, BurstModePublishesTheBurstCommandEachPeriod) {
    TimePoint now{};
    Options o;
    o.clock = [&] { return now; };
    SimDevice dev(o);
    EXPECT_TRUE(dev.BurstDue(now).empty()) << "burst mode is off";
    ASSERT_EQ(Ask(dev, 108, {3})[0], 0);
    ASSERT_EQ(Ask(dev, 109, {1})[0], 0);
    auto frames = dev.BurstDue(now);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0][0], 0x81) << "a slave burst frame with a long address";
    host::hart::Frame f = host::hart::ParseFrame(frames[0]);
    EXPECT_EQ(f.type, host::hart::FrameType::Burst);
    EXPECT_TRUE(f.address.burst);
    EXPECT_FALSE(f.address.primaryMaster);
    EXPECT_TRUE(f.address.SameStation(dev.LongAddress()));
    EXPECT_EQ(f.command, 3);
    Bytes asked = Ask(dev, 3);
    EXPECT_EQ(Bytes(f.data.begin() + 2, f.data.end()), Bytes(asked.begin() + 2, asked.end())) << "the reply of command 3";

    EXPECT_TRUE(dev.BurstDue(now + std::chrono::milliseconds(500)).empty());
    auto second = dev.BurstDue(now + std::chrono::milliseconds(1000));
    ASSERT_EQ(second.size(), 1u);
    EXPECT_TRUE(host::hart::ParseFrame(second[0]).address.primaryMaster) << "bursts alternate between the masters";
    EXPECT_EQ(dev.BurstDue(now + std::chrono::milliseconds(9000)).size(), 1u) << "one frame after a long pause";
    ASSERT_EQ(Ask(dev, 109, {0})[0], 0);
    EXPECT_TRUE(dev.BurstDue(now + std::chrono::milliseconds(20000)).empty());
}

}  // namespace

namespace {

// Totals count in the device's own time at double precision: a host that asks ten times a second
// and one that asks once see the same count, and a sawtooth ramp across its restart totals as its
// area does.
TEST(SimDeviceState, TotalsCountWhetherOrNotAnyoneReads) {
    TimePoint now{};
    auto make = [&](host::device::Profile p) {
        Options o;
        o.profile = p;
        o.seed = 3;
        o.clock = [&now] { return now; };
        return std::make_unique<SimDevice>(o);
    };
    auto total = [](SimDevice& d) { return FloatAt(Ask(d, 144, {16}), 5); };
    auto often = make(host::device::Profile::Noisy), once = make(host::device::Profile::Noisy);
    for (int i = 1; i <= 6000; ++i) {
        now = TimePoint{} + std::chrono::milliseconds(100 * i);
        total(*often);
    }
    EXPECT_NEAR(total(*once), total(*often), 0.01);
    EXPECT_NEAR(total(*once), 5821.25 + 1234.5 / 6, 1234.5 / 6 * 0.1);

    now = TimePoint{};
    auto ramp = make(host::device::Profile::Ramp);
    now += seconds(700);  // a whole ramp of 600 s to 4320 kg/h, then 100 s of the next
    const double kg = 4320.0 / 3600 * 600 / 2 + 4320.0 / 3600 * (100.0 / 600) * 100 / 2;
    EXPECT_NEAR(total(*ramp), 5821.25 + kg, 0.05);
}

// The selections do what their labels say and read back as "cancel" (0).
TEST(SimDeviceState, SelectionsActAndReturnToCancel) {
    SimDevice dev;
    Ask(dev, 0);
    Bytes reply = WriteByte(dev, 20, 3);  // reset totaliser 1 and 2
    EXPECT_EQ(reply[0], 0);
    EXPECT_EQ(reply.back(), 0) << "the selection is back at cancel";
    EXPECT_EQ(FloatAt(Ask(dev, 144, {16}), 5), 0.0f);
    EXPECT_EQ(FloatAt(Ask(dev, 144, {18}), 5), 0.0f);
    EXPECT_EQ(Ask(dev, 144, {20}).back(), 0);

    EXPECT_EQ(WriteByte(dev, 209, 1)[0], 9) << "1234.5 kg/h is no zero point";
    EXPECT_EQ(Ask(dev, 144, {209}).back(), 0);
    dev.values().Set("mass_flow", com::Variant::R4(100.0f));
    EXPECT_EQ(WriteByte(dev, 209, 1)[0], 0);
    EXPECT_EQ(FloatAt(Ask(dev, 1), 3), 0.0f);
    EXPECT_EQ(Ask(dev, 144, {209}).back(), 0);

    dev.SetTransmitterStatus(3, 0x03);
    EXPECT_EQ(WriteByte(dev, 218, 6)[0], 0);  // reset the totaliser data error
    EXPECT_EQ(Ask(dev, 48)[5], 0x01) << "only the totaliser data error is cleared";
    EXPECT_EQ(Ask(dev, 144, {218}).back(), 0);

    Ask(dev, 145, {54, 0x32, 0x00, 0x40, 0x00, 0x00, 0x00});  // time constant 2 s
    EXPECT_EQ(WriteByte(dev, 218, 3)[0], 0);                  // default parameters
    EXPECT_EQ(FloatAt(Ask(dev, 144, {54}), 5), 1.0f);
    EXPECT_EQ(Ask(dev, 144, {218}).back(), 0);
}

}  // namespace
