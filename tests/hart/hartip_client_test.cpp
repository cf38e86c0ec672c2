// The HART-IP client against a peer that misbehaves on purpose: bad headers, stray datagrams, replies
// of the wrong type, a device slow enough to hold a job for minutes; and the main job against it.
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "host/device/sim_device.h"
#include "host/hart/hartip_client.h"
#include "host/hart/master.h"
#include "tests/e2e/process.h"

namespace {

using namespace host::hart;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace asio = boost::asio;
using boost::system::error_code;

bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// A HART-IP peer under the test's control, serving a simulated device over TCP or UDP. `answer`
// decides what goes back for each message: by default the right answer (`good`, on the wire).
// It runs on its own thread; `answer` is called there, and may take its time.
class FakeServer {
public:
    using Answer = std::function<std::vector<Bytes>(const ip::Message& request, const Bytes& good)>;

    explicit FakeServer(bool udp, Answer answer = {}) : udp_(udp), answer_(std::move(answer)) {
        const asio::ip::address_v4 loopback = asio::ip::address_v4::loopback();
        if (udp) {
            datagrams_.open(asio::ip::udp::v4());
            datagrams_.bind({loopback, 0});
            port_ = datagrams_.local_endpoint().port();
            ReceiveDatagram();
        } else {
            acceptor_.open(asio::ip::tcp::v4());
            acceptor_.bind({loopback, 0});
            acceptor_.listen();
            port_ = acceptor_.local_endpoint().port();
            Accept();
        }
        thread_ = std::thread([this] { io_.run(); });
    }
    ~FakeServer() {
        io_.stop();
        thread_.join();
    }
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    ip::Endpoint Endpoint() const {
        ip::Endpoint e;
        e.port = port_;
        e.udp = udp_;
        return e;
    }
    std::string Url() const { return Endpoint().ToString(); }
    int accepted() const { return accepted_; }

private:
    struct Connection {
        explicit Connection(asio::io_context& io) : socket(io) {}
        asio::ip::tcp::socket socket;
        Bytes stream;
        std::array<std::uint8_t, 2048> buf;
    };

    Bytes Good(const ip::Message& m) {
        ip::Message r;
        r.type = ip::MessageType::Response;
        r.id = m.id;
        r.sequence = m.sequence;
        if (m.id == ip::MessageId::SessionInitiate) r.body = m.body;
        if (m.id == ip::MessageId::TokenPassingPdu) {
            r.body = device_.Handle(m.body);
            if (r.body.empty()) r.type = ip::MessageType::Nak;
        }
        return ip::Serialize(r);
    }
    std::vector<Bytes> Replies(const ip::Message& m) {
        Bytes good = Good(m);
        if (answer_ && m.id == ip::MessageId::TokenPassingPdu) return answer_(m, good);
        return {good};
    }

    void ReceiveDatagram() {
        datagrams_.async_receive_from(asio::buffer(datagram_), from_, [this](error_code ec, std::size_t n) {
            if (!ec) {
                for (const Bytes& b : Replies(ip::ParseDatagram(std::span<const std::uint8_t>(datagram_.data(), n))))
                    datagrams_.send_to(asio::buffer(b), from_, 0, ec);
            }
            ReceiveDatagram();
        });
    }

    void Accept() {
        auto c = std::make_shared<Connection>(io_);
        acceptor_.async_accept(c->socket, [this, c](error_code ec) {
            if (!ec) {
                ++accepted_;
                Read(c);
            }
            Accept();
        });
    }

    // The connection lives as long as a read is pending on it.
    void Read(const std::shared_ptr<Connection>& c) {
        c->socket.async_read_some(asio::buffer(c->buf), [this, c](error_code ec, std::size_t n) {
            if (ec) return;
            c->stream.insert(c->stream.end(), c->buf.begin(), c->buf.begin() + static_cast<std::ptrdiff_t>(n));
            while (auto m = ip::Take(c->stream))
                for (const Bytes& b : Replies(*m)) asio::write(c->socket, asio::buffer(b), ec);
            Read(c);
        });
    }

    bool udp_;
    Answer answer_;
    host::device::SimDevice device_;
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_{io_};
    asio::ip::udp::socket datagrams_{io_};
    asio::ip::udp::endpoint from_;
    std::array<std::uint8_t, 2048> datagram_;
    std::uint16_t port_ = 0;
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

// Command 0 to polling address 0, as the host sends it first.
Bytes Identify() {
    Frame f;
    f.address = Address::Short(0);
    return BuildFrame(f);
}

// The header of `good` with byte `at` set to `value` (the body kept).
Bytes WithHeaderByte(Bytes good, std::size_t at, std::uint8_t value) {
    good[at] = value;
    return good;
}

TEST(HartIpClient, AHeaderThatCannotBeRightDropsTheConnectionAndTheNextRequestConnectsAnew) {
    struct Case {
        const char* what;
        std::size_t at;
        std::uint8_t value;
    };
    for (const Case& c : {Case{"byte count 65535", 6, 0xFF}, Case{"byte count 4", 7, 4}, Case{"version 9", 0, 9}}) {
        std::atomic<int> pdus{0};
        FakeServer server(false, [&](const ip::Message&, const Bytes& good) -> std::vector<Bytes> {
            if (pdus++ == 0) return {WithHeaderByte(good, c.at, c.value), good};
            return {good};
        });
        ip::Client client(server.Endpoint());
        try {
            client.Transact(Identify());
            ADD_FAILURE() << c.what << ": no error";
        } catch (const FrameError& e) {
            EXPECT_TRUE(Has(e.what(), "bad header")) << c.what << ": " << e.what();
        }
        // Every later request works again, on a new connection and session.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(ParseFrame(client.Transact(Identify())).command, 0) << c.what;
        EXPECT_EQ(server.accepted(), 2) << c.what;
    }
}

TEST(HartIpClient, OverUdpWhatIsNotTheAwaitedAnswerIsPassedOver) {
    FakeServer server(true, [](const ip::Message&, const Bytes& good) -> std::vector<Bytes> {
        Bytes otherSequence = good;
        otherSequence[5] ^= 0x40;
        Bytes longer = good;
        longer.push_back(0);
        return {Bytes{1, 2, 3}, WithHeaderByte(good, 7, 0xFF), WithHeaderByte(good, 0, 2), longer, otherSequence, good};
    });
    ip::ClientOptions options;
    options.udpAttempts = 1;  // no second chance: the answer after the noise must be taken
    ip::Client client(server.Endpoint(), options);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ParseFrame(client.Transact(Identify())).command, 0);
}

TEST(HartIpClient, AReplyOfTheWrongMessageTypeIsNamedForWhatItIs) {
    struct Case {
        std::uint8_t type;
        const char* named;
    };
    for (const Case& c : {Case{0, "of type Request (0)"}, Case{7, "of type unknown (7)"}, Case{3, "an error, status 0"}}) {
        FakeServer server(false, [&](const ip::Message&, const Bytes& good) -> std::vector<Bytes> {
            return {WithHeaderByte(good, 1, c.type)};
        });
        ip::Client client(server.Endpoint());
        try {
            client.Transact(Identify());
            ADD_FAILURE() << c.named << ": no error";
        } catch (const Error& e) {
            EXPECT_TRUE(Has(e.what(), c.named)) << e.what();
            if (c.type != 3) {
                EXPECT_FALSE(Has(e.what(), "status 0")) << e.what();
            }
        }
    }
}

// Three answers come at once, the fourth long after the job's deadline but inside the request's
// timeout: the client gives up at the deadline, not at the reply or the timeout.
TEST(HartIpClient, NoWaitGoesPastTheDeadline) {
    auto served = std::make_shared<std::atomic<int>>(0);
    FakeServer server(false, [served](const ip::Message&, const Bytes& good) -> std::vector<Bytes> {
        if (++*served > 3) std::this_thread::sleep_for(4s);
        return {good};
    });
    ip::ClientOptions options;
    options.timeout = 10s;
    auto start = Clock::now();
    options.deadline = start + 2s;
    ip::Client client(server.Endpoint(), options);
    int answered = 0;
    try {
        for (; answered < 100; ++answered) client.Transact(Identify());
        FAIL() << "no deadline";
    } catch (const TransportError& e) {
        EXPECT_TRUE(Has(e.what(), "the time allowed ran out")) << e.what();
    }
    EXPECT_EQ(answered, 3);
    EXPECT_LT(Clock::now() - start, 3500ms) << "the request in flight is not waited for in full";
}

// The peer keeps the connection (or port) open and says nothing: the request's timeout ends the
// wait, after every datagram attempt over UDP, and the session still serves the next request.
TEST(HartIpClient, APeerThatStaysSilentEndsTheWaitAtTheTimeout) {
    for (bool udp : {false, true}) {
        auto heard = std::make_shared<std::atomic<int>>(0);
        FakeServer server(udp, [heard](const ip::Message&, const Bytes& good) -> std::vector<Bytes> {
            if (++*heard <= 3) return {};
            return {good};
        });
        ip::ClientOptions options;
        options.timeout = 600ms;
        ip::Client client(server.Endpoint(), options);
        const auto start = Clock::now();
        try {
            client.Transact(Identify());
            ADD_FAILURE() << "udp " << udp << ": no error";
        } catch (const TransportError& e) {
            EXPECT_TRUE(Has(e.what(), "no answer from " + server.Url() + " within 600 ms")) << e.what();
        }
        const auto waited = Clock::now() - start;
        EXPECT_GE(waited, 590ms) << "udp " << udp;
        EXPECT_LT(waited, 5s) << "udp " << udp;
        // Over UDP the request went three times; over TCP once, so the next two are not answered either.
        const int sent = udp ? 3 : 1;
        for (auto until = Clock::now() + 10s; heard->load() < sent && Clock::now() < until;) std::this_thread::yield();
        EXPECT_EQ(heard->load(), sent) << "udp " << udp;
        if (!udp) {
            EXPECT_THROW(client.Transact(Identify()), TransportError);
            EXPECT_THROW(client.Transact(Identify()), TransportError);
        }
        EXPECT_EQ(ParseFrame(client.Transact(Identify())).command, 0) << "udp " << udp;
    }
}

// The main job as ddhost runs it, against the fake server in this process.
e2e::Outcome MainJob(const FakeServer& server, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--device", server.Url()};
    args.insert(args.end(), more.begin(), more.end());
    return e2e::Ddhost(args);
}

TEST(HartIpClient, TheMainJobEndsAtItsDeadlineAndShowsHowFarItGot) {
    FakeServer slow(false, [](const ip::Message&, const Bytes& good) -> std::vector<Bytes> {
        std::this_thread::sleep_for(80ms);
        return {good};
    });
    auto start = Clock::now();
    // 139 reads at 80 ms cannot finish in 8 s; the first progress line comes 2 s into the upload,
    // which leaves the start of a thread-sanitizer build (several seconds) its time.
    e2e::Outcome o = MainJob(slow, {"--deadline", "8"});
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_TRUE(Has(o.err, "the time allowed ran out")) << o.err;
    EXPECT_TRUE(Has(o.err, "commands so far")) << "progress while it lasts: " << o.err;
    EXPECT_LT(Clock::now() - start, 12s);
    EXPECT_EQ(MainJob(slow, {"--deadline", "0"}).status, 2) << "a deadline must be positive";
}

TEST(HartIpClient, TheMainJobRefusesADeviceTheDescriptionDoesNotDescribeUnlessTold) {
    // Command 0's data: response code, status, 254, manufacturer, device type, preambles, universal
    // revision, device revision, ... The device revision leaves the long address as it is.
    FakeServer other(false, [](const ip::Message& m, const Bytes& good) -> std::vector<Bytes> {
        Frame f = ParseFrame(std::span<const std::uint8_t>(good).subspan(ip::kHeaderSize));
        if (ParseFrame(m.body).command != 0) return {good};
        f.data[7] = 254;
        ip::Message r = ip::ParseDatagram(good);
        r.body = BuildFrame(f);
        return {ip::Serialize(r)};
    });
    e2e::Outcome refused = MainJob(other);
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_TRUE(Has(refused.err, "device revision 254 is outside the description's 0 to 253")) << refused.err;
    EXPECT_TRUE(Has(refused.err, "--ignore-identity")) << refused.err;
    EXPECT_FALSE(Has(refused.out, "Online [root_menu]")) << refused.out;

    e2e::Outcome told = MainJob(other, {"--ignore-identity"});
    EXPECT_EQ(told.status, 0) << told.err;
    EXPECT_TRUE(Has(told.out, "Online [root_menu]")) << told.out;
}

}  // namespace
