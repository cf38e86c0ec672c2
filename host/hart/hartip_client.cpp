#include "host/hart/hartip_client.h"

#include <algorithm>
#include <stdexcept>

#include "host/hart/frame.h"

namespace host::hart::ip {

using Clock = std::chrono::steady_clock;
using namespace detail;

namespace {

std::string TypeName(MessageType t) {
    switch (t) {
        case MessageType::Request: return "Request (0)";
        case MessageType::Response: return "Response (1)";
        case MessageType::Publish: return "Publish (2)";
        case MessageType::Error: return "Error (3)";
        case MessageType::Nak: return "NAK (15)";
    }
    return "unknown (" + std::to_string(static_cast<int>(t)) + ")";
}

std::string StatusText(MessageId id, std::uint8_t status) {
    std::string s = "status " + std::to_string(status);
    const bool initiate = id == MessageId::SessionInitiate;
    if (status == kStatusNoSession && !initiate) s += " (no session)";
    if (status == kStatusSessionsInUse) s += " (all sessions in use)";
    if (status == kStatusTooFewBytes) s += " (too few data bytes)";
    if (initiate && status == kStatusInvalidMasterType) s += " (invalid master type)";
    if (status == kStatusVersionNotSupported) s += " (HART-IP version " + std::to_string(kVersion) + " not supported)";
    return s;
}

// Publish messages kept while a request waits for its answer; the oldest go first.
constexpr std::size_t kMaxKept = 64;

}  // namespace

Client::Client(const Endpoint& server, ClientOptions options) : server_(server), options_(options) { Open(); }

Client::~Client() {
    if (fd_ == net::kNoSocket) return;
    Message m;
    m.id = MessageId::SessionClose;
    m.sequence = ++sequence_;
    SendAll(fd_, Serialize(m));  // best effort: the server also ends idle sessions
    net::Close(fd_);
}

void Client::Open() {
    if (Expired()) throw TransportError("the time allowed ran out before connecting to " + server_.ToString());
    fd_ = net::Open(server_.udp);
    if (fd_ == net::kNoSocket) throw TransportError(net::LastError());
    stream_.clear();
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(Limit(Clock::now() + options_.timeout) - Clock::now());
    if (auto why = net::Connect(fd_, ToAddress(server_), std::max(wait, std::chrono::milliseconds(1)))) {
        Drop();
        throw TransportError("cannot connect to " + server_.ToString() + ": " + *why);
    }
    if (!server_.udp) net::SetNoDelay(fd_);
    Bytes body = {1, 0, 0, 0, 0};  // primary master
    SetInactivity(body, options_.inactivityMs);
    try {
        Message r = Exchange(MessageId::SessionInitiate, body);
        // The server may keep the session by another timer than asked for (a warning): keep-alives follow it.
        inactivity_ = std::chrono::milliseconds(r.body.size() >= 5 ? InactivityOf(r.body) : options_.inactivityMs);
    } catch (...) {
        Drop();
        throw;
    }
}

void Client::Drop() {
    net::Close(fd_);
    fd_ = net::kNoSocket;
    stream_.clear();
}

Clock::time_point Client::Limit(Clock::time_point t) const { return options_.deadline ? std::min(t, *options_.deadline) : t; }

bool Client::Expired() const { return options_.deadline && Clock::now() >= *options_.deadline; }

std::string Client::Describe() const { return server_.ToString(); }

std::optional<Message> Client::Next(Clock::time_point deadline) {
    for (;;) {
        if (!server_.udp) {
            try {
                if (auto got = Take(stream_)) return got;
            } catch (const FrameError& e) {
                // Nothing after a bad header can be framed: start over on a new connection.
                Drop();
                throw FrameError("HART-IP server at " + server_.ToString() + " sent a bad header (" + e.what() +
                                 "); the connection is dropped");
            }
        }
        int wait = RemainingMs(deadline);
        net::PollItem p{fd_};
        int r = wait > 0 ? net::Poll({&p, 1}, wait) : 0;
        if (r == 0 && RemainingMs(deadline) > 0) continue;  // woken early (a signal): wait on
        if (r <= 0) return std::nullopt;
        std::uint8_t buf[2048];
        net::IoResult n = net::Receive(fd_, buf);
        if (n.status == net::Io::WouldBlock) continue;
        // A datagram to a closed port comes back as refused (or, on some platforms, reset).
        if (server_.udp && (n.status == net::Io::Refused || n.status == net::Io::Closed))
            throw TransportError("no HART-IP server at " + server_.ToString());
        if (n.status != net::Io::Done || n.bytes == 0) {
            Drop();
            throw TransportError("connection to " + server_.ToString() + " closed");
        }
        if (!server_.udp) {
            stream_.insert(stream_.end(), buf, buf + n.bytes);
            continue;
        }
        try {
            return ParseDatagram(std::span<const std::uint8_t>(buf, n.bytes));
        } catch (const FrameError&) {
            continue;  // not a HART-IP message: the answer may still come
        }
    }
}

void Client::Keep(Message m) {
    if (published_.size() >= kMaxKept) published_.pop_front();
    published_.push_back(std::move(m.body));
}

Message Client::Exchange(MessageId id, Bytes body) {
    if (fd_ == net::kNoSocket) Open();  // the last connection was dropped
    Message req;
    req.id = id;
    req.sequence = ++sequence_;
    req.body = std::move(body);
    Bytes wire = Serialize(req);
    const int attempts = server_.udp ? std::max(1, options_.udpAttempts) : 1;
    const auto slice = options_.timeout / attempts;
    bool cut = Expired();  // the job's deadline, not the request's timeout, ended the wait
    for (int attempt = 0; attempt < attempts && !cut; ++attempt) {
        if (!SendAll(fd_, wire)) throw TransportError(Failure("cannot send to " + server_.ToString()));
        lastRequest_ = Clock::now();
        const auto own = Clock::now() + (server_.udp ? slice : options_.timeout);
        const auto deadline = Limit(own);
        cut = deadline < own;
        while (auto got = Next(deadline)) {
            if (got->type == MessageType::Publish) {  // not an answer: kept for whoever watches
                Keep(std::move(*got));
                continue;
            }
            if (got->sequence != req.sequence) continue;  // a late answer to an earlier request
            if (got->id != id) {
                if (!server_.udp) Drop();
                throw FrameError("HART-IP answer carries message id " + std::to_string(static_cast<int>(got->id)) +
                                 " for a request with id " + std::to_string(static_cast<int>(id)));
            }
            if (got->type == MessageType::Nak)
                throw TransportError("the device at " + server_.ToString() + " did not answer");
            if (got->type == MessageType::Error)
                throw TransportError("HART-IP server at " + server_.ToString() + " answered with an error, " + StatusText(id, got->status));
            if (got->type != MessageType::Response)
                throw FrameError("HART-IP server at " + server_.ToString() + " answered with a message of type " +
                                 TypeName(got->type) + " where a response belongs");
            // A Session Initiate's warnings (another timer; the session there already) grant the session.
            const bool granted = got->status == kStatusOk || (id == MessageId::SessionInitiate && SessionGranted(got->status));
            if (!granted)
                throw TransportError("HART-IP server at " + server_.ToString() + " answered with " + StatusText(id, got->status));
            return std::move(*got);
        }
    }
    if (cut) throw TransportError("the time allowed ran out waiting for an answer from " + server_.ToString());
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

void Client::Subscribe(const Address& device, std::uint16_t flags) {
    Frame f;
    f.address = device;
    f.command = kCommandExpanded;
    f.data = {kCommandWriteSubscriptions >> 8, kCommandWriteSubscriptions & 0xFF};
    const Bytes id = device.isLong ? Bytes{static_cast<std::uint8_t>(device.expandedDeviceType >> 8 & 0x3F),
                                          static_cast<std::uint8_t>(device.expandedDeviceType), static_cast<std::uint8_t>(device.deviceId >> 16),
                                          static_cast<std::uint8_t>(device.deviceId >> 8), static_cast<std::uint8_t>(device.deviceId)}
                                   : Bytes(5, 0);
    f.data.insert(f.data.end(), id.begin(), id.end());
    f.data.push_back(static_cast<std::uint8_t>(flags >> 8));
    f.data.push_back(static_cast<std::uint8_t>(flags));
    Frame r = ParseFrame(Transact(BuildFrame(f)));
    if (r.command != kCommandExpanded || r.data.size() < 4 || (r.data[2] << 8 | r.data[3]) != kCommandWriteSubscriptions)
        throw FrameError("HART-IP server at " + server_.ToString() + " answered the subscription with another command");
    if (r.data[0] != 0)
        throw TransportError("HART-IP server at " + server_.ToString() + " refused the subscription with response code " +
                             std::to_string(r.data[0]));
}

std::optional<Bytes> Client::NextPublished(Clock::time_point until) {
    for (;;) {
        if (!published_.empty()) {
            Bytes b = std::move(published_.front());
            published_.pop_front();
            return b;
        }
        if (fd_ == net::kNoSocket) throw TransportError("the session with " + server_.ToString() + " ended");
        const auto now = Clock::now();
        if (now >= until) return std::nullopt;
        // Silence from this side would end the session: a keep-alive at half its timer.
        const auto keep = lastRequest_ + inactivity_ / 2;
        if (now >= keep) {
            KeepAlive();
            continue;
        }
        auto got = Next(std::min(until, keep));
        if (got && got->type == MessageType::Publish) Keep(std::move(*got));  // anything else is a late answer
    }
}

}  // namespace host::hart::ip
