// The HART-IP server's session table: who may hold a session, for how long, and who makes room for
// whom. No sockets and no clock of its own (every call is told the time), so the policy can be tested
// and fuzzed without a network; hartip_server.cpp carries the bytes.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <span>
#include <vector>

#include "host/hart/hartip.h"

namespace host::hart::ip {

// What a server holds at most, and how long it waits. A Session Initiate that finds the table (or its
// source's share) full takes the place of the longest-idle session there, if that one has been silent
// for at least evictAfter; otherwise it is refused with "all sessions in use".
struct SessionLimits {
    std::size_t sessions = 8;   // initiated sessions, TCP and UDP together
    std::size_t perSource = 4;  // initiated sessions of one address; pending connections of one address
    std::size_t pending = 8;    // TCP connections that have not initiated yet (the oldest makes room)
    std::chrono::milliseconds initiateDeadline{5000};    // for a TCP connection to initiate its session
    std::chrono::milliseconds evictAfter{10000};         // silence after which a session may be evicted
    std::chrono::milliseconds defaultInactivity{60000};  // when a Session Initiate asks for 0
    std::chrono::milliseconds maxInactivity{3600000};    // longer requests are cut to this
    // Requests of one session waiting for the devices, with answers not yet sent: a TCP session with
    // this many is not read until one goes out; a UDP one is answered "busy" for its master to re-send.
    std::size_t queued = 16;
};

// A TCP connection (a number the server gives it) or a UDP source (address and port).
struct PeerId {
    bool udp = false;
    std::uint64_t n = 0;
    auto operator<=>(const PeerId&) const = default;
    static PeerId Tcp(std::uint64_t connection) { return {false, connection}; }
    static PeerId Udp(std::uint32_t ip, std::uint16_t port) { return {true, std::uint64_t{ip} << 16 | port}; }
};

class SessionTable {
public:
    using Clock = std::chrono::steady_clock;
    using Handler = std::function<Bytes(std::span<const std::uint8_t>)>;

    // Without a handler, requests for the devices come back as Outcome::device for the caller to serve.
    SessionTable(SessionLimits limits, Handler handler);

    // A TCP connection from `source` (an IPv4 address) arrived; it must initiate before its deadline.
    // The connections to close to make room for it (the oldest pending ones).
    std::vector<PeerId> Connect(PeerId peer, std::uint32_t source, Clock::time_point now);

    struct Outcome {
        std::optional<Message> answer;  // nothing for messages that are not requests
        bool close = false;             // end this connection after the answer
        std::vector<PeerId> evicted;    // TCP connections whose sessions made room: close them
        // Without a handler: the request's frame is the devices' to answer; `answer` waits for its body.
        bool device = false;
    };
    // One complete, well-formed message from a peer. Only such messages keep a session alive.
    Outcome Receive(PeerId peer, std::uint32_t source, const Message& m, Clock::time_point now);

    // Publish messages carrying `frame` (a burst frame of a device) for every session that
    // subscribed to process data of that device, each with the session's own sequence number.
    std::vector<std::pair<PeerId, Message>> Publish(std::span<const std::uint8_t> frame);

    // The connection went away.
    void Disconnect(PeerId peer);
    // A request of the session joined the devices' queue (+1) or was answered (-1). A session waiting
    // for its answers is not idle, however long the loop keeps it waiting; its timer starts again
    // once the last is answered.
    void Working(PeerId peer, int delta, Clock::time_point now);
    // Ends sessions silent for longer than their inactivity timer and connections past their
    // deadline; the TCP connections among them, to close.
    std::vector<PeerId> Expire(Clock::time_point now);
    // When Expire next has something to do.
    std::optional<Clock::time_point> NextDeadline() const;

    std::size_t sessions() const { return sessions_; }
    std::size_t pending() const { return entries_.size() - sessions_; }
    const SessionLimits& limits() const { return limits_; }

    // What a peer has, for checks from outside.
    struct Entry {
        std::uint32_t source = 0;
        bool initiated = false;
        Clock::time_point since;  // arrival of the connection
        Clock::time_point last;   // last message of the session
        std::chrono::milliseconds inactivity{0};
        std::uint16_t subscriptions = 0;  // flags of command 533
        std::uint64_t subscribedDevice = 0;  // the unique id they are for (0: every device)
        std::uint16_t published = 0;      // sequence number of the last publish message
        int working = 0;                  // its requests queued for or at a device
    };
    const std::map<PeerId, Entry>& entries() const { return entries_; }

private:
    Outcome Initiate(PeerId peer, std::uint32_t source, const Message& m, Message r, Clock::time_point now);
    // The reply frame to a request for the server's own commands (532 and 533); nullopt for a
    // frame that is the device's to answer.
    std::optional<Bytes> ServerCommand(Entry& session, std::span<const std::uint8_t> request);
    // The longest-idle session (of `source` alone when given) silent for at least evictAfter.
    std::optional<PeerId> Evictable(std::optional<std::uint32_t> source, Clock::time_point now) const;
    std::size_t Count(std::uint32_t source, bool initiated) const;
    void Erase(PeerId peer);

    SessionLimits limits_;
    Handler handler_;
    std::map<PeerId, Entry> entries_;  // pending connections and sessions
    std::size_t sessions_ = 0;
};

}  // namespace host::hart::ip
