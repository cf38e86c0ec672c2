// HART-IP on loopback: ddhost sim as a separate process serving the simulated device, this test as
// the host; and the server's and client's handling of what should not come.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "host/device/parameters.h"
#include "host/device/sim_device.h"
#include "host/hart/hartip_client.h"
#include "host/hart/hartip_server.h"
#include "host/hart/master.h"
#include "tests/e2e/process.h"
#include "tests/hart/hart_support.h"
#include "tests/hart/loopback_server.h"

namespace {

using namespace host::hart;
using com::Variant;
using namespace std::chrono_literals;

// `ddhost sim` as a separate process, this test as its host.
class SimProcess : public e2e::Sim {
public:
    using e2e::Sim::Sim;
    // Only the port and the transport are set here. The rest keeps the defaults of `ip::Endpoint`,
    // so those have to match the address the sim listens on.
    ip::Endpoint Endpoint(bool udp) const {
        ip::Endpoint e;
        e.port = static_cast<std::uint16_t>(port());
        e.udp = udp;
        return e;
    }
};

using hart_test::F;
using hart_test::WithStatus;

// One process serves both passes, so the UDP pass finds the tag that the TCP pass wrote. Revision
// 3 and device id 4660 are given on the command line and must come back through Identify, which
// shows that the answers come from this process and not from built-in values.
TEST(HartIp, TheHostTalksToDdhostSimInAnotherProcessOverTcpAndUdp) {
    SimProcess sim({"--hardware-revision", "3", "--device-id", "4660"});
    for (bool udp : {false, true}) {
        ip::Client client(sim.Endpoint(udp), {});
        Identity id = Identify(client);
        EXPECT_EQ(id.manufacturer, 17);
        EXPECT_EQ(id.deviceType, 78);
        EXPECT_EQ(id.hardwareRevision, 3);
        EXPECT_EQ(id.deviceId, 4660u);
        Address to = id.LongAddress();

        // Everything starts empty, so a value found after a transaction was put there by the
        // reply.
        MapValues store{{"response_code", Variant()}, {"device_status", Variant()}, {"tag", Variant()},
                        {"descriptor", Variant()}, {"date", Variant()}};
        Layout tdd = {F("tag"), F("descriptor"), F("date")};
        Transact(client, to, 13, {}, WithStatus(tdd), store);
        EXPECT_EQ(store.Get("descriptor"), Variant::Str("CORIOLIS MASS"));

        std::string tag = udp ? "VIA UDP" : "VIA TCP";
        store.Set("tag", Variant::Str(tag));
        // Command 18 sends all three items. Descriptor and date are the ones command 13 has just
        // read, so only the tag changes on the device.
        Reply w = Transact(client, to, 18, tdd, WithStatus(tdd), store);
        EXPECT_EQ(w.responseCode, 0);
        EXPECT_TRUE(w.deviceStatus & host::device::kStatusConfigChanged);
        // Without this the check below could pass on the value set here for the write, even if the
        // read brought nothing back.
        store.Set("tag", Variant());
        Transact(client, to, 13, {}, WithStatus(tdd), store);
        EXPECT_EQ(store.Get("tag"), Variant::Str(tag));  // the other process kept it
        client.KeepAlive();
    }
    EXPECT_TRUE(sim.Stop());
}

// The faults are used up one per transaction in the order listed, so the calls below must keep
// that order: checksum, error-only, silent, bytecount. An extra transaction in between would shift
// each later expectation by one.
TEST(HartIp, AMisbehavingDeviceGetsClearErrors) {
    hart_test::NoRetries once;  // each fault must reach the client, not be re-sent away
    SimProcess sim({"--fault", "checksum,error-only,silent,bytecount"});
    ip::Client client(sim.Endpoint(false), {});
    // The address comes from a local device with default identity, which the sim also has as no
    // identity options are passed. Asking the sim for it would put a request ahead of the faults.
    Address to = host::device::SimDevice().LongAddress();
    MapValues store{{"response_code", Variant()}, {"device_status", Variant()}, {"message", Variant::Str("UNTOUCHED")}};
    Layout reply = WithStatus({F("message")});
    // Gives the error's text, or an empty string if the transaction succeeds. No search finds
    // anything in the empty string, so an unexpected success fails the check too.
    auto failure = [&]() -> std::string {
        try {
            Transact(client, to, 12, {}, reply, store);
        } catch (const Error& e) {
            return e.what();
        }
        return "";
    };
    EXPECT_NE(failure().find("checksum"), std::string::npos);
    // An error-only reply is a valid answer and does not throw, so Transact is called directly to
    // look at the Reply it returns.
    Reply err = Transact(client, to, 12, {}, reply, store);
    EXPECT_TRUE(err.statusOnly);
    EXPECT_EQ(err.responseCode, 6);
    EXPECT_NE(failure().find("did not answer"), std::string::npos);
    EXPECT_NE(failure().find("frame ends early"), std::string::npos);
    EXPECT_EQ(store.Get("message"), Variant::Str("UNTOUCHED"));
    Transact(client, to, 12, {}, reply, store);  // the faults are used up
    EXPECT_EQ(store.Get("message"), Variant::Str("VELTRIX 40 SIMULATED DEVICE"));
}

using hart_test::LoopbackServer;

// The caller owns the descriptor and has to close it.
int RawConnect(std::uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    // With this limit a server that neither answers nor closes makes recv return -1 after 3 s,
    // which fails the checks on its result instead of hanging the test.
    timeval tv{3, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

TEST(HartIp, TheServerRefusesWhatIsNotASessionAndKeepsServing) {
    LoopbackServer server;
    // A frame without a session first.
    int fd = RawConnect(server.Endpoint().port);
    // Built by hand on a raw socket so that no Session Initiate goes out ahead of it. Sequence 7
    // is there to be recognised in the answer.
    ip::Message pdu;
    pdu.id = ip::MessageId::TokenPassingPdu;
    pdu.sequence = 7;
    Frame f;
    f.address = Address::Short(0);
    pdu.body = BuildFrame(f);
    Bytes wire = ip::Serialize(pdu);
    ASSERT_EQ(send(fd, wire.data(), wire.size(), 0), static_cast<ssize_t>(wire.size()));
    std::uint8_t buf[64];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    // The refusal is a bare eight-byte header with no body. The parse below reads exactly eight
    // bytes, hence the ASSERT.
    ASSERT_EQ(n, 8);
    ip::Message answer = ip::ParseDatagram(std::span<const std::uint8_t>(buf, 8));
    EXPECT_EQ(answer.type, ip::MessageType::Error);
    EXPECT_EQ(answer.status, ip::kStatusNoSession);
    EXPECT_EQ(answer.sequence, 7);
    // Garbage ends the connection.
    const std::uint8_t junk[] = {9, 9, 9, 9, 9, 9, 0, 12, 1, 2, 3, 4};
    // The count field says 12 and twelve bytes are sent, so the message is complete and it is the
    // other header fields that are wrong. The 0 from recv is an orderly close; a timeout would
    // give -1.
    send(fd, junk, sizeof junk, 0);
    EXPECT_EQ(recv(fd, buf, sizeof buf, 0), 0);
    close(fd);
    // A proper client is still served.
    ip::Client client(server.Endpoint(), {});
    EXPECT_EQ(Identify(client).deviceType, 78);
}

TEST(HartIp, MessagesAndAddressesAreChecked) {
    ip::Message m;
    m.type = ip::MessageType::Response;
    m.id = ip::MessageId::TokenPassingPdu;
    m.sequence = 0x1234;
    m.body = {1, 2, 3};
    Bytes wire = ip::Serialize(m);
    // The sequence goes out high byte first, and the count covers the header as well: 8 + 3 body
    // bytes = 11.
    EXPECT_EQ(wire, (Bytes{1, 1, 3, 0, 0x12, 0x34, 0, 11, 1, 2, 3}));
    Bytes stream(wire.begin(), wire.begin() + 9);
    // Nine of eleven bytes are the whole header and one body byte. Take must leave them in place,
    // since the rest is appended to the same buffer. Later it removes just the first eleven and
    // leaves the three that begin the next message.
    EXPECT_FALSE(ip::Take(stream));  // incomplete: wait for more
    stream.insert(stream.end(), wire.begin() + 9, wire.end());
    stream.insert(stream.end(), wire.begin(), wire.begin() + 3);
    auto got = ip::Take(stream);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->body, m.body);
    EXPECT_EQ(stream.size(), 3u);

    Bytes badVersion = wire;
    badVersion[0] = 2;
    // A count of 4 is less than the header itself.
    Bytes badCount = wire;
    badCount[7] = 4;
    for (const Bytes& b : {badVersion, badCount, Bytes{1, 1}}) EXPECT_THROW(ip::ParseDatagram(b), FrameError);
    // A datagram has to be exactly one message, so a twelfth byte after a count of 11 is an error,
    // whereas in a stream it would belong to the next message.
    Bytes longer = wire;
    longer.push_back(0);
    EXPECT_THROW(ip::ParseDatagram(longer), FrameError);

    EXPECT_EQ(ip::ParseUrl("hart-ip://127.0.0.1:5094").port, 5094);
    EXPECT_TRUE(ip::ParseUrl("hart-ip+udp://127.0.0.1:20004").udp);
    for (const char* bad : {"http://127.0.0.1:5094", "hart-ip://localhost:5094", "hart-ip://127.0.0.1", "hart-ip://127.0.0.1:0",
                            "hart-ip://127.0.0.1:70000", "hart-ip://127.0.0.1:50x"})
        EXPECT_THROW(ip::ParseUrl(bad), std::invalid_argument) << bad;
    struct Quad { const char* text; std::optional<std::uint32_t> ip; };
    for (const Quad& q : {Quad{"127.0.0.1", 0x7F000001u}, Quad{"0.0.0.0", 0u}, Quad{"255.255.255.255", 0xFFFFFFFFu},
                          Quad{"10.20.30.40", 0x0A141E28u}, Quad{"256.0.0.1", {}}, Quad{"01.2.3.4", {}}, Quad{"1.2.3", {}},
                          Quad{"1.2.3.4.5", {}}, Quad{"1..2.3", {}}, Quad{"", {}}, Quad{" 1.2.3.4", {}}, Quad{"1.2.3.4 ", {}},
                          Quad{"1.2.3.-4", {}}, Quad{"1.2.3.1234", {}}})
        EXPECT_EQ(ip::ParseIPv4(q.text), q.ip) << q.text;

    // Nobody listening: a clear error, soon.
    ip::Endpoint nobody;
    {
        LoopbackServer s;  // take a free port, then let it go
        nobody = s.Endpoint();
    }
    ip::ClientOptions quick;
    quick.timeout = 500ms;
    EXPECT_THROW(ip::Client(nobody, quick), TransportError);
    // UDP has no connection that could be refused, so the constructor can only fail here by
    // waiting for an answer to something it sent.
    nobody.udp = true;
    EXPECT_THROW(ip::Client(nobody, quick), TransportError);
}

}  // namespace
