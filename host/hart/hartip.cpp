#include "host/hart/hartip.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace host::hart::ip {

using Clock = std::chrono::steady_clock;

// ---- messages ----

Bytes Serialize(const Message& m) {
    std::size_t total = kHeaderSize + m.body.size();
    if (total > kMaxMessage) throw ValueError("HART-IP message of " + std::to_string(total) + " bytes is too long");
    Bytes out;
    out.reserve(total);
    out.push_back(m.version);
    out.push_back(static_cast<std::uint8_t>(m.type));
    out.push_back(static_cast<std::uint8_t>(m.id));
    out.push_back(m.status);
    out.push_back(static_cast<std::uint8_t>(m.sequence >> 8));
    out.push_back(static_cast<std::uint8_t>(m.sequence));
    out.push_back(static_cast<std::uint8_t>(total >> 8));
    out.push_back(static_cast<std::uint8_t>(total));
    out.insert(out.end(), m.body.begin(), m.body.end());
    return out;
}

namespace {

std::size_t CheckHeader(std::span<const std::uint8_t> b) {
    if (b[0] != 1) throw FrameError("HART-IP version " + std::to_string(b[0]) + " is not supported");
    std::size_t len = static_cast<std::size_t>(b[6]) << 8 | b[7];
    if (len < kHeaderSize || len > kMaxMessage)
        throw FrameError("HART-IP byte count " + std::to_string(len) + " is out of range");
    return len;
}

Message FromBytes(std::span<const std::uint8_t> b) {
    Message m;
    m.version = b[0];
    m.type = static_cast<MessageType>(b[1]);
    m.id = static_cast<MessageId>(b[2]);
    m.status = b[3];
    m.sequence = static_cast<std::uint16_t>(b[4] << 8 | b[5]);
    m.body.assign(b.begin() + kHeaderSize, b.end());
    return m;
}

}  // namespace

std::optional<Message> Take(Bytes& stream) {
    if (stream.size() < kHeaderSize) return std::nullopt;
    std::size_t len = CheckHeader(stream);
    if (stream.size() < len) return std::nullopt;
    Message m = FromBytes(std::span<const std::uint8_t>(stream.data(), len));
    stream.erase(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(len));
    return m;
}

Message ParseDatagram(std::span<const std::uint8_t> b) {
    if (b.size() < kHeaderSize) throw FrameError("HART-IP datagram of " + std::to_string(b.size()) + " bytes is shorter than a header");
    std::size_t len = CheckHeader(b);
    if (len != b.size())
        throw FrameError("HART-IP byte count " + std::to_string(len) + " disagrees with the datagram's " + std::to_string(b.size()) + " bytes");
    return FromBytes(b);
}

// ---- endpoints ----

std::string Endpoint::ToString() const {
    return std::string(udp ? "hart-ip+udp://" : "hart-ip://") + host + ":" + std::to_string(port);
}

Endpoint ParseHostPort(std::string_view text) {
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) throw std::invalid_argument("'" + std::string(text) + "' is not HOST:PORT");
    Endpoint e;
    e.host = std::string(text.substr(0, colon));
    if (!net::ParseIPv4(e.host))
        throw std::invalid_argument("'" + e.host + "' is not an IPv4 address");
    std::string_view p = text.substr(colon + 1);
    unsigned port = 0;
    auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), port);
    if (ec != std::errc() || end != p.data() + p.size() || p.empty() || port > 65535)
        throw std::invalid_argument("'" + std::string(p) + "' is not a port number");
    e.port = static_cast<std::uint16_t>(port);
    return e;
}

Endpoint ParseUrl(std::string_view url) {
    constexpr std::string_view tcp = "hart-ip://", udp = "hart-ip+udp://";
    Endpoint e;
    if (url.substr(0, tcp.size()) == tcp) {
        e = ParseHostPort(url.substr(tcp.size()));
    } else if (url.substr(0, udp.size()) == udp) {
        e = ParseHostPort(url.substr(udp.size()));
        e.udp = true;
    } else {
        throw std::invalid_argument("'" + std::string(url) + "' is not a hart-ip:// or hart-ip+udp:// address");
    }
    if (e.port == 0) throw std::invalid_argument("'" + std::string(url) + "' names no port");
    return e;
}

namespace {

net::Address ToAddress(const Endpoint& e) { return {net::ParseIPv4(e.host).value_or(0), e.port}; }

std::string Failure(const std::string& what) { return what + ": " + net::LastError(); }

bool SendAll(net::Handle fd, std::span<const std::uint8_t> b) {
    std::size_t done = 0;
    while (done < b.size()) {
        net::IoResult r = net::Send(fd, b.subspan(done));
        if (r.status == net::Io::WouldBlock) {
            net::PollItem p{fd, true};
            if (net::Poll({&p, 1}, 1000) <= 0) return false;
            continue;
        }
        if (r.status != net::Io::Done || r.bytes == 0) return false;
        done += r.bytes;
    }
    return true;
}

// The inactivity timer of a Session Initiate body: bytes 1 to 4 (byte 0 is the master type), most
// significant first.
std::uint32_t InactivityOf(const Bytes& body) {
    return static_cast<std::uint32_t>(body[1]) << 24 | static_cast<std::uint32_t>(body[2]) << 16 |
           static_cast<std::uint32_t>(body[3]) << 8 | body[4];
}

void SetInactivity(Bytes& body, std::uint32_t ms) {
    for (int i = 0; i < 4; ++i) body[static_cast<std::size_t>(4 - i)] = static_cast<std::uint8_t>(ms >> (8 * i));
}

int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

}  // namespace

// ---- client ----

Client::Client(const Endpoint& server, ClientOptions options) : server_(server), options_(options) {
    fd_ = net::Open(server.udp);
    if (fd_ == net::kNoSocket) throw TransportError(net::LastError());
    if (auto why = net::Connect(fd_, ToAddress(server), options_.timeout)) {
        net::Close(fd_);
        throw TransportError("cannot connect to " + server.ToString() + ": " + *why);
    }
    if (!server.udp) net::SetNoDelay(fd_);
    Bytes body = {1, 0, 0, 0, 0};  // primary master
    SetInactivity(body, options_.inactivityMs);
    try {
        Exchange(MessageId::SessionInitiate, body);
    } catch (...) {
        net::Close(fd_);
        throw;
    }
}

Client::~Client() {
    if (fd_ == net::kNoSocket) return;
    Message m;
    m.id = MessageId::SessionClose;
    m.sequence = ++sequence_;
    SendAll(fd_, Serialize(m));  // best effort: the server also ends idle sessions
    net::Close(fd_);
}

std::string Client::Describe() const { return server_.ToString(); }

Message Client::Exchange(MessageId id, Bytes body) {
    Message req;
    req.id = id;
    req.sequence = ++sequence_;
    req.body = std::move(body);
    Bytes wire = Serialize(req);
    const int attempts = server_.udp ? std::max(1, options_.udpAttempts) : 1;
    const auto slice = options_.timeout / attempts;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (!SendAll(fd_, wire)) throw TransportError(Failure("cannot send to " + server_.ToString()));
        const auto deadline = Clock::now() + (server_.udp ? slice : options_.timeout);
        for (;;) {
            std::optional<Message> got;
            if (!server_.udp) got = Take(stream_);
            if (!got) {
                int wait = RemainingMs(deadline);
                net::PollItem p{fd_};
                int r = wait > 0 ? net::Poll({&p, 1}, wait) : 0;
                if (r == 0 && RemainingMs(deadline) > 0) continue;  // woken early (a signal): wait on
                if (r <= 0) break;                                  // this attempt timed out
                std::uint8_t buf[2048];
                net::IoResult n = net::Receive(fd_, buf);
                if (n.status == net::Io::WouldBlock) continue;
                // A datagram to a closed port comes back as refused (or, on some platforms, reset).
                if (server_.udp && (n.status == net::Io::Refused || n.status == net::Io::Closed))
                    throw TransportError("no HART-IP server at " + server_.ToString());
                if (n.status != net::Io::Done || n.bytes == 0) throw TransportError("connection to " + server_.ToString() + " closed");
                if (server_.udp) {
                    got = ParseDatagram(std::span<const std::uint8_t>(buf, n.bytes));
                } else {
                    stream_.insert(stream_.end(), buf, buf + n.bytes);
                    continue;
                }
            }
            if (got->sequence != req.sequence) continue;  // a late answer to an earlier request
            if (got->id != id)
                throw FrameError("HART-IP answer carries message id " + std::to_string(static_cast<int>(got->id)) +
                                 " for a request with id " + std::to_string(static_cast<int>(id)));
            if (got->type == MessageType::Nak)
                throw TransportError("the device at " + server_.ToString() + " did not answer");
            if (got->type != MessageType::Response || got->status != kStatusOk)
                throw TransportError("HART-IP server at " + server_.ToString() + " answered with " +
                                     (got->type == MessageType::Error ? "an error" : "status") + " " + std::to_string(got->status) +
                                     (got->status == kStatusNoSession ? " (no session)" : got->status == kStatusSessionsInUse ? " (all sessions in use)" : ""));
            return std::move(*got);
        }
    }
    throw TransportError("no answer from " + server_.ToString() + " within " + std::to_string(options_.timeout.count()) + " ms");
}

Bytes Client::Transact(std::span<const std::uint8_t> request) {
    std::size_t skip = 0;
    while (skip < request.size() && request[skip] == 0xFF) ++skip;  // HART-IP carries no preambles
    Message m = Exchange(MessageId::TokenPassingPdu, Bytes(request.begin() + static_cast<std::ptrdiff_t>(skip), request.end()));
    if (m.body.empty()) throw TransportError("the device at " + server_.ToString() + " sent an empty reply");
    return std::move(m.body);
}

void Client::KeepAlive() { Exchange(MessageId::KeepAlive, {}); }

// ---- server ----

struct Server::Session {
    bool initiated = false;
    std::uint32_t inactivityMs = 60000;
    Clock::time_point last = Clock::now();
    Bytes stream;
};

Server::Server(const Endpoint& listen, Handler handler, std::size_t maxSessions)
    : handler_(std::move(handler)), maxSessions_(maxSessions) {
    // TCP and UDP share the port; with port 0 a free pair is searched, a bounded number of times.
    const net::Address at = ToAddress(listen);
    for (int attempt = 0; attempt < 20; ++attempt) {
        tcp_ = net::Open(false);
        udp_ = tcp_ == net::kNoSocket ? net::kNoSocket : net::Open(true);
        if (udp_ == net::kNoSocket) {
            std::string msg = net::LastError();
            net::Close(tcp_);
            throw TransportError(msg);
        }
        port_ = net::Bind(tcp_, at, true);
        if (port_ == 0) {
            std::string msg = Failure("cannot listen on " + listen.host + ":" + std::to_string(listen.port));
            net::Close(tcp_);
            net::Close(udp_);
            throw TransportError(msg);
        }
        if (net::Bind(udp_, {at.ip, port_}, false) != 0) break;
        std::string msg = Failure("cannot bind UDP " + listen.host + ":" + std::to_string(port_));
        net::Close(tcp_);
        net::Close(udp_);
        tcp_ = udp_ = net::kNoSocket;
        if (listen.port != 0) throw TransportError(msg);
    }
    if (tcp_ == net::kNoSocket) throw TransportError("no free port pair for TCP and UDP on " + listen.host);
}

Server::~Server() {
    for (auto& [fd, s] : tcpSessions_) net::Close(fd);
    net::Close(tcp_);
    net::Close(udp_);
}

std::size_t Server::sessions() const {
    std::size_t n = udpSessions_.size();
    for (auto& [fd, s] : tcpSessions_) n += s->initiated ? 1 : 0;
    return n;
}

void Server::Run(const std::atomic<bool>& stop, Clock::time_point deadline) {
    while (!stop.load() && Clock::now() < deadline) {
        std::vector<net::PollItem> fds = {{tcp_}, {udp_}};
        for (auto& [fd, s] : tcpSessions_) fds.push_back({fd});
        int wait = std::min(100, RemainingMs(deadline));
        if (net::Poll(fds, wait) > 0) {
            if (fds[0].ready) Accept();
            if (fds[1].ready) ReadUdp();
            for (std::size_t i = 2; i < fds.size(); ++i)
                if (fds[i].ready) ReadTcp(fds[i].h);
        }
        Expire();
    }
}

void Server::Accept() {
    net::Handle fd = net::Accept(tcp_);
    if (fd == net::kNoSocket) return;
    if (tcpSessions_.size() >= maxSessions_ * 2) {  // connections that never initiate are bounded too
        net::Close(fd);
        return;
    }
    net::SetNoDelay(fd);
    tcpSessions_[fd] = std::make_unique<Session>();
}

void Server::ReadTcp(net::Handle fd) {
    auto it = tcpSessions_.find(fd);
    if (it == tcpSessions_.end()) return;
    Session& s = *it->second;
    std::uint8_t buf[2048];
    net::IoResult n = net::Receive(fd, buf);
    if (n.status == net::Io::WouldBlock) return;
    bool close = n.status != net::Io::Done;
    if (!close) {
        s.stream.insert(s.stream.end(), buf, buf + n.bytes);
        s.last = Clock::now();
        try {
            while (!close) {
                auto m = Take(s.stream);
                if (!m) break;
                auto answer = Answer(s, *m, close);
                if (answer && !SendAll(fd, Serialize(*answer))) close = true;
            }
        } catch (const FrameError&) {
            close = true;  // a stream out of step cannot be resynchronised
        }
    }
    if (close) {
        net::Close(fd);
        tcpSessions_.erase(it);
    }
}

void Server::ReadUdp() {
    std::uint8_t buf[2048];
    net::Address peer;
    net::IoResult n = net::ReceiveFrom(udp_, buf, peer);
    if (n.status != net::Io::Done || n.bytes == 0) return;
    Message m;
    try {
        m = ParseDatagram(std::span<const std::uint8_t>(buf, n.bytes));
    } catch (const FrameError&) {
        return;  // not ours to answer
    }
    std::string key = peer.ToString();
    auto it = udpSessions_.find(key);
    Session scratch;
    Session& s = it != udpSessions_.end() ? *it->second : scratch;
    s.last = Clock::now();
    bool close = false;
    auto answer = Answer(s, m, close);
    if (it == udpSessions_.end() && s.initiated) udpSessions_[key] = std::make_unique<Session>(s);
    if (close && it != udpSessions_.end()) udpSessions_.erase(it);
    if (answer) {
        Bytes wire = Serialize(*answer);
        net::SendTo(udp_, wire, peer);
    }
}

std::optional<Message> Server::Answer(Session& s, const Message& m, bool& close) {
    if (m.type != MessageType::Request) return std::nullopt;
    Message r;
    r.type = MessageType::Response;
    r.id = m.id;
    r.sequence = m.sequence;
    switch (m.id) {
        case MessageId::SessionInitiate: {
            if (m.body.size() < 5) {
                r.type = MessageType::Error;
                r.status = kStatusTooFewBytes;
                return r;
            }
            if (!s.initiated && sessions() >= maxSessions_) {
                r.type = MessageType::Error;
                r.status = kStatusSessionsInUse;
                return r;
            }
            std::uint32_t ms = InactivityOf(m.body);
            s.inactivityMs = ms == 0 ? 60000 : std::min<std::uint32_t>(ms, 3600000);
            s.initiated = true;
            r.body.assign(m.body.begin(), m.body.begin() + 5);
            SetInactivity(r.body, s.inactivityMs);
            return r;
        }
        case MessageId::SessionClose:
            close = true;
            return r;
        case MessageId::KeepAlive:
        case MessageId::TokenPassingPdu:
            if (!s.initiated) {
                r.type = MessageType::Error;
                r.status = kStatusNoSession;
                return r;
            }
            if (m.id == MessageId::KeepAlive) return r;
            try {
                r.body = handler_(m.body);
            } catch (const std::exception&) {
                r.body.clear();
            }
            if (r.body.empty()) r.type = MessageType::Nak;
            return r;
    }
    r.type = MessageType::Nak;
    return r;
}

void Server::Expire() {
    auto now = Clock::now();
    auto idle = [&](const Session& s) { return now - s.last > std::chrono::milliseconds(s.inactivityMs); };
    for (auto it = tcpSessions_.begin(); it != tcpSessions_.end();) {
        if (idle(*it->second)) {
            net::Close(it->first);
            it = tcpSessions_.erase(it);
        } else {
            ++it;
        }
    }
    std::erase_if(udpSessions_, [&](const auto& kv) { return idle(*kv.second); });
}

}  // namespace host::hart::ip
