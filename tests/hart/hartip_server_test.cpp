// The HART-IP server under a crowd: the session table's policy with a clock the test moves, then the
// real server on loopback with short limits (idle connections, an initiate flood, a dribbling peer),
// devices on paced loops (sessions in turn, loops side by side, bounded queues), and the bounds of
// `ddhost sim --lifetime`.
#include <sys/socket.h>

#include <thread>

#include <gtest/gtest.h>

#include "host/device/multiplexer.h"
#include "host/device/sim_device.h"
#include "host/hart/frame.h"
#include "host/hart/hartip_client.h"
#include "host/hart/hartip_server.h"
#include "host/hart/hartip_sessions.h"
#include "host/hart/master.h"
#include "tests/e2e/process.h"
#include "tests/hart/loopback_server.h"

namespace {

using namespace host::hart;
using namespace std::chrono_literals;
using ip::PeerId;
using ip::SessionTable;

ip::Message Request(ip::MessageId id, std::uint32_t inactivityMs = 0) {
    ip::Message m;
    m.id = id;
    if (id == ip::MessageId::SessionInitiate) {
        m.body = {1, 0, 0, 0, 0};
        ip::detail::SetInactivity(m.body, inactivityMs);
    }
    return m;
}

// ---- the table, with a clock the test moves ----

class Table : public ::testing::Test {
protected:
    static ip::SessionLimits Limits() {
        ip::SessionLimits l;
        l.sessions = 4;
        l.perSource = 2;
        l.pending = 3;
        l.initiateDeadline = 1s;
        l.evictAfter = 10s;
        return l;
    }
    SessionTable table{Limits(), [](std::span<const std::uint8_t>) { return Bytes{1}; }};
    SessionTable::Clock::time_point now{};

    // The answer's status (a Response's, refusals included).
    std::uint8_t Initiate(PeerId p, std::uint32_t source, std::vector<PeerId>* evicted = nullptr) {
        auto out = table.Receive(p, source, Request(ip::MessageId::SessionInitiate, 30000), now);
        if (evicted) *evicted = out.evicted;
        EXPECT_TRUE(out.answer);  // every initiate is answered, refusals included
        EXPECT_EQ(out.answer->type, ip::MessageType::Response);
        return out.answer->status;
    }
    bool Has(PeerId p) const { return table.entries().count(p) && table.entries().at(p).initiated; }
};

TEST_F(Table, AFullTableRefusesWithStatusUntilTheIdlestSessionHasBeenSilentLongEnough) {
    // Four UDP sources of two addresses fill the table; their sockets may be gone, the sessions stay.
    for (std::uint16_t port = 1; port <= 4; ++port) EXPECT_EQ(Initiate(PeerId::Udp(port <= 2 ? 10 : 11, port), port <= 2 ? 10 : 11), 0);
    now += 2s;
    EXPECT_EQ(table.Receive(PeerId::Udp(11, 4), 11, Request(ip::MessageId::KeepAlive), now).answer->status, 0);
    table.Connect(PeerId::Tcp(1), 12, now);
    EXPECT_EQ(Initiate(PeerId::Tcp(1), 12), ip::kStatusSessionsInUse);
    EXPECT_FALSE(table.entries().count(PeerId::Tcp(1)));  // the refused connection is let go
    now += 9s;  // sources 1 to 3 silent for 11 s, source 4 for 9 s
    table.Connect(PeerId::Tcp(2), 12, now);
    EXPECT_EQ(Initiate(PeerId::Tcp(2), 12), 0);
    EXPECT_FALSE(Has(PeerId::Udp(10, 1)));  // the longest idle made room
    EXPECT_TRUE(Has(PeerId::Udp(10, 2)) && Has(PeerId::Udp(11, 4)));
    EXPECT_EQ(table.sessions(), 4u);
}

TEST_F(Table, AnAddressAtItsShareMakesRoomFromItsOwnSessionsOnly) {
    EXPECT_EQ(Initiate(PeerId::Udp(20, 1), 20), 0);
    now += 20s;
    EXPECT_EQ(Initiate(PeerId::Udp(10, 1), 10), 0);
    EXPECT_EQ(Initiate(PeerId::Udp(10, 2), 10), 0);
    EXPECT_EQ(Initiate(PeerId::Udp(10, 3), 10), ip::kStatusSessionsInUse);  // its own two are fresh
    now += 11s;
    table.Connect(PeerId::Tcp(7), 10, now);
    std::vector<PeerId> evicted;
    EXPECT_EQ(Initiate(PeerId::Tcp(7), 10, &evicted), 0);
    EXPECT_TRUE(Has(PeerId::Udp(20, 1)));  // idler, but another address's
    EXPECT_FALSE(Has(PeerId::Udp(10, 1)));
    EXPECT_TRUE(evicted.empty());  // a UDP session has no connection to close
    // A TCP session that makes room is named, so that its connection is closed.
    now += 1s;
    table.Receive(PeerId::Udp(10, 2), 10, Request(ip::MessageId::KeepAlive), now);
    now += 10s;
    EXPECT_EQ(Initiate(PeerId::Udp(10, 9), 10, &evicted), 0);
    EXPECT_EQ(evicted, std::vector<PeerId>{PeerId::Tcp(7)});
}

TEST_F(Table, ConnectionsThatDoNotInitiateMakeRoomAndRunOut) {
    // One address's idle connections: the oldest of its own make room for its next one.
    EXPECT_TRUE(table.Connect(PeerId::Tcp(1), 10, now).empty());
    now += 1ms;
    EXPECT_TRUE(table.Connect(PeerId::Tcp(2), 10, now).empty());
    now += 1ms;
    EXPECT_EQ(table.Connect(PeerId::Tcp(3), 10, now), std::vector<PeerId>{PeerId::Tcp(1)});
    // The table's bound: the oldest of all.
    EXPECT_TRUE(table.Connect(PeerId::Tcp(4), 11, now).empty());
    EXPECT_EQ(table.Connect(PeerId::Tcp(5), 12, now), std::vector<PeerId>{PeerId::Tcp(2)});
    EXPECT_EQ(table.pending(), 3u);
    // Messages other than Session Initiate do not extend the deadline.
    now += 900ms;
    EXPECT_EQ(table.Receive(PeerId::Tcp(3), 10, Request(ip::MessageId::KeepAlive), now).answer->status, ip::kStatusNoSession);
    EXPECT_EQ(Initiate(PeerId::Tcp(4), 11), 0);
    now += 100ms;
    EXPECT_EQ(table.Expire(now), (std::vector<PeerId>{PeerId::Tcp(3), PeerId::Tcp(5)}));
    EXPECT_EQ(table.pending(), 0u);
    EXPECT_EQ(table.sessions(), 1u);
}

TEST_F(Table, OnlyRequestsKeepASessionAlive) {
    table.Connect(PeerId::Tcp(1), 10, now);
    EXPECT_EQ(Initiate(PeerId::Tcp(1), 10), 0);  // 30 s asked
    now += 20s;
    EXPECT_EQ(table.Receive(PeerId::Tcp(1), 10, Request(ip::MessageId::TokenPassingPdu), now).answer->type, ip::MessageType::Response);
    now += 20s;
    ip::Message notARequest = Request(ip::MessageId::KeepAlive);
    notARequest.type = ip::MessageType::Response;
    EXPECT_FALSE(table.Receive(PeerId::Tcp(1), 10, notARequest, now).answer);
    EXPECT_EQ(*table.NextDeadline(), now + 10s + SessionTable::Clock::duration(1));
    EXPECT_TRUE(table.Expire(now + 10s).empty());
    EXPECT_EQ(table.Expire(now + 10s + 1ms), std::vector<PeerId>{PeerId::Tcp(1)});
    EXPECT_EQ(table.sessions(), 0u);
}

// A session whose requests wait behind others on a slow loop is not idle: its timer starts again
// once its last request is answered.
TEST_F(Table, ASessionWaitingForItsAnswersDoesNotRunOut) {
    table.Connect(PeerId::Tcp(1), 10, now);
    EXPECT_EQ(Initiate(PeerId::Tcp(1), 10), 0);  // 30 s
    table.Working(PeerId::Tcp(1), 1, now);
    table.Working(PeerId::Tcp(1), 1, now);
    now += 90s;
    EXPECT_FALSE(table.NextDeadline());
    EXPECT_TRUE(table.Expire(now).empty());
    table.Working(PeerId::Tcp(1), -1, now);
    now += 40s;
    EXPECT_TRUE(table.Expire(now).empty()) << "one answer still to come";
    table.Working(PeerId::Tcp(1), -1, now);
    EXPECT_EQ(*table.NextDeadline(), now + 30s + SessionTable::Clock::duration(1));
    EXPECT_TRUE(table.Expire(now + 30s).empty());
    EXPECT_EQ(table.Expire(now + 30s + 1ms), std::vector<PeerId>{PeerId::Tcp(1)});
}

// ---- the server on loopback ----

using hart_test::LoopbackServer;

ip::SessionLimits Quick() {
    ip::SessionLimits l;
    l.initiateDeadline = 200ms;
    l.evictAfter = 150ms;
    return l;
}

using hart_test::Raw;

TEST(HartIpServer, ConnectionsThatNeverInitiateDoNotKeepAClientOut) {
    LoopbackServer server(Quick());
    std::vector<std::unique_ptr<Raw>> idle;
    for (int i = 0; i < 20; ++i) idle.push_back(std::make_unique<Raw>(server.port()));
    ip::Client client(server.Endpoint(), {});
    EXPECT_EQ(Identify(client).deviceType, 78);
    EXPECT_EQ(server.sessions(), 1u);
    // The idle ones were closed: the oldest to make room, the rest at their deadline.
    for (auto& r : idle) EXPECT_TRUE(r->ClosedByServer());
}

TEST(HartIpServer, AnInitiateFloodIsRefusedWithStatusAndGivesWayToANewcomer) {
    LoopbackServer server(Quick());
    {
        std::vector<std::unique_ptr<Raw>> flood;  // gone before the newcomer: their sessions are not
        std::vector<std::uint8_t> statuses;
        for (int i = 0; i < 8; ++i) {
            flood.push_back(std::make_unique<Raw>(server.port(), true));
            flood.back()->Send(Request(ip::MessageId::SessionInitiate, 3600000));
            auto answer = flood.back()->Receive();
            ASSERT_TRUE(answer);
            statuses.push_back(answer->status);
        }
        // The address's share (four) is given, the rest refused with a status.
        EXPECT_EQ(statuses, (std::vector<std::uint8_t>{0, 0, 0, 0, 15, 15, 15, 15}));
    }
    Raw early(server.port());
    early.Send(Request(ip::MessageId::SessionInitiate));
    auto refusal = early.Receive();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->type, ip::MessageType::Response);
    EXPECT_EQ(refusal->status, ip::kStatusSessionsInUse);
    EXPECT_TRUE(early.ClosedByServer());

    std::this_thread::sleep_for(200ms);  // the flood's sessions have now been silent long enough
    ip::Client client(server.Endpoint(), {});
    EXPECT_EQ(Identify(client).deviceType, 78);
    EXPECT_EQ(server.sessions(), 4u);
}

TEST(HartIpServer, BytesThatMakeNoMessageDoNotKeepASession) {
    LoopbackServer server(Quick());
    Raw dribbler(server.port());
    dribbler.Send(Request(ip::MessageId::SessionInitiate, 300));
    auto answer = dribbler.Receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 0);
    EXPECT_EQ(ip::detail::InactivityOf(answer->body), 300u);
    // A header promising a long message, then a byte every 50 ms: never a whole message.
    const std::uint8_t header[] = {1, 0, 2, 0, 0, 1, 3, 0xE8};
    auto start = std::chrono::steady_clock::now();
    bool closed = false;
    for (std::uint8_t b : header) {
        closed = send(dribbler.fd, &b, 1, MSG_NOSIGNAL) != 1;
        if (closed) break;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(closed || dribbler.ClosedByServer());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(server.sessions(), 0u);
}

// ---- devices on paced loops ----

using Clock = std::chrono::steady_clock;

// `count` simulated devices on a 1200 bit/s loop each, behind a server on a thread of the test.
class PacedServer {
public:
    explicit PacedServer(std::size_t count, ip::SessionLimits limits = {})
        : mux_(Line(wire_), count), server_(ip::ParseHostPort("127.0.0.1:0"), LoopsOf(mux_), limits) {
        thread_ = std::thread([this] { server_.Run(stop_, Clock::now() + 120s); });
    }
    ~PacedServer() {
        stop_ = true;
        thread_.join();
    }
    PacedServer(const PacedServer&) = delete;
    PacedServer& operator=(const PacedServer&) = delete;

    std::uint16_t port() const { return server_.port(); }
    std::size_t transactions() const { return wire_->transactions(); }
    WireTime elapsed() const { return wire_->elapsed(); }
    // Command 0 at a short address: 5 bytes out, 19 back, five preambles each way.
    static WireTime Poll() { return WireModel{}.Transaction(5, 5, 19, 5); }

private:
    static host::device::Options Line(const std::shared_ptr<WireClock>& wire) {
        host::device::Options o;
        o.wire = wire;
        return o;
    }
    static ip::Loops LoopsOf(host::device::Multiplexer& mux) {
        ip::Loops l;
        l.count = mux.size();
        l.route = [&mux](std::span<const std::uint8_t> f) { return mux.LoopOf(f); };
        l.run = [&mux](std::size_t loop, std::span<const std::uint8_t> f) { return mux.Transact(loop, f); };
        return l;
    }

    std::shared_ptr<WireClock> wire_ = std::make_shared<WireClock>(WireModel{}, false);  // counts, never sleeps
    host::device::Multiplexer mux_;  // reached by the server's thread alone
    ip::Server server_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Command 0 to polling address `address` as a Token-Passing PDU.
ip::Message Poll(std::uint16_t sequence, std::uint8_t address) {
    Frame f;
    f.address = Address::Short(address);
    f.command = 0;
    ip::Message m = Request(ip::MessageId::TokenPassingPdu);
    m.sequence = sequence;
    m.body = BuildFrame(f);
    return m;
}

// A session's socket read as a stream: one message at a time, however the bytes came.
struct Stream : Raw {
    using Raw::Raw;
    // The next message; nullopt at the end of the stream or after `limit` (with 0: what is there now).
    std::optional<ip::Message> Next(std::chrono::milliseconds limit = 30s) {
        const auto until = Clock::now() + limit;
        while (true) {
            if (auto m = ip::Take(pending)) return m;
            if (Clock::now() >= until && limit > 0ms) return std::nullopt;
            std::uint8_t buf[2048];
            ssize_t n = recv(fd, buf, sizeof buf, limit > 0ms ? 0 : MSG_DONTWAIT);  // a second at most
            if (n < 0 && limit == 0ms) return std::nullopt;
            if (n == 0) return std::nullopt;
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
                return std::nullopt;
            }
            pending.insert(pending.end(), buf, buf + n);
        }
    }
    void Initiate() {
        Send(Request(ip::MessageId::SessionInitiate, 60000));
        auto r = Next();
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 0);
    }
    void SendAll(const std::vector<ip::Message>& messages) const {
        Bytes wire;
        for (const auto& m : messages) {
            Bytes b = ip::Serialize(m);
            wire.insert(wire.end(), b.begin(), b.end());
        }
        ASSERT_EQ(send(fd, wire.data(), wire.size(), MSG_NOSIGNAL), static_cast<ssize_t>(wire.size()));
    }
    Bytes pending;
};

// The response code of a Token-Passing PDU's reply.
int Code(const ip::Message& m) { return m.body.empty() ? -1 : ParseFrame(m.body).data.at(0); }

// One session pipelines 40 polls to a 1200 bit/s device; another session's Keep Alive is answered at
// once, and its poll waits for at most the one transaction on the wire, not for the 40.
TEST(HartIpServer, APacedLoopTakesSessionsInTurnAndAnswersSessionMessagesAtOnce) {
    PacedServer server(1);
    const WireTime t = PacedServer::Poll();
    Stream a(server.port()), b(server.port());
    a.Initiate();
    b.Initiate();
    std::vector<ip::Message> polls;
    for (std::uint16_t i = 1; i <= 40; ++i) polls.push_back(Poll(i, 0));
    a.SendAll(polls);
    auto first = a.Next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->sequence, 1);  // the loop is now on A's second poll, with more queued behind it

    auto sent = Clock::now();
    ip::Message keepAlive = Request(ip::MessageId::KeepAlive);
    keepAlive.sequence = 100;
    b.Send(keepAlive);
    auto kept = b.Next();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->id, ip::MessageId::KeepAlive);
    // Generous bounds for a loaded machine: waiting behind A would take 39 transactions, about 16 s.
    EXPECT_LT(Clock::now() - sent, 2s) << "a session message waits for no transaction";

    // B's poll, sent as one of A's transactions begins, comes after that one and before A's next.
    auto second = a.Next();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->sequence, 2);
    sent = Clock::now();
    b.Send(Poll(101, 0));
    auto mine = b.Next();
    ASSERT_TRUE(mine);
    const auto took = Clock::now() - sent;
    EXPECT_EQ(mine->sequence, 101);
    EXPECT_EQ(Code(*mine), 0);
    EXPECT_GE(took, t) << "the poll takes its time on the loop";
    EXPECT_LT(took, 2 * t + 1500ms) << "behind one of A's transactions at most";
    // A's next answer comes a transaction's time after B's: none beyond poll 3 may be there yet.
    std::vector<std::uint16_t> there;
    for (auto r = a.Next(0ms); r; r = a.Next(0ms)) there.push_back(r->sequence);
    EXPECT_LE(there, std::vector<std::uint16_t>{3}) << "B's poll had its turn before A's next";

    // A's answers go on, in order.
    for (std::uint16_t i = static_cast<std::uint16_t>(there.empty() ? 3 : 4); i <= 5; ++i) {
        auto r = a.Next();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->sequence, i);
        EXPECT_EQ(Code(*r), 0);
    }
}

// Two devices, each on a loop of its own, answer polls sent together side by side; two polls of one
// device follow each other; a poll nobody hears is refused at once.
TEST(HartIpServer, LoopsRunSideBySideAndEachLoopOneTransactionAtATime) {
    PacedServer server(2);
    const WireTime t = PacedServer::Poll();
    Stream s(server.port());
    s.Initiate();

    auto start = Clock::now();
    s.SendAll({Poll(1, 0), Poll(2, 1)});
    auto x = s.Next();
    const auto atX = Clock::now();
    auto y = s.Next();
    const auto atY = Clock::now();
    ASSERT_TRUE(x && y);
    EXPECT_EQ(std::min(x->sequence, y->sequence), 1);
    EXPECT_EQ(std::max(x->sequence, y->sequence), 2);
    for (const auto& r : {*x, *y}) EXPECT_EQ(ParseFrame(r.body).address.pollingAddress, r.sequence - 1) << "each device's own reply";
    EXPECT_GE(atX - start, t);
    EXPECT_LT(atY - atX, t) << "the second loop's transaction ran beside the first's, not after it";

    start = Clock::now();
    s.SendAll({Poll(3, 0), Poll(4, 0)});
    auto u = s.Next(), v = s.Next();
    ASSERT_TRUE(u && v);
    EXPECT_EQ(u->sequence, 3);
    EXPECT_EQ(v->sequence, 4);
    EXPECT_GE(Clock::now() - start, 2 * t) << "one loop, one transaction after the other";

    start = Clock::now();
    s.Send(Poll(5, 7));
    auto none = s.Next();
    ASSERT_TRUE(none);
    EXPECT_EQ(none->type, ip::MessageType::Nak);
    EXPECT_LT(Clock::now() - start, t) << "no device to wait for";
    EXPECT_EQ(server.transactions(), 4u);
    EXPECT_EQ(server.elapsed(), 4 * t) << "the model's figures, unchanged";
}

// A session holds at most `queued` requests at the loop. A UDP session beyond it hears the device's
// "busy" at once, for its master to re-send; a TCP session beyond it is not read until answers go
// out, and loses nothing.
TEST(HartIpServer, ASessionsQueueIsBounded) {
    ip::SessionLimits limits;
    limits.queued = 2;
    PacedServer server(1, limits);
    Raw udp(server.port(), true);
    udp.Send(Request(ip::MessageId::SessionInitiate, 60000));
    auto initiated = udp.Receive();
    ASSERT_TRUE(initiated);
    ASSERT_EQ(initiated->status, 0);
    for (std::uint16_t i = 1; i <= 4; ++i) udp.Send(Poll(i, 0));
    std::vector<std::pair<std::uint16_t, int>> answers;
    const auto until = Clock::now() + 30s;
    while (answers.size() < 4 && Clock::now() < until)
        if (auto r = udp.Receive()) answers.emplace_back(r->sequence, Code(*r));
    EXPECT_EQ(answers, (std::vector<std::pair<std::uint16_t, int>>{{3, 32}, {4, 32}, {1, 0}, {2, 0}}));

    Stream tcp(server.port());
    tcp.Initiate();
    std::vector<ip::Message> polls;
    for (std::uint16_t i = 1; i <= 5; ++i) polls.push_back(Poll(i, 0));
    tcp.SendAll(polls);
    for (std::uint16_t i = 1; i <= 5; ++i) {
        auto r = tcp.Next();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->sequence, i);
        EXPECT_EQ(Code(*r), 0);
    }
}

// ---- ddhost sim --lifetime ----

TEST(HartIpServer, SimLifetimeIsASensibleNumberOfSeconds) {
    for (const char* bad : {"nan", "-1", "9.3e9", "inf", "2592001", "soon"}) {
        auto o = e2e::Run({DDHOST_PATH, "sim", "--listen", "127.0.0.1:0", "--lifetime", bad}, "", 5s);
        EXPECT_EQ(o.status, 2) << bad;
        EXPECT_NE(o.err.find("--lifetime"), std::string::npos) << bad << ": " << o.err;
    }
    auto start = std::chrono::steady_clock::now();
    auto o = e2e::Run({DDHOST_PATH, "sim", "--listen", "127.0.0.1:0", "--lifetime", "0.3"}, "", 5s);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

}  // namespace
