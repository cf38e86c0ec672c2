#include "host/hart/hartip_client.h"

#include <algorithm>
#include <stdexcept>

namespace host::hart::ip {

using Clock = std::chrono::steady_clock;
using namespace detail;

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

}  // namespace host::hart::ip
