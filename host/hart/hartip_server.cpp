#include "host/hart/hartip_server.h"

#include <algorithm>
#include <stdexcept>

namespace host::hart::ip {

using Clock = std::chrono::steady_clock;
using namespace detail;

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
