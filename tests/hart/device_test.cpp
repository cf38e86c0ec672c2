// The simulated Veltrix 40 as a host meets it through the embedded channel.
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <memory>

#include "host/app/upload.h"
#include "host/device/parameters.h"
#include "host/device/sim_device.h"
#include "host/hart/master.h"
#include "tests/hart/hart_support.h"
#include "tests/support/fixture.h"

namespace {

using namespace host::hart;
using host::device::SimDevice;
using com::Variant;

// A host store that takes any name.
class AnyValues final : public ValueStore {
public:
    // Has answers true for names that were never set, while Get and Set go on to the map in m.
    bool Has(std::string_view) const override { return true; }
    Variant Get(std::string_view n) const override { return m.Get(n); }
    void Set(std::string_view n, const Variant& v) override { m.Set(n, v); }
    MapValues m;
};

using hart_test::F;
using hart_test::WithStatus;

// Pairs one simulated device with the host side that talks to it. Members are initialised in the
// order they are declared, so dev has to stay ahead of ch and to, which are both built from it. A
// new Host means a new device, so tests share no device state.
struct Host {
    explicit Host(host::device::Options o = {}) : dev(o), ch(dev), to(dev.LongAddress()) {}
    // Request values are read from store and the decoded reply goes back into the same store, so a
    // variable that appears in both layouts ends up with what the device answered. WithStatus puts
    // the two status fields ahead of the given reply layout. A refusal comes back as a Reply with
    // its responseCode, not as an exception.
    Reply Send(std::uint8_t cmd, Layout request = {}, Layout reply = {}) {
        return Transact(ch, to, cmd, request, WithStatus(std::move(reply)), store);
    }
    Variant operator[](const char* n) const { return store.Get(n); }
    // Command 144 or 145 for one index, with the layout the description gives for it.
    Reply Indexed(std::uint8_t cmd, int index) {
        store.Set("variable_array_index", Variant::I4(index));
        // The device's own table supplies the unit and value names, so the request layout follows
        // the index: index 54, for instance, carries units_time and timeconst1.
        const host::device::Parameter* p = host::device::FindIndex(index);
        // The description declares the index a one-byte integer: indexes above 127 travel as their byte.
        Field ix = Field::Var("variable_array_index", Encoding::Integer, 1);
        Layout req = {ix};
        // With no parameter there is no layout for the unit and value, so the index goes out
        // alone. The caller can then check the refusal code for an index that does not exist.
        if (!p) return Send(cmd, req, {Field::Missing()});
        Layout items = {ix, F(p->unit), F(p->name)};
        // A read (144) sends the index alone, a write (145) sends index, unit and value. Both are
        // answered with the three items.
        return Send(cmd, cmd == 144 ? req : items, items);
    }
    SimDevice dev;
    host::device::InProcessChannel ch;
    Address to;
    AnyValues store;
};

// Identification by polling address and by tag. Silence shows up as a TransportError, which sets
// "no such device here" apart from a refusal that carries a response code.
TEST(SimDevice, IdentifiesItselfInAShortFrameWithTheMakersCodes) {
    host::device::Options o;
    o.hardwareRevision = 3;
    o.deviceId = 0x123456;
    Host h(o);
    Identity id = Identify(h.ch);
    EXPECT_EQ(id.manufacturer, 17);
    EXPECT_EQ(id.deviceType, 78);
    EXPECT_EQ(id.hardwareRevision, 3);
    EXPECT_EQ(id.deviceId, 0x123456u);
    EXPECT_EQ(id.universalRevision, 5);
    EXPECT_TRUE(id.deviceStatus & host::device::kStatusColdStart);
    EXPECT_TRUE(id.LongAddress().SameStation(h.to));
    // The cold start is reported once.
    EXPECT_FALSE(Identify(h.ch).deviceStatus & host::device::kStatusColdStart);

    EXPECT_THROW(Identify(h.ch, 4), TransportError);  // nobody at polling address 4
    Frame shortOther;  // only command 0 goes in a short frame
    shortOther.address = Address::Short(0);
    shortOther.command = 13;
    EXPECT_THROW(Exchange(h.ch, shortOther), TransportError);

    // Command 11 answers its own tag, to the broadcast address.
    h.store.Set("tag", Variant::Str("FT-101"));
    // The reply to the broadcast is decoded with the identity layout into h.store, which is where
    // device_id is read from afterwards. A tag that does not match gets silence, not an error
    // code, since other devices on the line may own it.
    Reply r = Transact(h.ch, Address::Broadcast(), 11, {F("tag")}, IdentityReply(), h.store);
    EXPECT_EQ(r.responseCode, 0);
    EXPECT_EQ(h["device_id"], Variant::I4(0x123456));
    h.store.Set("tag", Variant::Str("OTHER"));
    EXPECT_THROW(Transact(h.ch, Address::Broadcast(), 11, {F("tag")}, IdentityReply(), h.store), TransportError);
}

TEST(SimDevice, UniversalReadsAndWritesSetTheConfigurationChangedFlagUntilCommandThirtyEight) {
    Host h;
    Layout tdd = {F("tag"), F("descriptor"), F("date")};
    h.Send(13, {}, tdd);
    EXPECT_EQ(h["tag"], Variant::Str("FT-101"));
    EXPECT_EQ(h["date"], Variant::Str("2024-03-15"));
    // The expected figures come from a mass flow of 1234.5 over 3600: the ratio is 0.34292, so
    // 34.292 percent of range, and a current of 4 + 16 * 0.34292 = 9.487.
    h.Send(2, {}, {F("actual_current_1"), F("flow_percent_range")});
    EXPECT_NEAR(*h["flow_percent_range"].number(), 1234.5 / 3600 * 100, 1e-3);
    EXPECT_NEAR(*h["actual_current_1"].number(), 4 + 16 * 1234.5 / 3600, 1e-3);

    h.store.Set("tag", Variant::Str("NEW TAG"));
    h.store.Set("date", Variant::Str("2025-12-31"));
    // Command 18 writes tag, descriptor and date together. Only two of them were set above; the
    // descriptor goes back as command 13 read it, so that earlier read has to stay before this
    // write.
    Reply w = h.Send(18, tdd, tdd);
    EXPECT_EQ(w.responseCode, 0);
    EXPECT_TRUE(w.deviceStatus & host::device::kStatusConfigChanged);
    EXPECT_EQ(h.dev.values().Get("tag"), Variant::Str("NEW TAG"));
    EXPECT_EQ(h.dev.values().Get("date"), Variant::Str("2025-12-31"));
    EXPECT_EQ(h.Send(38).responseCode, 0);
    // The flag is looked for in the reply to a later, unrelated command, which shows that command
    // 38 cleared it in the device.
    EXPECT_FALSE(h.Send(12, {}, {F("message")}).deviceStatus & host::device::kStatusConfigChanged);

    struct Case {
        std::uint8_t cmd;
        const char* var;
        Variant value;
        std::uint8_t rc;
    } cases[] = {
        {59, "response_preambles", Variant::I4(21), 3}, {59, "response_preambles", Variant::I4(4), 4},
        {59, "response_preambles", Variant::I4(8), 0},  {108, "burst_command_number", Variant::I4(4), 2},
        {109, "burst_mode_select", Variant::I4(2), 2},  {6, "polling_address", Variant::I4(16), 2},
    };
    // Code 3 stands for a value above the range and 4 for one below it: for response_preambles 21
    // is too many, 4 too few and 8 is taken. Code 2 marks a selection the device does not offer,
    // as with polling address 16.
    for (const Case& c : cases) {
        h.store.Set(c.var, c.value);
        EXPECT_EQ(h.Send(c.cmd, {F(c.var)}, {F(c.var)}).responseCode, c.rc) << int(c.cmd) << " " << c.var;
    }
    EXPECT_EQ(h.Send(4).responseCode, 64);  // not a command of this device
    Frame noDay;  // tag, descriptor and the date 00 00 00: no date, which does not stop the tag
    noDay.address = h.to;
    noDay.command = 18;
    // The 21 bytes are 6 for the packed tag, 12 for the packed descriptor and 3 for the date, so
    // the date sits at offsets 18 to 20. The frame is built by hand to put exactly these bytes on
    // the wire.
    noDay.data.resize(21, 0x82);
    noDay.data[18] = noDay.data[19] = noDay.data[20] = 0;
    EXPECT_EQ(Exchange(h.ch, noDay).data.front(), 0);
    EXPECT_EQ(h.dev.values().Get("date"), Variant::Str(""));
    Frame tooShort;
    tooShort.address = h.to;
    tooShort.command = 18;
    // Three bytes where command 18 needs 21: the device answers with code 5 and does not stay
    // silent.
    tooShort.data = {1, 2, 3};
    EXPECT_EQ(Exchange(h.ch, tooShort).data.front(), 5);
}

// Compares two independent tables in both directions, so an index missing from the device and one
// it has in excess both fail. A change to the device's table has to go with the description.
TEST(SimDevice, IndexedReadCoversTheDescriptionsIndexTable) {
    // The index table as the description declares it, not as the device's own table says.
    std::unique_ptr<host::Kernel> k = testing_support::MakeKernel();
    std::map<int, std::string> described;
    for (const auto& [index, name] : host::app::ArrayElements(*k, "variable_array")) described[index] = name;
    // With an empty table the loop below would treat each index as undescribed and bury the real
    // cause under a long list of failures.
    ASSERT_FALSE(described.empty());
    Host h;
    // 0 to 255 is the full range of the one-byte index on the wire.
    for (int i = 0; i < 256; ++i) {
        Reply r = h.Indexed(144, i);
        const host::device::Parameter* p = host::device::FindIndex(i);
        auto d = described.find(i);
        if (d == described.end()) {
            EXPECT_EQ(p, nullptr) << i << ": the description has no such index";
            EXPECT_EQ(r.responseCode, 2) << i;
            EXPECT_TRUE(r.statusOnly) << i;
            continue;
        }
        // This has to be an ASSERT: p is dereferenced on the next line.
        ASSERT_NE(p, nullptr) << i << " (" << d->second << ")";
        EXPECT_EQ(p->name, d->second) << i;
        EXPECT_EQ(r.responseCode, 0) << i;
        // Response code, device status, index, unit and value make five, which puts the index at
        // position 2.
        ASSERT_EQ(r.values.size(), 5u) << i;
        // The mask undoes the sign of a one-byte integer: index 200 travels as 0xC8, which reads
        // as -56 when signed, and -56 & 0xFF is 200 again.
        EXPECT_EQ(*r.values[2].second.integer() & 0xFF, i);
    }
    h.Indexed(144, 0);
    EXPECT_EQ(h["mass_flow"], Variant::R4(1234.5f));
    EXPECT_EQ(h["units_massflow"], Variant::I4(19200));
    // An index above 127 whose value is a text, so both the byte-sized index and a non-numeric
    // value layout are covered.
    h.Indexed(144, 217);
    EXPECT_EQ(h["sw_version_com"], Variant::Str("V2.01.03"));
}

// The rows run in order against one device, so an accepted value stays in place for the rows after
// it. The last row leaves 2.5 in timeconst1, which is checked after the loop.
TEST(SimDevice, IndexedWriteChecksIndexRangeSelectionAndProtection) {
    Host h;
    h.store.Set("units_time", Variant::I4(13056));  // seconds: the unit travels with the value
    struct Case {
        int index;
        const char* var;
        Variant value;
        std::uint8_t rc;
    } cases[] = {
        {54, "timeconst1", Variant::R4(150.0f), 3},
        {54, "timeconst1", Variant::R4(0.001f), 4},
        {54, "timeconst1", Variant::R4(0.01f), 0},  // the limit itself, after the float round trip
        {20, "reset_totalizers", Variant::I4(9), 6},
        {165, "LCD_contrast", Variant::I4(33), 3},
        {0, "mass_flow", Variant::R4(1.0f), 2},  // a measured value cannot be written
        {8, nullptr, Variant(), 2},
        {54, "timeconst1", Variant::R4(2.5f), 0},
    };
    for (const Case& c : cases) {
        if (c.var) h.store.Set(c.var, c.value);
        EXPECT_EQ(h.Indexed(145, c.index).responseCode, c.rc) << c.index;
    }
    EXPECT_EQ(h.dev.values().Get("timeconst1"), Variant::R4(2.5f));
    h.store.Set("units_time", Variant::I4(61455));  // milliseconds: the limits are 10 to 100000
    // 3000 ms is 3 s and lies within the limits. Were the limits for seconds applied to the bare
    // number, 3000 would be refused just as 150 was above, so the check has to follow the unit
    // sent along.
    h.store.Set("timeconst1", Variant::R4(3000.0f));
    EXPECT_EQ(h.Indexed(145, 54).responseCode, 0);
    EXPECT_EQ(h.dev.values().Get("units_time"), Variant::I4(61455));
    EXPECT_TRUE(h.dev.DeviceStatus() & host::device::kStatusConfigChanged);

    Frame tooShort;
    tooShort.address = h.to;
    tooShort.command = 145;
    // Index 54, then the unit 0x3300 (13056) in two bytes, then one of the four bytes of the
    // float: 4 bytes instead of 7.
    tooShort.data = {54, 0x33, 0x00, 0x40};  // the float is cut
    EXPECT_EQ(Exchange(h.ch, tooShort).data.front(), 5);

    h.dev.SetWriteProtected(true);
    // h.store now holds 4.0 while the device should keep 3000, so the last check of this test
    // reads h.dev.values() and not the host's store.
    h.store.Set("timeconst1", Variant::R4(4.0f));
    EXPECT_EQ(h.Indexed(145, 54).responseCode, 7);
    h.store.Set("message", Variant::Str("X"));
    EXPECT_EQ(h.Send(17, {F("message")}, {F("message")}).responseCode, 7);
    // Command 38 carries no value, yet it clears a flag in the device, so write protection refuses
    // it as well.
    EXPECT_EQ(h.Send(38).responseCode, 7);
    EXPECT_EQ(h.dev.values().Get("timeconst1"), Variant::R4(3000.0f));
}

// Requests a device refuses: each gets its response code and leaves the device as it was.
TEST(SimDevice, RefusedRequestsAnswerTheirCodeAndChangeNothing) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // Builds the data bytes from a store of its own, apart from any Host. The cases can thus hold
    // ready-made bytes, including infinity and NaN, and go to the device without the layouts of
    // Indexed.
    auto encode = [](std::initializer_list<std::pair<const char*, Variant>> items) {
        Layout l;
        MapValues v;
        for (const auto& [n, x] : items) {
            l.push_back(F(n));
            v.Set(n, x);
        }
        return Encode(l, v);
    };
    auto indexed = [&](int index, const char* unit, int code, const char* var, Variant value) {
        return encode({{"variable_array_index", Variant::I4(index)}, {unit, Variant::I4(code)}, {var, value}});
    };
    // The date is appended as raw bytes, day, month and year less 1900, so that days the calendar
    // lacks can be sent: 2023 becomes 123, 2100 becomes 200.
    auto date = [&](std::uint8_t day, std::uint8_t month, int year) {
        Bytes b = encode({{"tag", Variant::Str("FT-101")}, {"descriptor", Variant::Str("CORIOLIS MASS")}});
        b.insert(b.end(), {day, month, static_cast<std::uint8_t>(year - 1900)});
        return b;
    };
    auto current = [&](float ma) { return encode({{"actual_current_1", Variant::R4(ma)}}); };
    struct Case {
        const char* what;
        std::uint8_t cmd;
        Bytes data;
        std::uint8_t rc;
        bool fixedFirst = false;  // commands 45 and 46 need fixed current
    } cases[] = {
        {"limited float +inf", 145, indexed(54, "units_time", 13056, "timeconst1", Variant::R4(inf)), 3},
        {"limited float -inf", 145, indexed(54, "units_time", 13056, "timeconst1", Variant::R4(-inf)), 4},
        {"limited float NaN", 145, indexed(54, "units_time", 13056, "timeconst1", Variant::R4(nan)), 3},
        {"free float +inf", 145, indexed(49, "units_scale_1", 19200, "zero_scale_value_1", Variant::R4(inf)), 3},
        {"free float NaN", 145, indexed(49, "units_scale_1", 19200, "zero_scale_value_1", Variant::R4(nan)), 3},
        {"no unit at all", 145, indexed(49, "units_scale_1", 0xFFFF, "zero_scale_value_1", Variant::R4(1.0f)), 2},
        {"a time as a scale unit", 145, indexed(49, "units_scale_1", 61455, "zero_scale_value_1", Variant::R4(1.0f)), 2},
        {"a mass flow as a time", 145, indexed(54, "units_time", 19200, "timeconst1", Variant::R4(1.0f)), 2},
        {"'not used' as a pulse unit", 145, indexed(82, "units_pulse_value", 64000, "pulse_value", Variant::R4(1.0f)), 2},
        {"fixed current NaN", 40, current(nan), 3},
        {"zero trim NaN", 45, current(nan), 3, true},
        {"gain trim NaN", 46, current(nan), 3, true},
        {"29 February 2023", 18, date(29, 2, 2023), 6},
        {"29 February 1900", 18, date(29, 2, 1900), 6},
        {"29 February 2100", 18, date(29, 2, 2100), 6},
    };
    for (const Case& c : cases) {
        // A new device for each case, so nothing one case leaves behind can hide or cause a change
        // in the next.
        Host h;
        // Without this the first reply would clear the cold start flag, and the status compared
        // below would differ although the request changed nothing.
        h.Send(12, {}, {F("message")});  // the cold start is reported once
        if (c.fixedFirst) {
            h.store.Set("actual_current_1", Variant::R4(12.0f));
            // The trim commands answer 9 outside fixed current mode, which would hide the NaN
            // check these cases are about.
            ASSERT_EQ(h.Send(40, {F("actual_current_1")}, {F("actual_current_1")}).responseCode, 0) << c.what;
        }
        // The snapshot comes after the setup, so it already includes the fixed current. It covers
        // the whole value map, not just the variable the request aims at.
        const auto before = h.dev.values().all();
        const std::uint8_t status = h.dev.DeviceStatus();
        Frame f;
        f.address = h.to;
        f.command = c.cmd;
        f.data = c.data;
        // Exchange returns the raw frame, so the test can see its length: a refusal is two bytes,
        // response code and device status, with no values behind them.
        Frame reply = Exchange(h.ch, f);
        EXPECT_EQ(reply.data.front(), c.rc) << c.what;
        EXPECT_EQ(reply.data.size(), 2u) << c.what;  // the status only
        EXPECT_EQ(h.dev.values().all(), before) << c.what;
        EXPECT_EQ(h.dev.DeviceStatus(), status) << c.what;
    }

    // What a device does take: 29 February of a leap year, and every member's own value and unit back.
    Host h;
    Frame leap;
    leap.address = h.to;
    leap.command = 18;
    leap.data = date(29, 2, 2024);
    EXPECT_EQ(Exchange(h.ch, leap).data.front(), 0);
    EXPECT_EQ(h.dev.values().Get("date"), Variant::Str("2024-02-29"));
    for (const auto& p : host::device::IndexTable()) {
        if (!p.writable) continue;
        // The read fills the store with the parameter's unit and value under the names the write
        // then sends, so each member gets back what it just reported. If the read failed, the
        // write would send stale values, hence the ASSERT.
        ASSERT_EQ(h.Indexed(144, p.index).responseCode, 0) << p.name;
        EXPECT_EQ(h.Indexed(145, p.index).responseCode, 0) << p.name << " in " << h[p.unit].str();
    }
}

// The steps depend on one another: trims are refused until command 40 has fixed the current, the
// zero trim is made at 4 and the gain trim at 20.
TEST(SimDevice, FixedCurrentModeGovernsTheTrimCommands) {
    Host h;
    Layout pv = {F("actual_current_1")};
    // One layout serves both ways, so after a successful call the store holds the current the
    // device answered, not the one that was sent.
    auto send = [&](std::uint8_t cmd, float ma) {
        h.store.Set("actual_current_1", Variant::R4(ma));
        return h.Send(cmd, pv, pv);
    };
    EXPECT_EQ(send(45, 4.0f).responseCode, 9);  // not fixed yet
    EXPECT_EQ(send(40, 25.0f).responseCode, 3);
    EXPECT_EQ(send(40, 1.0f).responseCode, 4);
    Reply fixed = send(40, 4.0f);
    EXPECT_EQ(fixed.responseCode, 0);
    EXPECT_TRUE(fixed.deviceStatus & host::device::kStatusFixedCurrent);
    EXPECT_EQ(h["actual_current_1"], Variant::R4(4.0f));
    EXPECT_EQ(send(45, 6.0f).responseCode, 3);
    EXPECT_EQ(send(45, 2.0f).responseCode, 4);
    EXPECT_EQ(send(45, 4.1f).responseCode, 0);
    EXPECT_EQ(h["actual_current_1"], Variant::R4(4.1f));  // the meter reading comes back
    EXPECT_EQ(send(40, 20.0f).responseCode, 0);
    EXPECT_EQ(send(46, 19.9f).responseCode, 0);
    // A current of 0 is no value to hold but leaves fixed current mode. The reply then carries the
    // current that follows the flow, about 9.487, in place of the 0 just sent.
    Reply left = send(40, 0.0f);
    EXPECT_EQ(left.responseCode, 0);
    EXPECT_FALSE(left.deviceStatus & host::device::kStatusFixedCurrent);
    EXPECT_NEAR(*h["actual_current_1"].number(), 4 + 16 * 1234.5 / 3600, 1e-3);

    // Multidrop parks the loop: no fixed current then.
    h.store.Set("polling_address", Variant::I4(3));
    EXPECT_EQ(h.Send(6, {F("polling_address")}, {F("polling_address")}).responseCode, 0);
    EXPECT_EQ(send(40, 12.0f).responseCode, 11);
    h.dev.SetWriteProtected(true);
    // The polling address is still 3, so both reasons to refuse apply. Getting 7 and not 11 shows
    // that write protection is checked first.
    EXPECT_EQ(send(40, 12.0f).responseCode, 7);
}

TEST(SimDevice, AdditionalStatusAndMasterReset) {
    Host h;
    h.dev.SetTransmitterStatus(5, 0x10);
    Layout bytes;
    for (int i = 0; i < 9; ++i) bytes.push_back(F(("xmtr_specific_status_" + std::to_string(i)).c_str()));
    // As the first request to this device, this one also uses up the cold start of power-up, so
    // the flag seen after command 42 can only come from the reset.
    Reply r = h.Send(48, {}, bytes);
    EXPECT_TRUE(r.deviceStatus & host::device::kStatusMoreStatus);
    EXPECT_EQ(h["xmtr_specific_status_5"], Variant::I4(0x10));
    // Byte 8 is the last of the nine and stays 0, so setting byte 5 did not spill over.
    EXPECT_EQ(h["xmtr_specific_status_8"], Variant::I4(0));
    EXPECT_EQ(h.Send(42).responseCode, 0);
    EXPECT_TRUE(h.Send(12, {}, {F("message")}).deviceStatus & host::device::kStatusColdStart);
}

TEST(SimDevice, QueuedFaultsSpoilRepliesOneEach) {
    // With re-sends left on, the master would ask again after a spoiled reply and the fault would
    // not reach the test.
    const hart_test::NoRetries once;
    Host h;
    h.dev.QueueFaults({host::device::Fault::Checksum, host::device::Fault::ByteCount, host::device::Fault::Truncate,
                       host::device::Fault::ErrorOnly, host::device::Fault::Silent});
    h.store.Set("message", Variant::Str("KEEP"));
    Layout msg = {F("message")};
    // Faults are used up one per reply in the order queued. ByteCount and Truncate give the same
    // text, since a count that is too high and a frame cut short both leave fewer bytes than
    // announced.
    for (const char* expect : {"checksum", "frame ends early", "frame ends early"}) {
        try {
            h.Send(12, {}, msg);
            ADD_FAILURE() << expect;
        } catch (const FrameError& e) {
            EXPECT_NE(std::string(e.what()).find(expect), std::string::npos) << e.what();
        }
    }
    // ErrorOnly is a well-formed frame, so it comes back as a Reply with a code, while Silent
    // below gives a TransportError because no frame arrives.
    Reply err = h.Send(12, {}, msg);
    EXPECT_TRUE(err.statusOnly);
    EXPECT_EQ(err.responseCode, 6);
    EXPECT_THROW(h.Send(12, {}, msg), TransportError);
    // Five spoiled exchanges have passed and the host's text is untouched. Only the sixth request,
    // with the queue empty, brings the device's own message.
    EXPECT_EQ(h["message"], Variant::Str("KEEP"));
    h.Send(12, {}, msg);
    EXPECT_EQ(h["message"], Variant::Str("VELTRIX 40 SIMULATED DEVICE"));
}

// The master re-sends as HART masters do: three lost, corrupt or garbled-request answers in a row
// are survived, a fourth is not; busy and delayed answers are asked again until the real one.
TEST(SimDevice, TheMasterReSendsAfterFaultsAndTransientAnswers) {
    using host::device::Fault;
    Host h;
    Layout msg = {F("message")};
    // The three faults that count against the limit come first and the four transient answers
    // follow. If those were counted too, the fourth answer would already end the call; as it is,
    // the eighth request gets the real reply.
    h.dev.QueueFaults({Fault::Checksum, Fault::Silent, Fault::CommError, Fault::Busy, Fault::DelayedInitiated,
                       Fault::DelayedRunning, Fault::Busy});
    Reply r = h.Send(12, {}, msg);
    EXPECT_EQ(r.responseCode, 0);
    EXPECT_EQ(h["message"], Variant::Str("VELTRIX 40 SIMULATED DEVICE"));
    // Four counted faults in a row use up the first try and its three re-sends. The last is a bad
    // checksum, and the call ends in a FrameError with the store unchanged.
    h.dev.QueueFaults({Fault::Truncate, Fault::Silent, Fault::CommError, Fault::Checksum});
    h.store.Set("message", Variant::Str("KEEP"));
    EXPECT_THROW(h.Send(12, {}, msg), FrameError);
    EXPECT_EQ(h["message"], Variant::Str("KEEP"));
}

}  // namespace

namespace {

// One device lives through the whole run, so later requests also meet whatever settings earlier
// ones managed to write. The seed is fixed, which makes a failure repeatable.
TEST(SimDevice, AnyRequestBytesGetAnAnswerOrSilenceNeverACrash) {
    host::device::SimDevice dev;
    host::hart::Frame f;
    f.address = dev.LongAddress();
    std::uint32_t seed = 777;
    // The comma expression first steps the generator, wrapping at 32 bits, then returns bits 16 to
    // 23. The low bits of such a generator repeat after short periods, so they are left unused.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0xFF; };
    // 3000 rounds go through the 256 command numbers 11 full times and a part of a twelfth, each
    // time with other data.
    for (int round = 0; round < 3000; ++round) {
        // Every command number with data of random length and content.
        f.command = static_cast<std::uint8_t>(round % 256);
        f.data.resize(next() % 40);
        for (auto& x : f.data) x = static_cast<std::uint8_t>(next());
        // Handle is called directly, without channel or master, so nothing re-sends or filters. An
        // empty result is silence; a malformed reply would make ParseFrame throw and fail the
        // test.
        host::hart::Bytes reply = dev.Handle(host::hart::BuildFrame(f));
        if (!reply.empty()) {
            EXPECT_EQ(host::hart::ParseFrame(reply).command, f.command);
        }
    }
}

}  // namespace
