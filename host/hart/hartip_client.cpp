#include "host/hart/hartip_client.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/write.hpp>

#include "host/hart/frame.h"

namespace host::hart::ip {

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;
using namespace detail;
using namespace std::chrono_literals;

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

// A datagram to a closed port comes back as refused (or, on some platforms, as a reset connection).
bool NobodyThere(const error_code& ec) { return ec == asio::error::connection_refused || ec == asio::error::connection_reset; }

std::string Reason(const error_code& ec) { return ec == asio::error::timed_out ? "timed out" : ec.message(); }

}  // namespace

// The socket of the session and the loop that drives it. Each wait runs the loop for one operation
// until it completes or its time is up; the operation is then cancelled. The loop's own wait bounds
// it (no timer to arm and disarm for every message), and only this thread ever runs it.
struct Client::Wire {
    explicit Wire(bool udp) : isUdp(udp) {}
    bool isUdp;
    asio::io_context io{1};
    tcp::socket stream{io};
    udp::socket datagrams{io};

    bool Open() const { return isUdp ? datagrams.is_open() : stream.is_open(); }
    void Close() {
        error_code ignored;
        stream.close(ignored);
        datagrams.close(ignored);
    }

    struct Outcome {
        error_code ec;  // timed_out when `until` came first
        std::size_t bytes = 0;
    };
    template <typename Start>
    Outcome Run(Clock::time_point until, Start start) {
        Outcome o;
        bool finished = false;
        start([&](error_code ec, std::size_t n) {
            finished = true;
            o = {ec, n};
        });
        io.restart();
        while (!finished && io.run_one_until(until) > 0) {
        }
        if (!finished) {
            // What completed meanwhile still counts: bytes read must not be lost to the stream.
            error_code ignored;
            if (isUdp) datagrams.cancel(ignored);
            else stream.cancel(ignored);
            io.restart();
            io.run();
        }
        if (!finished || o.ec == asio::error::operation_aborted) o = {asio::error::timed_out};
        return o;
    }

    // The socket mostly takes the whole message at once; the loop only waits for room.
    error_code Write(const Bytes& b, Clock::time_point until) {
        error_code ec;
        const std::size_t sent = isUdp ? datagrams.send(asio::buffer(b), 0, ec) : stream.write_some(asio::buffer(b), ec);
        if (!ec && sent == b.size()) return ec;
        if (ec && ec != asio::error::would_block) return ec;
        const auto rest = asio::buffer(b) + (ec ? 0 : sent);
        return Run(until, [&](auto done) {
            if (isUdp) datagrams.async_send(rest, done);
            else asio::async_write(stream, rest, done);
        }).ec;
    }
};

Client::Client(const Endpoint& server, ClientOptions options)
    : server_(server), options_(options), wire_(std::make_unique<Wire>(server.udp)) {
    Open();
}

Client::~Client() {
    if (!Connected()) return;
    Message m;
    m.id = MessageId::SessionClose;
    m.sequence = ++sequence_;
    wire_->Write(Serialize(m), Clock::now() + 1s);  // best effort: the server also ends idle sessions
    wire_->Close();
}

void Client::Open() {
    if (Expired()) throw TransportError("the time allowed ran out before connecting to " + server_.ToString());
    const auto ip = ParseIPv4(server_.host);
    if (!ip) throw TransportError("cannot connect to " + server_.ToString() + ": '" + server_.host + "' is not an IPv4 address");
    stream_.clear();
    Wire& w = *wire_;
    const asio::ip::address_v4 at(*ip);
    error_code ec;
    if (server_.udp) {
        w.datagrams.open(udp::v4(), ec);
        if (!ec) w.datagrams.connect({at, server_.port}, ec);
        if (!ec) w.datagrams.non_blocking(true, ec);
    } else {
        ec = w.Run(Limit(Clock::now() + options_.timeout), [&](auto done) {
                  w.stream.async_connect({at, server_.port}, [done](error_code e) mutable { done(e, 0); });
              }).ec;
        if (!ec) w.stream.set_option(tcp::no_delay(true), ec);
        if (!ec) w.stream.non_blocking(true, ec);
    }
    if (ec) {
        Drop();
        throw TransportError("cannot connect to " + server_.ToString() + ": " + Reason(ec));
    }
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
    wire_->Close();
    stream_.clear();
}

bool Client::Connected() const { return wire_->Open(); }

void Client::Send(const Bytes& wire) {
    const error_code ec = wire_->Write(wire, Limit(Clock::now() + options_.timeout));
    if (!ec) return;
    if (server_.udp && NobodyThere(ec)) throw TransportError("no HART-IP server at " + server_.ToString());
    // Part of a message may have gone: the stream cannot be trusted past it.
    if (!server_.udp) Drop();
    throw TransportError("cannot send to " + server_.ToString() + ": " + Reason(ec));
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
        std::array<std::uint8_t, 2048> buf;
        Wire& w = *wire_;
        const Wire::Outcome n = w.Run(deadline, [&](auto done) {
            if (server_.udp) w.datagrams.async_receive(asio::buffer(buf), done);
            else w.stream.async_read_some(asio::buffer(buf), done);
        });
        if (n.ec == asio::error::timed_out) return std::nullopt;
        if (server_.udp && NobodyThere(n.ec)) throw TransportError("no HART-IP server at " + server_.ToString());
        if (server_.udp && n.ec == asio::error::message_size) continue;  // too long to be HART-IP
        if (n.ec || (!server_.udp && n.bytes == 0)) {
            Drop();
            throw TransportError("connection to " + server_.ToString() + " closed");
        }
        if (!server_.udp) {
            stream_.insert(stream_.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n.bytes));
            continue;
        }
        try {
            return ParseDatagram(std::span<const std::uint8_t>(buf.data(), n.bytes));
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
    if (!Connected()) Open();  // the last connection was dropped
    Message req;
    req.id = id;
    req.sequence = ++sequence_;
    req.body = std::move(body);
    Bytes wire = Serialize(req);
    const int attempts = server_.udp ? std::max(1, options_.udpAttempts) : 1;
    const auto slice = options_.timeout / attempts;
    bool cut = Expired();  // the job's deadline, not the request's timeout, ended the wait
    for (int attempt = 0; attempt < attempts && !cut; ++attempt) {
        Send(wire);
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
        if (!Connected()) throw TransportError("the session with " + server_.ToString() + " ended");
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
