// HART-IP as other peers speak it: the statuses of Session Initiate (another version, a timer the
// server changes, a session already there), subscriptions and publish messages over TCP and UDP,
// several devices behind one server, and ddhost scan and watch against them.
#include <atomic>
#include <bit>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "host/device/multiplexer.h"
#include "host/hart/hartip_client.h"
#include "host/hart/hartip_publish.h"
#include "host/hart/master.h"
#include "tests/e2e/process.h"
#include "tests/hart/loopback_server.h"

namespace {

using namespace host::hart;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using hart_test::LoopbackServer;
using hart_test::Raw;

bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// Version and body go into the message unchecked, so a test can claim version 2 or send a body of
// three bytes and see how the server answers.
ip::Message Initiate(std::uint8_t version, Bytes body, std::uint16_t sequence = 1) {
    ip::Message m;
    m.version = version;
    m.id = ip::MessageId::SessionInitiate;
    m.sequence = sequence;
    m.body = std::move(body);
    return m;
}

// The body is five bytes: the master type, then four for the inactivity timer. They must exist
// before SetInactivity fills in the timer, so the vector starts at full size with zeros.
Bytes InitiateBody(std::uint8_t master, std::uint32_t ms) {
    Bytes b = {master, 0, 0, 0, 0};
    ip::detail::SetInactivity(b, ms);
    return b;
}

TEST(HartIpPeers, SessionInitiateAnswersWithTheStatusOfWhatTheServerDid) {
    struct Case {
        const char* what;
        std::uint8_t version;
        Bytes body;
        std::uint8_t status;
        std::uint32_t timer;  // in the answer's body (not looked at when 0)
        // Whether the server should hold a session after the first request. It also decides what
        // the second request in the test must find.
        bool session;
    };
    // Two cases show the server changing the timer: 0 becomes 60000 ms, and 7200000 ms (two hours)
    // is cut to 3600000 (one hour). The other-version case still gets its 30000 back in the body
    // although no session is opened, so a timer in the answer does not prove that there is a
    // session.
    const Case cases[] = {
        {"as asked", 1, InitiateBody(1, 30000), ip::kStatusOk, 30000, true},
        {"0 asked: the default", 1, InitiateBody(1, 0), ip::kStatusInactivityChanged, 60000, true},
        {"beyond the most", 1, InitiateBody(0, 7200000), ip::kStatusInactivityChanged, 3600000, true},
        {"another version", 2, InitiateBody(1, 30000), ip::kStatusVersionNotSupported, 30000, false},
        {"no such master type", 1, InitiateBody(7, 30000), ip::kStatusInvalidMasterType, 0, false},
        {"too short", 1, Bytes{1, 0, 0}, ip::kStatusTooFewBytes, 0, false},
    };
    for (bool udp : {false, true}) {
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + (udp ? " (udp)" : " (tcp)");
            // A fresh server for each case and transport, because the session counts below are
            // exact and a session left by an earlier case would change them.
            LoopbackServer server;
            Raw raw(server.port(), udp);
            raw.Send(Initiate(c.version, c.body, 9));
            auto answer = raw.Receive();
            ASSERT_TRUE(answer) << what;
            EXPECT_EQ(answer->version, ip::kVersion) << what << ": answered in the server's version";
            EXPECT_EQ(answer->type, ip::MessageType::Response) << what;
            EXPECT_EQ(answer->sequence, 9) << what;
            EXPECT_EQ(answer->status, c.status) << what;
            if (c.timer) {
                // This has to stop the test on failure, since the next line reads the timer out of
                // the body.
                ASSERT_EQ(answer->body.size(), 5u) << what;
                EXPECT_EQ(ip::detail::InactivityOf(answer->body), c.timer) << what;
            }
            EXPECT_EQ(server.sessions(), c.session ? 1u : 0u) << what;
            // The connection stays: the client may start over as the server speaks.
            raw.Send(Initiate(1, InitiateBody(1, 20000), 10));
            answer = raw.Receive();
            ASSERT_TRUE(answer) << what;
            // A second Session Initiate in a session finds it there and is told its timer.
            EXPECT_EQ(answer->status, c.session ? ip::kStatusSessionExists : ip::kStatusOk) << what;
            // Example: after "beyond the most" the second request asks for 20000 but is told
            // 3600000, the timer of the session it ran into. After "too short" there was no
            // session, so the same request opens one and gets its 20000. Either way exactly one
            // session exists at the end.
            EXPECT_EQ(ip::detail::InactivityOf(answer->body), c.session ? c.timer : 20000u) << what;
            EXPECT_EQ(server.sessions(), 1u) << what;
        }
    }
}

TEST(HartIpPeers, TheClientTakesTheTimerTheServerGrants) {
    LoopbackServer server;
    for (bool udp : {false, true}) {
        // The pairs are what the client asks for and what it must then report: 0 and two hours
        // come back changed, 45000 ms lies within the limits and comes back as it was.
        for (auto [asked, granted] : {std::pair<std::uint32_t, int>{0, 60000}, {7200000, 3600000}, {45000, 45000}}) {
            ip::ClientOptions o;
            o.inactivityMs = asked;
            ip::Client client(server.Endpoint(udp), o);
            EXPECT_EQ(client.inactivity(), std::chrono::milliseconds(granted)) << asked;
            // A command sent through the session shows that a changed timer still leaves it
            // usable.
            EXPECT_EQ(Identify(client).deviceType, 78);
        }
    }
}

// A burst reply of command `command` from the device at `to`.
Bytes Burst(const Address& to, std::uint8_t command, Bytes data) {
    Frame f;
    f.type = FrameType::Burst;
    f.address = to;
    // The mark is set on the frame's own copy of the address, so the caller can go on using `to`
    // unmarked, for instance to subscribe.
    f.address.burst = true;
    f.command = command;
    f.data = std::move(data);
    return BuildFrame(f);
}

// Puts the float's four bytes on the wire with the highest first. Shifting the bit pattern makes
// the result independent of the host's byte order: 1234.5 is 0x449A5000 and gives 44 9A 50 00.
Bytes Float(float v) {
    auto bits = std::bit_cast<std::uint32_t>(v);
    return {static_cast<std::uint8_t>(bits >> 24), static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 8),
            static_cast<std::uint8_t>(bits)};
}

// Taking a list of Bytes lets a caller mix literal bytes with the results of Float, and the parts
// are joined in the order written.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

// A publisher that has one command 1 burst of the simulated device due at every poll.
struct FakePublisher {
    // Must stay declared before `frame`, whose initializer uses it.
    Address device = host::device::SimDevice().LongAddress();
    std::atomic<int> polls{0};
    // Response code 0, device status 0, unit code 73, then the four bytes of the value.
    Bytes frame = Burst(device, 1, Cat({{0, 0, 73}, Float(1234.5f)}));
    // The callback holds a pointer to this object, so the publisher has to outlive the server that
    // polls it; the tests declare it first for that reason. It ignores the time it is given and
    // returns the frame on every call, which means a subscriber never has to wait for a burst
    // period.
    ip::Server::Publisher Get() {
        return [this](Clock::time_point) {
            ++polls;
            return std::vector<Bytes>{frame};
        };
    }
};

TEST(HartIpPeers, PublishMessagesReachTheSessionsThatSubscribedOverTcpAndUdp) {
    FakePublisher publisher;
    LoopbackServer server({}, {}, publisher.Get());
    for (bool udp : {false, true}) {
        const std::string what = udp ? "udp" : "tcp";
        // Four clients on one server cover the four cases: subscribed to the publishing device, to
        // the broadcast address, to a different device, and not subscribed at all.
        ip::Client subscriber(server.Endpoint(udp));
        ip::Client all(server.Endpoint(udp));
        ip::Client other(server.Endpoint(udp));
        ip::Client silent(server.Endpoint(udp));
        subscriber.Subscribe(publisher.device);
        all.Subscribe(Address::Broadcast());
        other.Subscribe(Address::Long(17, 78, 0x123456));  // another device: nothing for it

        auto got = subscriber.NextPublished(Clock::now() + 2s);
        ASSERT_TRUE(got) << what;
        EXPECT_EQ(*got, publisher.frame) << what;
        // Publishes that come while a request waits for its answer are kept, not taken for the answer.
        EXPECT_EQ(Identify(subscriber).deviceType, 78) << what;
        // The pause lets more publishes arrive between the two requests, so the second one has to
        // find its answer behind them.
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(Identify(subscriber).deviceType, 78) << what;
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(subscriber.NextPublished(Clock::now() + 1s)) << what;
        EXPECT_TRUE(all.NextPublished(Clock::now() + 1s)) << what;
        // Silence can only be shown by waiting, so these two checks cost 200 ms each. They come
        // after the checks that messages did arrive, which rules out a publisher that was not
        // running.
        EXPECT_FALSE(other.NextPublished(Clock::now() + 200ms)) << what;
        EXPECT_FALSE(silent.NextPublished(Clock::now() + 200ms)) << what;
    }
}

TEST(HartIpPeers, Command533IsAnsweredByTheServerWithItsResponseCodes) {
    LoopbackServer server;
    ip::Client client(server.Endpoint());
    Frame f;
    f.address = host::device::SimDevice().LongAddress();
    f.command = 31;
    // Command 31 carries a 16-bit command number in its first two data bytes: 0x0215 is 533. The
    // next five name the device, manufacturer 17 (0x11), type 78 and id 00A41C, and the last two
    // are the value that 532 reads back below.
    f.data = {0x02, 0x15, 0x11, 78, 0x00, 0xA4, 0x1C, 0x00, 0x01};
    Frame r = ParseFrame(client.Transact(BuildFrame(f)));
    EXPECT_EQ(r.type, FrameType::Response);
    EXPECT_EQ(r.data, Cat({{0, 0}, f.data}));
    // Six bytes leave the command number and four of the five address bytes. The answer has
    // response code 5 and repeats just the command number.
    f.data.resize(6);
    r = ParseFrame(client.Transact(BuildFrame(f)));
    EXPECT_EQ(r.data, (Bytes{5, 0, 0x02, 0x15})) << "too few data bytes";
    // This read depends on the first request of the test having stored 00 01, and also shows that
    // the refused request in between did not disturb it.
    f.data = {0x02, 0x14, 0x11, 78, 0x00, 0xA4, 0x1C};  // 532 reads what 533 wrote
    r = ParseFrame(client.Transact(BuildFrame(f)));
    EXPECT_EQ(r.data, Cat({{0, 0}, f.data, {0x00, 0x01}}));
}

TEST(HartIpPeers, APublishIsOneLineOfValuesByTheBurstCommandsLayout) {
    const Address at = Address::Long(17, 78, 0xA41C);
    struct Case {
        Bytes frame;
        const char* line;
    };
    // The floats are exactly representable, so the text can be compared as a whole. A device
    // status appears in the line when it is not zero, as with 0x40. Command 3 stops at SV because
    // the data ends there, and the last four bytes of command 9 are not printed. Command 48, and a
    // command 1 too short for its value, fall back to the bytes after the two status bytes in hex:
    // 73 becomes 49.
    const Case cases[] = {
        {Burst(at, 1, Cat({{0, 0, 73}, Float(1234.5f)})), "device 00A41C command 1: PV 1234.5 (unit 73)"},
        {Burst(at, 2, Cat({{0, 0x40}, Float(12.5f), Float(53.125f)})),
         "device 00A41C command 2: current 12.5 mA, 53.125 % of range, device status 0x40"},
        {Burst(at, 3, Cat({{0, 0}, Float(8.0f), {73}, Float(1.5f), {92}, Float(998.25f)})),
         "device 00A41C command 3: current 8 mA, PV 1.5 (unit 73), SV 998.25 (unit 92)"},
        {Burst(at, 9, Cat({{0, 0, 0x02, 0, 0, 73}, Float(1.5f), {0xC0}, {0, 0, 0, 1}})),
         "device 00A41C command 9: extended status 0x02, variable 0 1.5 (unit 73) status 0xC0"},
        {Burst(at, 48, {0, 0, 1, 2}), "device 00A41C command 48: data 01 02"},
        {Burst(at, 1, {0, 0, 73}), "device 00A41C command 1: data 49"},
        {Burst(at, 1, {16, 0}), "device 00A41C command 1: no data, response code 16"},
    };
    for (const Case& c : cases) EXPECT_EQ(ip::DescribeBurst(ParseFrame(c.frame)), c.line);
}

// ---- several devices behind one server ----

// A channel straight to the multiplexer.
class Direct final : public FrameLink {
public:
    explicit Direct(host::device::Multiplexer& m) : m_(m) {}
    Bytes Transact(std::span<const std::uint8_t> request) override {
        Bytes r = m_.Handle(request);
        // An empty result means that no device answered. Turning it into a TransportError makes
        // silence look to Identify and Exchange as it would on a real link.
        if (r.empty()) throw TransportError("silent");
        return r;
    }
    std::string Describe() const override { return "direct"; }

private:
    host::device::Multiplexer& m_;
};

TEST(HartIpPeers, TheMultiplexerRoutesEachFrameToTheDeviceItAddresses) {
    host::device::Options first;
    // The devices count up from the first one's id and polling address: 0x100 to 0x102 at
    // addresses 0 to 2. Polling address 3 and id 0x103, tried further down, are therefore each one
    // past the end.
    first.deviceId = 0x100;
    host::device::Multiplexer mux(first, 3);
    Direct road(mux);
    for (std::uint8_t a = 0; a < 3; ++a) {
        Identity id = Identify(road, a);
        EXPECT_EQ(id.deviceId, 0x100u + a);
        Frame f;
        f.address = id.LongAddress();
        f.command = 13;
        Frame r = Exchange(road, f);
        // Skips response code and device status and takes the six packed bytes of the tag. Device
        // 0 has FT-101, so the number is one more than the polling address.
        EXPECT_EQ(UnpackAscii(std::span<const std::uint8_t>(r.data).subspan(2, 6)), "FT-10" + std::to_string(1 + a));
        EXPECT_TRUE(r.address.SameStation(f.address));
    }
    EXPECT_THROW(Identify(road, 3), TransportError);
    Frame stranger;
    stranger.address = Address::Long(17, 78, 0x103);
    stranger.command = 13;
    EXPECT_THROW(Exchange(road, stranger), TransportError);
    // One device alone keeps its own tag.
    host::device::Multiplexer one({}, 1);
    EXPECT_EQ(one[0].values().Get("tag"), host::device::SimDevice().values().Get("tag"));
}

// Served as `ddhost sim --devices 3` serves them: each device on a loop of its own.
class MultiDevice : public ::testing::Test {
protected:
    // `route` picks the loop a frame belongs to and `run` carries it out there. Both lambdas keep
    // a reference to the multiplexer, which must therefore outlive the server they are given to.
    static ip::Loops LoopsOf(host::device::Multiplexer& m) {
        ip::Loops l;
        l.count = m.size();
        l.route = [&m](std::span<const std::uint8_t> f) { return m.LoopOf(f); };
        l.run = [&m](std::size_t loop, std::span<const std::uint8_t> f) { return m.Transact(loop, f); };
        return l;
    }
    // Declared before the server so that it exists when LoopsOf reads its size, and is destroyed
    // after the server has gone.
    host::device::Multiplexer mux{{}, 3};  // reached by the server's thread alone
    LoopbackServer server{{}, LoopsOf(mux)};
    std::string Url(bool udp, const std::string& query = "") const { return server.Endpoint(udp).ToString() + query; }
};

TEST_F(MultiDevice, ScanListsEveryDeviceWithItsIdentityAndTag) {
    for (bool udp : {false, true}) {
        auto start = Clock::now();
        e2e::Outcome o = e2e::Ddhost({"scan", "--device", Url(udp)});
        EXPECT_EQ(o.status, 0) << o.err;
        // Thirteen of the sixteen addresses have no device, so a full wait at each would add up
        // and break this limit.
        EXPECT_LT(Clock::now() - start, 5s) << "silent addresses are passed quickly";
        for (const char* row : {"0       17            78           00A41C     5         1           FT-101",
                                "1       17            78           00A41D     5         1           FT-102",
                                "2       17            78           00A41E     5         1           FT-103"})
            EXPECT_TRUE(Has(o.out, row)) << o.out;
        EXPECT_TRUE(Has(o.out, "3 devices at polling addresses 0 to 15")) << o.out;
    }
    // The last address is included: 1 means addresses 0 and 1, which leaves out FT-103 at address
    // 2.
    e2e::Outcome some = e2e::Ddhost({"scan", "--device", Url(false), "--last-address", "1"});
    EXPECT_TRUE(Has(some.out, "2 devices at polling addresses 0 to 1")) << some.out;
    EXPECT_FALSE(Has(some.out, "FT-103")) << some.out;
}

// Command 11 at the broadcast address is answered by the device whose tag it names alone, and one
// too short to name a tag by none; two devices moved onto one polling address both answer command 0,
// and scan reports the garbled collision.
TEST_F(MultiDevice, DevicesHearEveryRequestAndTwoAtOneAddressCollide) {
    ip::ClientOptions quick;
    // Short, because one request below is meant to get no answer and waits this long in full.
    quick.timeout = 500ms;
    ip::Client client(server.Endpoint(), quick);
    Frame byTag;
    byTag.address = Address::Broadcast();
    byTag.command = 11;
    byTag.data = PackAscii("FT-102", 6);
    Frame r = ParseFrame(client.Transact(BuildFrame(byTag)));
    EXPECT_EQ(r.address.deviceId, 0xA41Du);
    EXPECT_EQ(r.data.size(), 14u) << "status and identity";
    byTag.data.clear();
    EXPECT_THROW(client.Transact(BuildFrame(byTag)), TransportError) << "no device answers a command 11 without a tag";

    // Command 6 sets the polling address, here to 0. It goes to the long address, so it reaches
    // device 00A41D alone; afterwards that device and 00A41C share address 0 and nobody is at
    // address 1.
    Frame move;
    move.address = Address::Long(17, 78, 0xA41D);
    move.command = 6;
    move.data = {0};
    EXPECT_EQ(ParseFrame(client.Transact(BuildFrame(move))).data.at(0), 0);
    Frame poll;
    poll.address = Address::Short(0);
    poll.command = 0;
    // The error type matters: a FrameError means bytes came back but made no valid frame, whereas
    // silence would be a TransportError.
    EXPECT_THROW(ParseFrame(client.Transact(BuildFrame(poll))), FrameError) << "two answers at once";

    e2e::Outcome o = e2e::Ddhost({"--retries", "0", "scan", "--device", Url(false)});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(Has(o.out, "0       a garbled answer: ")) << o.out;
    EXPECT_TRUE(Has(o.out, "FT-103")) << o.out;
    // Of the three devices just FT-103 can be identified. The two at address 0 are reported as
    // garbled and not counted, and the scan as a whole still succeeds.
    EXPECT_TRUE(Has(o.out, "1 device at polling addresses 0 to 15")) << o.out;
    EXPECT_TRUE(Has(o.out, "warning: polling address 0 answered garbled: more than one device may be set to it")) << o.out;
}

TEST_F(MultiDevice, AnAddressInTheUrlNamesTheDeviceBehindTheServer) {
    // Address 2 is the third device, so its id is 00A41C plus 2, which is 00A41E.
    e2e::Outcome o = e2e::Ddhost({"--device", Url(true, "?address=2")});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(Has(o.out, "?address=2 (manufacturer 17, device type 78, device id 00A41E)")) << o.out;
    EXPECT_TRUE(Has(o.out, "\"FT-103\"")) << o.out;
    EXPECT_EQ(e2e::Ddhost({"--device", Url(false, "?address=5")}).status, 1) << "nobody there";
}

TEST(HartIpPeers, DdhostSimServesSeveralDevicesThatScanFinds) {
    // Id 4096 is 0x1000, so the fourth device is 001003 with tag FT-104.
    e2e::Sim sim({"--devices", "4", "--device-id", "4096"});
    ip::Endpoint at;
    at.port = static_cast<std::uint16_t>(sim.port());
    e2e::Outcome o = e2e::Ddhost({"scan", "--device", at.ToString()});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(Has(o.out, "4 devices at polling addresses 0 to 15")) << o.out;
    EXPECT_TRUE(Has(o.out, "001003     5         1           FT-104")) << o.out;
    EXPECT_TRUE(sim.Stop());
    // No device, too many devices, and three devices starting at polling address 14, which would
    // need address 16. Each must end with status 2, the one for bad arguments, not the 1 of a job
    // that failed.
    for (std::vector<std::string> bad : {std::vector<std::string>{"--devices", "0"}, {"--devices", "16"}, {"--devices", "3", "--polling-address", "14"}}) {
        bad.insert(bad.begin(), {"sim", "--listen", "127.0.0.1:0", "--lifetime", "1"});
        // Five arguments were put in front, so index 6 is the device count of the bad case.
        EXPECT_EQ(e2e::Ddhost(bad).status, 2) << bad[6];
    }
}

TEST(HartIpPeers, UrlsNameAPollingAddress) {
    struct Case {
        const char* url;
        // Empty when the URL has no address, which has to stay distinct from an explicit address
        // 0.
        std::optional<std::uint8_t> polling;
    };
    for (const Case& c : {Case{"hart-ip://127.0.0.1:5094", std::nullopt}, Case{"hart-ip://127.0.0.1:5094?address=0", 0},
                          Case{"hart-ip+udp://127.0.0.1:5094?address=63", 63}}) {
        ip::Endpoint e = ip::ParseUrl(c.url);
        EXPECT_EQ(e.polling, c.polling) << c.url;
        // Writing the endpoint back must give the same text, including `?address=0`, which would
        // be lost if 0 were treated as not set.
        EXPECT_EQ(e.ToString(), c.url);
    }
    // In turn: one past the highest address 63, no number, an unknown key, trailing text, a sign,
    // a bare question mark, and an address without a port.
    for (const char* bad : {"hart-ip://127.0.0.1:5094?address=64", "hart-ip://127.0.0.1:5094?address=", "hart-ip://127.0.0.1:5094?addr=1",
                            "hart-ip://127.0.0.1:5094?address=1x", "hart-ip://127.0.0.1:5094?address=-1", "hart-ip://127.0.0.1:5094?",
                            "hart-ip://127.0.0.1?address=1"})
        EXPECT_THROW(ip::ParseUrl(bad), std::invalid_argument) << bad;
}

TEST(HartIpPeers, WatchPrintsEachPublishOnALineWithItsTime) {
    FakePublisher publisher;
    LoopbackServer server({}, {}, publisher.Get());
    for (bool udp : {false, true}) {
        e2e::Outcome o = e2e::Ddhost({"watch", "--device", server.Endpoint(udp).ToString(), "--count", "3"});
        EXPECT_EQ(o.status, 0) << o.err;
        // A raw string, so the backslashes reach the regular expression unchanged. regex_match has
        // to cover the whole output: exactly three lines, with nothing before or after them.
        const std::string lines = "(" + std::string(R"(\d\d:\d\d:\d\d\.\d{3} device 00A41C command 1: PV 1234\.5 \(unit 73\)\n)") + "){3}";
        EXPECT_TRUE(std::regex_match(o.out, std::regex(lines))) << o.out;
    }
    auto start = Clock::now();
    LoopbackServer silent;  // no publisher
    // With nothing published, the time limit ends the watch. That counts as success and prints
    // nothing.
    e2e::Outcome quiet = e2e::Ddhost({"watch", "--device", silent.Endpoint().ToString(), "--seconds", "0.3"});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
    EXPECT_LT(Clock::now() - start, 3s);
    EXPECT_EQ(e2e::Ddhost({"watch"}).status, 2) << "the embedded device publishes nothing to watch";
}

}  // namespace
