#include "host/hart/hartip_server.h"

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <stdexcept>

#include "host/hart/frame.h"
#include "host/platform/dynlib.h"
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

namespace host::hart::ip {

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

struct Connection {
    Connection(tcp::socket s, PeerId id, std::uint32_t source) : socket(std::move(s)), id(id), source(source) {}
    tcp::socket socket;
    PeerId id;
    std::uint32_t source;
    std::array<std::uint8_t, 2048> buffer{};
    Bytes stream;          // bytes not yet taken as messages
    bool closed = false;   // handlers still queued for it do nothing
    bool closing = false;  // it ends once its outbox is written: nothing more is taken from it
    bool reading = false;
    std::size_t waiting = 0;  // its requests at the devices' loops
    std::size_t unsent = 0;   // its answers in the outbox
    // Writes in order, one at a time: answers and publish messages never interleave on the stream.
    struct Out {
        Bytes wire;
        std::size_t answers = 0;  // answers in it (publish messages are none)
        bool close = false;
    };
    std::deque<Out> outbox;
};

// A request waiting for its loop, and the answer that waits for its reply.
struct Job {
    PeerId peer;
    Message answer;
    Bytes request;
};

// One HART loop: one transaction at a time; the sessions with requests for it take turns.
struct Loop {
    explicit Loop(asio::io_context& io) : timer(io) {}
    asio::steady_timer timer;
    bool busy = false;  // a transaction is on the wire
    std::map<PeerId, std::deque<Job>> queues;  // each session's requests, in order
    std::deque<PeerId> turns;                  // the sessions with requests, the next first
};

// Publish messages a connection that does not read may have waiting before more are passed over.
constexpr std::size_t kMaxWaiting = 16;

std::uint32_t SourceOf(const asio::ip::address& a) { return a.is_v4() ? a.to_v4().to_uint() : 0; }

udp::endpoint EndpointOf(PeerId peer) {
    return {asio::ip::address_v4(static_cast<std::uint32_t>(peer.n >> 16)), static_cast<std::uint16_t>(peer.n)};
}

// The device's "busy" (response code 32) to a request there is no room for yet: its master re-sends.
Bytes Busy(std::span<const std::uint8_t> request) {
    try {
        Frame in = ParseFrame(request);
        Frame out;
        out.type = FrameType::Response;
        out.address = in.address;
        out.command = in.command;
        out.data = {32, 0};
        return BuildFrame(out);
    } catch (const Error&) {
        return {};
    }
}

// A handler answers at once, on one loop.
Loops AtOnce(Server::Handler handler) {
    Loops l;
    l.route = [](std::span<const std::uint8_t>) { return std::optional<std::size_t>(0); };
    l.run = [h = std::move(handler)](std::size_t, std::span<const std::uint8_t> request) { return TimedReply{h(request), WireTime{0}}; };
    return l;
}

}  // namespace

struct Server::Impl {
    Impl(Server& owner, asio::io_context* external, Loops devices, SessionLimits limits, Publisher publisher, std::chrono::milliseconds every)
        : owner(owner), own(external ? nullptr : std::make_unique<asio::io_context>()), io(external ? *external : *own), table(limits, {}), devices(std::move(devices)),
          acceptor(io), udpSocket(io), expiry(io), retry(io), watch(io), publishTimer(io), publisher(std::move(publisher)), publishEvery(every) {
        for (std::size_t i = 0; i < std::max<std::size_t>(this->devices.count, 1); ++i) loops.push_back(std::make_unique<Loop>(io));
    }

    Server& owner;
    std::unique_ptr<asio::io_context> own;  // before the sockets and timers below, so they go before it
    asio::io_context& io;                   // `own`, or the caller's
    SessionTable table;
    Loops devices;
    std::vector<std::unique_ptr<Loop>> loops;
    std::map<PeerId, std::size_t> udpWaiting;  // UDP sessions' requests at the loops
    tcp::acceptor acceptor;
    udp::socket udpSocket;
    asio::steady_timer expiry;  // the table's next deadline
    asio::steady_timer retry;   // a failed accept (out of descriptors) tries again after a pause
    asio::steady_timer watch;   // Run's stop flag and deadline
    asio::steady_timer publishTimer;
    Publisher publisher;
    std::chrono::milliseconds publishEvery;
    std::map<std::uint64_t, std::shared_ptr<Connection>> connections;
    std::uint64_t nextConnection = 1;
    std::array<std::uint8_t, 2048> datagram{};
    udp::endpoint from;

    void Accept();
    void Admit(tcp::socket s);
    void Read(const std::shared_ptr<Connection>& c);
    void Pump(const std::shared_ptr<Connection>& c);
    void ReceiveUdp();
    void Datagram(std::size_t n);
    void ToDevice(PeerId peer, Message answer, Bytes request);
    void Next(std::size_t loop);
    void Finish(Job job);
    void Deliver(PeerId peer, const Message& m);
    void Drop(PeerId peer);
    void DropAll(const std::vector<PeerId>& peers) {
        for (PeerId p : peers) Drop(p);
    }
    void Send(const std::shared_ptr<Connection>& c, Connection::Out out);
    void Flush(const std::shared_ptr<Connection>& c);
    void Publish();
    void SchedulePublish();
    void Changed();
    void Watch(const std::atomic<bool>& stop, Clock::time_point deadline);
    void Stop();
};

void Server::Impl::Accept() {
    acceptor.async_accept([this](error_code ec, tcp::socket s) {
        if (ec == asio::error::operation_aborted) return;
        if (!ec) {
            Admit(std::move(s));
            Accept();
            return;
        }
        retry.expires_after(100ms);
        retry.async_wait([this](error_code e) {
            if (!e) Accept();
        });
    });
}

void Server::Impl::Admit(tcp::socket s) {
    error_code ec;
    tcp::endpoint remote = s.remote_endpoint(ec);
    if (ec) return;  // gone already
    s.set_option(tcp::no_delay(true), ec);
    auto c = std::make_shared<Connection>(std::move(s), PeerId::Tcp(nextConnection++), SourceOf(remote.address()));
    connections[c->id.n] = c;
    DropAll(table.Connect(c->id, c->source, Clock::now()));
    Changed();
    Read(c);
}

void Server::Impl::Read(const std::shared_ptr<Connection>& c) {
    c->reading = true;
    c->socket.async_read_some(asio::buffer(c->buffer), [this, c](error_code ec, std::size_t n) {
        c->reading = false;
        if (c->closed) return;
        if (ec) {
            Drop(c->id);
            Changed();
            return;
        }
        c->stream.insert(c->stream.end(), c->buffer.begin(), c->buffer.begin() + static_cast<std::ptrdiff_t>(n));
        Pump(c);
    });
}

// Takes the complete messages that came while the session has room (SessionLimits::queued), and
// reads on once it has taken them all. A session at its limit is not read: its peer's bytes wait in
// the socket until an answer goes out, so a peer that pipelines without reading holds no more memory
// here, and its session runs out if it never reads.
void Server::Impl::Pump(const std::shared_ptr<Connection>& c) {
    if (c->closed || c->closing) return;
    bool close = false, starved = false;
    try {
        while (!close && c->waiting + c->unsent < table.limits().queued) {
            auto m = Take(c->stream, true);
            if (!m) {
                starved = true;
                break;
            }
            // Another version's request is answered (in ours); anything else in it is no stream to follow.
            if (m->version != kVersion && m->type != MessageType::Request) throw FrameError("HART-IP message of version " + std::to_string(m->version));
            auto out = table.Receive(c->id, c->source, *m, Clock::now());
            DropAll(out.evicted);
            Changed();  // the count is told before the answer can arrive
            close = out.close;
            if (!out.answer) continue;
            if (out.device) {
                ToDevice(c->id, std::move(*out.answer), std::move(m->body));
                continue;
            }
            Send(c, {Serialize(*out.answer), 1, close});
        }
    } catch (const Error&) {
        close = true;  // a stream out of step cannot be resynchronised
    }
    if (c->closed) return;
    if (close) {
        c->closing = true;
        if (c->outbox.empty()) {
            Drop(c->id);
            Changed();
        } else {
            c->outbox.back().close = true;
        }
        return;
    }
    if (starved && !c->reading && c->waiting + c->unsent < table.limits().queued) Read(c);
}

// A request for the devices joins its session's queue at its loop.
void Server::Impl::ToDevice(PeerId peer, Message answer, Bytes request) {
    std::optional<std::size_t> at;
    try {
        at = devices.route(request);
    } catch (const std::exception&) {
        at.reset();
    }
    if (!at || *at >= loops.size()) {  // no device there: the NAK a silent loop gives
        answer.type = MessageType::Nak;
        Deliver(peer, answer);
        return;
    }
    if (peer.udp) {
        std::size_t& n = udpWaiting[peer];
        if (n >= table.limits().queued) {  // a datagram cannot be left unread: the peer hears "busy"
            answer.body = Busy(request);
            if (answer.body.empty()) answer.type = MessageType::Nak;
            Deliver(peer, answer);
            return;
        }
        ++n;
    } else {
        auto it = connections.find(peer.n);
        if (it == connections.end()) return;
        ++it->second->waiting;
    }
    table.Working(peer, 1, Clock::now());
    Loop& loop = *loops[*at];
    auto& queue = loop.queues[peer];
    if (queue.empty()) loop.turns.push_back(peer);
    queue.push_back({peer, std::move(answer), std::move(request)});
    Next(*at);
}

// Starts the loop's next transaction, when it is free, with the request of the session whose turn it
// is. That session goes to the back of the turns when its transaction is over, behind those whose
// requests came meanwhile.
void Server::Impl::Next(std::size_t i) {
    Loop& loop = *loops[i];
    auto rejoin = [&loop](PeerId peer) {
        auto q = loop.queues.find(peer);
        if (q != loop.queues.end() && std::find(loop.turns.begin(), loop.turns.end(), peer) == loop.turns.end()) loop.turns.push_back(peer);
    };
    while (!loop.busy && !loop.turns.empty()) {
        const PeerId peer = loop.turns.front();
        loop.turns.pop_front();
        auto q = loop.queues.find(peer);
        Job job = std::move(q->second.front());
        q->second.pop_front();
        if (q->second.empty()) loop.queues.erase(q);
        TimedReply done;
        try {
            done = devices.run(i, job.request);
        } catch (const std::exception&) {
            done = {};
        }
        job.answer.body = std::move(done.reply);
        if (job.answer.body.empty()) job.answer.type = MessageType::Nak;
        if (done.time <= WireTime::zero()) {
            Finish(std::move(job));
            rejoin(peer);
            continue;
        }
        loop.busy = true;
        loop.timer.expires_after(done.time);
        loop.timer.async_wait([this, i, rejoin, job = std::move(job)](error_code ec) mutable {
            if (ec) return;  // stopped
            loops[i]->busy = false;
            const PeerId peer = job.peer;
            Finish(std::move(job));
            rejoin(peer);
            Next(i);
        });
    }
}

void Server::Impl::Finish(Job job) {
    table.Working(job.peer, -1, Clock::now());
    Changed();  // its timer runs again from now
    if (job.peer.udp) {
        auto it = udpWaiting.find(job.peer);
        if (it != udpWaiting.end() && --it->second == 0) udpWaiting.erase(it);
    } else {
        auto it = connections.find(job.peer.n);
        if (it == connections.end()) return;  // gone while its request was on the wire
        --it->second->waiting;
    }
    Deliver(job.peer, job.answer);
}

void Server::Impl::Deliver(PeerId peer, const Message& m) {
    Bytes wire;
    try {
        wire = Serialize(m);
    } catch (const Error&) {
        Message nak = m;  // a reply too long to carry: the session still hears of its request
        nak.type = MessageType::Nak;
        nak.body.clear();
        wire = Serialize(nak);
    }
    if (peer.udp) {
        error_code ec;
        udpSocket.send_to(asio::buffer(wire), EndpointOf(peer), 0, ec);  // a lost datagram is the peer's to repeat
        return;
    }
    auto it = connections.find(peer.n);
    if (it != connections.end()) Send(it->second, {std::move(wire), 1, false});
}

void Server::Impl::Send(const std::shared_ptr<Connection>& c, Connection::Out out) {
    c->unsent += out.answers;
    // Answers behind the write in progress go out together in the next.
    if (c->outbox.size() >= 2 && c->outbox.back().answers > 0 && out.answers > 0 && !c->outbox.back().close) {
        Connection::Out& back = c->outbox.back();
        back.wire.insert(back.wire.end(), out.wire.begin(), out.wire.end());
        back.answers += out.answers;
        back.close = out.close;
        return;
    }
    c->outbox.push_back(std::move(out));
    if (c->outbox.size() == 1) Flush(c);
}

void Server::Impl::Flush(const std::shared_ptr<Connection>& c) {
    const Connection::Out& front = c->outbox.front();
    asio::async_write(c->socket, asio::buffer(front.wire), [this, c](error_code ec, std::size_t) {
        if (c->closed) return;
        Connection::Out done = std::move(c->outbox.front());
        c->outbox.pop_front();
        if (ec || done.close) {
            Drop(c->id);
            Changed();
            return;
        }
        if (!c->outbox.empty()) Flush(c);
        if (done.answers > 0) {
            c->unsent -= done.answers;
            Pump(c);  // room again: the next requests are taken
        }
    });
}

// Asks the publisher for what is due and sends it to the subscribers; a peer whose publish messages
// pile up unread misses the newer ones rather than holding the server's memory.
void Server::Impl::Publish() {
    std::vector<Bytes> frames;
    try {
        frames = publisher(Clock::now());
    } catch (const std::exception&) {
        frames.clear();
    }
    for (const Bytes& frame : frames) {
        for (auto& [peer, m] : table.Publish(frame)) {
            Bytes wire;
            try {
                wire = Serialize(m);
            } catch (const Error&) {
                continue;
            }
            if (peer.udp) {
                error_code ec;
                udpSocket.send_to(asio::buffer(wire), EndpointOf(peer), 0, ec);
                continue;
            }
            auto it = connections.find(peer.n);
            if (it == connections.end() || it->second->outbox.size() >= kMaxWaiting) continue;
            Send(it->second, {std::move(wire), 0, false});
        }
    }
    SchedulePublish();
}

void Server::Impl::SchedulePublish() {
    publishTimer.expires_after(publishEvery);
    publishTimer.async_wait([this](error_code ec) {
        if (!ec) Publish();
    });
}

void Server::Impl::ReceiveUdp() {
    udpSocket.async_receive_from(asio::buffer(datagram), from, [this](error_code ec, std::size_t n) {
        if (ec == asio::error::operation_aborted) return;
        if (!ec && n > 0) Datagram(n);
        ReceiveUdp();  // other errors (an ICMP echo of an earlier answer) concern one datagram
    });
}

void Server::Impl::Datagram(std::size_t n) {
    Message m;
    try {
        m = ParseDatagram(std::span<const std::uint8_t>(datagram.data(), n), true);
    } catch (const FrameError&) {
        return;  // not ours to answer
    }
    const std::uint32_t source = SourceOf(from.address());
    const PeerId peer = PeerId::Udp(source, from.port());
    auto out = table.Receive(peer, source, m, Clock::now());
    DropAll(out.evicted);
    Changed();
    if (!out.answer) return;
    if (out.device) {
        ToDevice(peer, std::move(*out.answer), std::move(m.body));
        return;
    }
    try {
        Bytes wire = Serialize(*out.answer);
        error_code ec;
        udpSocket.send_to(asio::buffer(wire), from, 0, ec);  // a lost datagram is the peer's to repeat
    } catch (const Error&) {
    }
}

void Server::Impl::Drop(PeerId peer) {
    table.Disconnect(peer);
    if (peer.udp) return;
    for (auto& loop : loops)  // its requests still waiting go with it
        if (loop->queues.erase(peer)) loop->turns.erase(std::find(loop->turns.begin(), loop->turns.end(), peer));
    auto it = connections.find(peer.n);
    if (it == connections.end()) return;
    Connection& c = *it->second;
    c.closed = true;
    error_code ec;
    c.socket.shutdown(tcp::socket::shutdown_both, ec);
    c.socket.close(ec);
    connections.erase(it);
}

// After every event: the session count for other threads, and the expiry timer set to the table's
// next deadline.
void Server::Impl::Changed() {
    owner.sessions_.store(table.sessions());
    auto next = table.NextDeadline();
    if (!next) {
        expiry.cancel();
        return;
    }
    expiry.expires_at(*next);
    expiry.async_wait([this](error_code ec) {
        if (ec) return;
        DropAll(table.Expire(Clock::now()));
        Changed();
    });
}

void Server::Impl::Watch(const std::atomic<bool>& stop, Clock::time_point deadline) {
    const auto now = Clock::now();
    if (stop.load() || now >= deadline) {
        io.stop();
        return;
    }
    watch.expires_at(deadline - now < 100ms ? deadline : now + 100ms);
    watch.async_wait([this, &stop, deadline](error_code ec) {
        if (!ec) Watch(stop, deadline);
    });
}

// Queued handlers of a connection see it closed and do nothing; the acceptor's and the timers' see
// operation_aborted.
void Server::Impl::Stop() {
    error_code ec;
    acceptor.close(ec);
    udpSocket.close(ec);
    for (asio::steady_timer* t : {&expiry, &retry, &watch, &publishTimer}) t->cancel();
    for (auto& loop : loops) {
        loop->timer.cancel();
        loop->queues.clear();
        loop->turns.clear();
    }
    while (!connections.empty()) Drop(PeerId::Tcp(connections.begin()->first));
    owner.sessions_.store(table.sessions());
}

Server::Server(const Endpoint& listen, Handler handler, SessionLimits limits, Publisher publisher, std::chrono::milliseconds publishEvery)
    : Server(listen, AtOnce(std::move(handler)), limits, std::move(publisher), publishEvery) {}

Server::Server(asio::io_context& io, const Endpoint& listen, Handler handler, SessionLimits limits, Publisher publisher,
               std::chrono::milliseconds publishEvery)
    : Server(io, listen, AtOnce(std::move(handler)), limits, std::move(publisher), publishEvery) {}

Server::Server(const Endpoint& listen, Loops loops, SessionLimits limits, Publisher publisher, std::chrono::milliseconds publishEvery)
    : impl_(std::make_unique<Impl>(*this, nullptr, std::move(loops), limits, std::move(publisher), std::max(publishEvery, std::chrono::milliseconds(1)))) {
    Listen(listen);
}

Server::Server(asio::io_context& io, const Endpoint& listen, Loops loops, SessionLimits limits, Publisher publisher,
               std::chrono::milliseconds publishEvery)
    : impl_(std::make_unique<Impl>(*this, &io, std::move(loops), limits, std::move(publisher), std::max(publishEvery, std::chrono::milliseconds(1)))) {
    Listen(listen);
}

void Server::Listen(const Endpoint& listen) {
    // TCP and UDP share the port; with port 0 a free pair is searched, a bounded number of times.
    const std::string where = listen.host + ":" + std::to_string(listen.port);
    const auto ip = ParseIPv4(listen.host);
    if (!ip) throw TransportError("cannot listen on " + where + ": '" + listen.host + "' is not an IPv4 address");
    const asio::ip::address_v4 at(*ip);
    for (int attempt = 0; attempt < 20 && port_ == 0; ++attempt) {
        tcp::acceptor& a = impl_->acceptor;
        udp::socket& u = impl_->udpSocket;
        error_code ec;
        a.open(tcp::v4(), ec);
        if (!ec) {
            platform::PrepareListener(static_cast<std::uintptr_t>(a.native_handle()));
            a.bind({at, listen.port}, ec);
        }
        if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) throw TransportError("cannot listen on " + where + ": " + ec.message());
        const std::uint16_t port = a.local_endpoint().port();
        u.open(udp::v4(), ec);
        if (ec) throw TransportError("cannot open a UDP socket: " + ec.message());
        u.bind({at, port}, ec);
        if (!ec) {
            port_ = port;
            break;
        }
        std::string msg = "cannot bind UDP " + listen.host + ":" + std::to_string(port) + ": " + ec.message();
        a.close();
        u.close();
        if (listen.port != 0) throw TransportError(msg);
    }
    if (port_ == 0) throw TransportError("no free port pair for TCP and UDP on " + listen.host);
    impl_->Accept();
    impl_->ReceiveUdp();
    if (impl_->publisher) impl_->SchedulePublish();
}

Server::~Server() = default;

void Server::Stop() { impl_->Stop(); }

void Server::Run(const std::atomic<bool>& stop, Clock::time_point deadline) {
    if (!impl_->own) throw std::logic_error("HART-IP server: Run serves its own loop only");
    impl_->io.restart();
    impl_->Watch(stop, deadline);
    impl_->io.run();
}

}  // namespace host::hart::ip
