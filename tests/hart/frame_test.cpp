// HART frames around the data, and the master's checks of what comes back.
#include <gtest/gtest.h>

#include "host/hart/master.h"
#include "tests/hart/hart_support.h"

namespace {

using namespace host::hart;
using com::Variant;

TEST(HartFrame, ShortAndLongFramesByteForByte) {
    Frame cmd0;
    cmd0.address = Address::Short(0);
    // Five preambles, 02 for a short request, 80 for address 0 with the primary master bit,
    // command 0 and count 0. The checksum is the XOR after the preambles: 02 ^ 80 = 82.
    EXPECT_EQ(BuildFrame(cmd0, 5), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x80, 0x00, 0x00, 0x82}));

    Frame cmd13;
    cmd13.address = Address::Long(17, 78, 0x00A41C);
    cmd13.command = 13;
    Bytes wire = BuildFrame(cmd13);
    // 0x91 is manufacturer 17 (0x11) with the primary master bit 0x80, 0x4E is device type 78, and
    // the device id follows high byte first. Zero bytes are left out of the expected checksum
    // because XOR with 0 changes nothing.
    EXPECT_EQ(wire, (Bytes{0x82, 0x91, 0x4E, 0x00, 0xA4, 0x1C, 0x0D, 0x00, 0x82 ^ 0x91 ^ 0x4E ^ 0xA4 ^ 0x1C ^ 0x0D}));

    Frame reply;
    reply.type = FrameType::Response;
    reply.address = Address::Long(17, 78, 0x00A41C);
    // Both address flags are turned away from what the request above carried, so the round trip
    // shows that each survives next to the manufacturer code.
    reply.address.primaryMaster = false;
    reply.address.burst = true;
    reply.command = 144;
    reply.data = {0, 0x40, 7, 0x20, 0x00, 0x41, 0xAC, 0, 0};
    Frame back = ParseFrame(BuildFrame(reply, 3));
    EXPECT_EQ(back.type, FrameType::Response);
    EXPECT_TRUE(back.address.SameStation(reply.address));
    EXPECT_FALSE(back.address.primaryMaster);
    EXPECT_TRUE(back.address.burst);
    EXPECT_EQ(back.command, 144);
    EXPECT_EQ(back.data, reply.data);

    Frame big;
    // The byte count is a single byte, so 255 is the most a frame can announce and 256 has to be
    // refused, not wrapped to 0.
    big.data.resize(256);
    EXPECT_THROW(BuildFrame(big), ValueError);
}

TEST(HartFrame, CorruptFramesGetErrorsThatNameTheFault) {
    Frame f;
    f.type = FrameType::Response;
    f.address = Address::Long(17, 78, 1);
    f.command = 12;
    f.data = {0, 0, 1, 2, 3};
    // Sixteen bytes: 2 preambles, type, 5 of address, command, count, 5 of data and the checksum.
    // The count is thus at index 2 + 7.
    const Bytes good = BuildFrame(f, 2);
    auto spoiled = [&](auto change) {
        Bytes b = good;
        change(b);
        return b;
    };
    struct Case {
        Bytes bytes;
        const char* expect;
    } cases[] = {
        {{}, "empty"},
        {{0xFF, 0xFF}, "preambles only"},
        {spoiled([](Bytes& b) {
             if (!b.empty()) b.back() ^= 1;
         }),
         "checksum"},
        {spoiled([](Bytes& b) { b[2 + 7] += 1; }), "frame ends early"},
        {spoiled([](Bytes& b) { b[2 + 7] -= 1; }), "follow before the checksum"},
        {spoiled([](Bytes& b) { b.resize(6); }), "header"},
        {spoiled([](Bytes& b) { b.pop_back(); }), "frame ends early"},
        {spoiled([](Bytes& b) { b[2] = 0x87; }), "no known frame type"},
    };
    for (const Case& c : cases) {
        try {
            ParseFrame(c.bytes);
            ADD_FAILURE() << "accepted a frame that should say " << c.expect;
        } catch (const FrameError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
        }
    }
}

// Turns a request into its matching reply by keeping address and command, so a test needs to alter
// only the field it wants to be wrong.
Frame Answer(const Frame& request, Bytes data) {
    Frame r = request;
    r.type = FrameType::Response;
    r.data = std::move(data);
    return r;
}

TEST(HartMaster, RepliesMustAnswerTheRequestThatWasSent) {
    Frame req;
    req.address = Address::Long(17, 78, 5);
    req.command = 12;
    hart_test::ScriptedChannel ch;

    Frame other = Answer(req, {0, 0});
    other.command = 13;
    Frame stranger = Answer(req, {0, 0});
    stranger.address = Address::Long(17, 78, 6);
    Frame request = req;  // an echo of the request, not a response
    // The replies are in the same order as the expected texts below. Each frame is intact, with a
    // good checksum, so only the comparison with the request can reject it.
    ch.replies = {BuildFrame(other), BuildFrame(stranger), BuildFrame(request)};
    // In 114E:000006 the 11 is manufacturer 17, 4E is type 78 and 6 is the device id, where the
    // request went to device 5.
    for (const char* expect : {"carries command 13", "comes from long 114E:000006", "not a response"}) {
        try {
            Exchange(ch, req);
            ADD_FAILURE() << expect;
        } catch (const FrameError& e) {
            EXPECT_NE(std::string(e.what()).find(expect), std::string::npos) << e.what();
        }
    }
    // Any device may answer a broadcast.
    Frame bc;
    bc.address = Address::Broadcast();
    bc.command = 11;
    Frame fromDevice = Answer(bc, {0, 0});
    fromDevice.address = Address::Long(17, 78, 5);
    ch.replies = {BuildFrame(fromDevice)};
    // The answer carries the device's own long address, not the broadcast one. The check of the
    // sender has to let this through, and the caller learns from it who answered.
    EXPECT_EQ(Exchange(ch, bc).address.deviceId, 5u);
}

// Four replies in turn: cut short, corrupt, status only and complete. The store keeps OLD through
// the first three, so decoding must succeed as a whole before values are stored.
TEST(HartMaster, ACorruptOrErrorOnlyReplyNeverHalfUpdatesTheStore) {
    Layout request = {Field::Var("message", Encoding::PackedAscii, 24)};
    Layout reply = {Field::Var("response_code", Encoding::Enumerated, 1), Field::Var("device_status", Encoding::BitEnumerated, 1),
                    Field::Var("message", Encoding::PackedAscii, 24), Field::Var("unit", Encoding::Enumerated, 2)};
    MapValues store{{"response_code", Variant::I4(0)}, {"device_status", Variant::I4(0)},
                    {"message", Variant::Str("OLD")}, {"unit", Variant::I4(1)}};
    const Address to = Address::Long(17, 78, 5);
    Frame shape;
    shape.address = to;
    shape.command = 17;

    Bytes payload = PackAscii("NEW", 24);
    Bytes full = {0, 0x40};
    full.insert(full.end(), payload.begin(), payload.end());
    // The copy has to be taken before the unit is added to full. It holds 26 of the 28 bytes, so
    // the message in it could be decoded and only the end is missing.
    Bytes cut = full;  // response code 0 but the unit is missing
    full.insert(full.end(), {0x4B, 0x00});

    const hart_test::NoRetries once;
    hart_test::ScriptedChannel ch;
    ch.replies = {BuildFrame(Answer(shape, cut))};
    EXPECT_THROW(Transact(ch, to, 17, request, reply, store), FrameError);
    EXPECT_EQ(store.Get("message"), Variant::Str("OLD"));

    Bytes spoiled = BuildFrame(Answer(shape, full));
    // Without preambles byte 4 is part of the address, so the data itself stays intact and the
    // frame must still be rejected as a whole.
    spoiled[4] ^= 0x10;
    ch.replies = {spoiled};
    EXPECT_THROW(Transact(ch, to, 17, request, reply, store), FrameError);
    EXPECT_EQ(store.Get("message"), Variant::Str("OLD"));

    ch.replies = {BuildFrame(Answer(shape, {7, 0x40}))};
    Reply r = Transact(ch, to, 17, request, reply, store);
    EXPECT_TRUE(r.statusOnly);
    // A reply of status only is valid: its two status values reach the store, while message and
    // unit keep what they had.
    EXPECT_EQ(store.Get("response_code"), Variant::I4(7));
    EXPECT_EQ(store.Get("message"), Variant::Str("OLD"));

    ch.replies = {BuildFrame(Answer(shape, full))};
    Transact(ch, to, 17, request, reply, store);
    EXPECT_EQ(store.Get("message"), Variant::Str("NEW"));
    // The bytes 4B 00 are read high byte first.
    EXPECT_EQ(store.Get("unit"), Variant::I4(0x4B00));
    EXPECT_EQ(store.Get("device_status"), Variant::I4(0x40));
    // What went out: the old message, as the store held it then.
    EXPECT_EQ(ParseFrame(ch.requests.front()).data, PackAscii("OLD", 24));
}

}  // namespace

namespace {

// Mutations of valid frames and plain noise reach every check of the parsers: each ends in a
// clear error or a result, never in a crash (the sanitizer build watches the reads).
TEST(HartFrame, MutatedAndRandomBytesEndInErrorsNotCrashes) {
    using namespace host::hart;
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0xFF; };
    Frame f;
    f.type = FrameType::Response;
    f.address = Address::Long(17, 78, 0x00A41C);
    f.command = 13;
    f.data = {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
    const Bytes good = BuildFrame(f, 2);
    // The fields add up to 1 + 1 + 6 + 12 + 3 = 23 bytes, the length of f.data, so an unharmed
    // frame decodes completely.
    Layout layout = {Field::Var("rc", Encoding::Enumerated, 1), Field::Var("st", Encoding::BitEnumerated, 1),
                     Field::Var("tag", Encoding::PackedAscii, 6), Field::Var("d", Encoding::PackedAscii, 12),
                     Field::Var("date", Encoding::Date, 3)};
    int parsed = 0;
    for (int round = 0; round < 3000; ++round) {
        Bytes b = good;
        // Every third round is pure noise of 0 to 39 bytes. The others start from the good frame
        // and so get further into the parser before something is wrong.
        if (round % 3 == 0) {
            b.resize(next() % 40);
            for (auto& x : b) x = static_cast<std::uint8_t>(next());
        } else {
            // One to three bytes are overwritten, and a byte may by chance get its old value back.
            // Cutting comes after this, so b is never empty when its size is used as a divisor.
            for (int k = 0, n = 1 + static_cast<int>(next() % 3); k < n; ++k) b[next() % b.size()] = static_cast<std::uint8_t>(next());
            // The new length is below the current one, possibly 0, so the cut can fall anywhere in
            // the frame.
            if (round % 5 == 0) b.resize(next() % b.size());
        }
        try {
            Frame got = ParseFrame(b);
            DecodeReply(layout, got.data);
            ++parsed;
        } catch (const Error&) {
        }
    }
    // If each round had ended in an error, DecodeReply might never have been reached or never have
    // finished, and the run would say little about it.
    EXPECT_GT(parsed, 0);
}

}  // namespace
