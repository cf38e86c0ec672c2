#include "host/hart/hartip_server.h"

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <stdexcept>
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
    Bytes stream;          // bytes of a message not yet complete
    bool closed = false;   // handlers still queued for it do nothing
    // Writes in order, one at a time: answers and publish messages never interleave on the stream.
    struct Out {
        Bytes wire;
        bool answer = false;  // reading resumes when it is written (or the connection ends)
        bool close = false;
    };
    std::deque<Out> outbox;
};

// Publish messages a connection that does not read may have waiting before more are passed over.
constexpr std::size_t kMaxWaiting = 16;

std::uint32_t SourceOf(const asio::ip::address& a) { return a.is_v4() ? a.to_v4().to_uint() : 0; }

}  // namespace

struct Server::Impl {
    Impl(Server& owner, asio::io_context* external, Handler handler, SessionLimits limits, Publisher publisher, std::chrono::milliseconds every)
        : owner(owner), own(external ? nullptr : std::make_unique<asio::io_context>()), io(external ? *external : *own), table(limits, std::move(handler)), acceptor(io), udpSocket(io), expiry(io), retry(io), watch(io),
          publishTimer(io), publisher(std::move(publisher)), publishEvery(every) {}

    Server& owner;
    std::unique_ptr<asio::io_context> own;  // before the sockets and timers below, so they go before it
    asio::io_context& io;                   // `own`, or the caller's
    SessionTable table;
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
    void Received(const std::shared_ptr<Connection>& c, std::size_t n);
    void ReceiveUdp();
    void Datagram(std::size_t n);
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
    c->socket.async_read_some(asio::buffer(c->buffer), [this, c](error_code ec, std::size_t n) {
        if (c->closed) return;
        if (ec) {
            Drop(c->id);
            Changed();
            return;
        }
        Received(c, n);
    });
}

// The complete messages among the bytes that came are answered in one write; the next read waits for
// it, so a peer that does not read its answers is not read either (and its session runs out).
void Server::Impl::Received(const std::shared_ptr<Connection>& c, std::size_t n) {
    c->stream.insert(c->stream.end(), c->buffer.begin(), c->buffer.begin() + static_cast<std::ptrdiff_t>(n));
    Bytes wire;
    bool close = false;
    try {
        while (!close) {
            auto m = Take(c->stream, true);
            if (!m) break;
            // Another version's request is answered (in ours); anything else in it is no stream to follow.
            if (m->version != kVersion && m->type != MessageType::Request) throw FrameError("HART-IP message of version " + std::to_string(m->version));
            auto out = table.Receive(c->id, c->source, *m, Clock::now());
            DropAll(out.evicted);
            close = out.close;
            if (out.answer) {
                Bytes b = Serialize(*out.answer);
                wire.insert(wire.end(), b.begin(), b.end());
            }
        }
    } catch (const Error&) {
        close = true;  // a stream out of step cannot be resynchronised
    }
    Changed();
    if (wire.empty()) {
        if (close) {
            Drop(c->id);
            Changed();
        } else {
            Read(c);
        }
        return;
    }
    Send(c, {std::move(wire), true, close});
}

void Server::Impl::Send(const std::shared_ptr<Connection>& c, Connection::Out out) {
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
        if (done.answer) Read(c);
        if (!c->outbox.empty()) Flush(c);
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
                udp::endpoint to(asio::ip::address_v4(static_cast<std::uint32_t>(peer.n >> 16)), static_cast<std::uint16_t>(peer.n));
                udpSocket.send_to(asio::buffer(wire), to, 0, ec);
                continue;
            }
            auto it = connections.find(peer.n);
            if (it == connections.end() || it->second->outbox.size() >= kMaxWaiting) continue;
            Send(it->second, {std::move(wire), false, false});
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
    auto out = table.Receive(PeerId::Udp(source, from.port()), source, m, Clock::now());
    DropAll(out.evicted);
    Changed();
    if (!out.answer) return;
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
    while (!connections.empty()) Drop(PeerId::Tcp(connections.begin()->first));
    owner.sessions_.store(table.sessions());
}

Server::Server(const Endpoint& listen, Handler handler, SessionLimits limits, Publisher publisher, std::chrono::milliseconds publishEvery)
    : impl_(std::make_unique<Impl>(*this, nullptr, std::move(handler), limits, std::move(publisher), std::max(publishEvery, std::chrono::milliseconds(1)))) {
    Listen(listen);
}

Server::Server(asio::io_context& io, const Endpoint& listen, Handler handler, SessionLimits limits, Publisher publisher,
               std::chrono::milliseconds publishEvery)
    : impl_(std::make_unique<Impl>(*this, &io, std::move(handler), limits, std::move(publisher), std::max(publishEvery, std::chrono::milliseconds(1)))) {
    Listen(listen);
}

void Server::Listen(const Endpoint& listen) {
    // TCP and UDP share the port; with port 0 a free pair is searched, a bounded number of times.
    const auto at = asio::ip::address_v4(detail::ToAddress(listen).ip);
    const std::string where = listen.host + ":" + std::to_string(listen.port);
    for (int attempt = 0; attempt < 20 && port_ == 0; ++attempt) {
        tcp::acceptor& a = impl_->acceptor;
        udp::socket& u = impl_->udpSocket;
        error_code ec;
        a.open(tcp::v4(), ec);
        if (!ec) {
            net::PrepareListener(static_cast<net::Handle>(a.native_handle()));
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
