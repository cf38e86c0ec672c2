#include "host/hart/hartip_sessions.h"

#include <algorithm>

#include "host/hart/frame.h"

namespace host::hart::ip {

using namespace detail;

SessionTable::SessionTable(SessionLimits limits, Handler handler) : limits_(limits), handler_(std::move(handler)) {
    // A limit of zero would refuse everyone; one is the least that serves.
    limits_.sessions = std::max<std::size_t>(limits_.sessions, 1);
    limits_.perSource = std::max<std::size_t>(limits_.perSource, 1);
    limits_.pending = std::max<std::size_t>(limits_.pending, 1);
    limits_.queued = std::max<std::size_t>(limits_.queued, 1);
}

std::size_t SessionTable::Count(std::uint32_t source, bool initiated) const {
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [&](const auto& kv) {
        return kv.second.source == source && kv.second.initiated == initiated;
    }));
}

void SessionTable::Erase(PeerId peer) {
    auto it = entries_.find(peer);
    if (it == entries_.end()) return;
    if (it->second.initiated) --sessions_;
    entries_.erase(it);
}

std::vector<PeerId> SessionTable::Connect(PeerId peer, std::uint32_t source, Clock::time_point now) {
    std::vector<PeerId> closed;
    // A connection that has not initiated by now has had its chance: the oldest one (of the same
    // address when that address is at its share) makes room, so a flood of idle connections cannot
    // keep a newcomer out.
    auto oldestPending = [&](bool sameSource) {
        auto best = entries_.end();
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (!it->second.initiated && (!sameSource || it->second.source == source) &&
                (best == entries_.end() || it->second.since < best->second.since))
                best = it;
        return best;
    };
    while (true) {
        bool sourceFull = Count(source, false) >= limits_.perSource;
        if (!sourceFull && pending() < limits_.pending) break;
        auto victim = oldestPending(sourceFull);
        closed.push_back(victim->first);
        entries_.erase(victim);
    }
    entries_[peer] = Entry{source, false, now, now, std::chrono::milliseconds(0)};
    return closed;
}

void SessionTable::Disconnect(PeerId peer) { Erase(peer); }

std::optional<PeerId> SessionTable::Evictable(std::optional<std::uint32_t> source, Clock::time_point now) const {
    std::optional<PeerId> best;
    Clock::time_point bestLast{};
    for (const auto& [peer, e] : entries_) {
        if (!e.initiated || e.working > 0 || (source && e.source != *source) || now - e.last < limits_.evictAfter) continue;
        if (!best || e.last < bestLast) {
            best = peer;
            bestLast = e.last;
        }
    }
    return best;
}

SessionTable::Outcome SessionTable::Receive(PeerId peer, std::uint32_t source, const Message& m, Clock::time_point now) {
    Outcome out;
    if (m.type != MessageType::Request) return out;
    auto it = entries_.find(peer);
    if (!peer.udp && it == entries_.end()) {  // a connection already ended: nothing more to say on it
        out.close = true;
        return out;
    }
    const bool session = it != entries_.end() && it->second.initiated;
    if (session) it->second.last = now;

    Message r;
    r.type = MessageType::Response;
    r.id = m.id;
    r.sequence = m.sequence;
    auto answer = [&](MessageType type, std::uint8_t status) {
        r.type = type;
        r.status = status;
        out.answer = r;
        return out;
    };
    // Another version is answered in ours, so that the client can start over in it; the connection stays.
    if (m.version != kVersion) {
        if (m.id == MessageId::SessionInitiate) r.body.assign(m.body.begin(), m.body.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(m.body.size(), 5)));
        return answer(MessageType::Response, kStatusVersionNotSupported);
    }
    switch (m.id) {
        case MessageId::SessionInitiate:
            if (m.body.size() < 5) return answer(MessageType::Response, kStatusTooFewBytes);
            if (m.body[0] > 1) {  // neither secondary (0) nor primary (1) master
                r.body.assign(m.body.begin(), m.body.begin() + 5);
                return answer(MessageType::Response, kStatusInvalidMasterType);
            }
            if (session) {  // the session stays as it is: its timer is told
                r.body.assign(m.body.begin(), m.body.begin() + 5);
                SetInactivity(r.body, static_cast<std::uint32_t>(it->second.inactivity.count()));
                return answer(MessageType::Response, kStatusSessionExists);
            }
            return Initiate(peer, source, m, r, now);
        case MessageId::SessionClose:
            Erase(peer);
            out.close = true;
            out.answer = r;
            return out;
        case MessageId::KeepAlive:
        case MessageId::TokenPassingPdu:
            if (!session) return answer(MessageType::Error, kStatusNoSession);
            if (m.id == MessageId::TokenPassingPdu) {
                try {
                    auto own = ServerCommand(it->second, m.body);
                    if (!own && !handler_) {
                        out.device = true;
                        out.answer = r;
                        return out;
                    }
                    r.body = own ? std::move(*own) : handler_(m.body);
                } catch (const std::exception&) {
                    r.body.clear();
                }
                if (r.body.empty()) r.type = MessageType::Nak;
            }
            out.answer = r;
            return out;
    }
    r.type = MessageType::Nak;
    out.answer = r;
    return out;
}

SessionTable::Outcome SessionTable::Initiate(PeerId peer, std::uint32_t source, const Message& m, Message r, Clock::time_point now) {
    Outcome out;
    auto it = entries_.find(peer);
    if (it == entries_.end() || !it->second.initiated) {
        // Room at the address's share first (its own idlest session makes way), then in the table.
        const bool sourceFull = Count(source, true) >= limits_.perSource;
        if (sourceFull || sessions_ >= limits_.sessions) {
            auto victim = Evictable(sourceFull ? std::optional(source) : std::nullopt, now);
            if (!victim) {
                r.status = kStatusSessionsInUse;
                r.body.assign(m.body.begin(), m.body.begin() + 5);
                out.answer = r;
                out.close = !peer.udp;  // the connection has nothing else to wait for
                if (!peer.udp) Erase(peer);
                return out;
            }
            Erase(*victim);
            if (!victim->udp) out.evicted.push_back(*victim);
        }
        it = entries_.try_emplace(peer, Entry{source, false, now, now, std::chrono::milliseconds(0)}).first;
        it->second.initiated = true;
        ++sessions_;
    }
    const std::uint32_t asked = InactivityOf(m.body);
    const auto ms = std::min(asked == 0 ? limits_.defaultInactivity : std::chrono::milliseconds(asked), limits_.maxInactivity);
    it->second.inactivity = ms;
    it->second.last = now;
    r.body.assign(m.body.begin(), m.body.begin() + 5);
    SetInactivity(r.body, static_cast<std::uint32_t>(ms.count()));
    // A timer other than the one asked for is a warning the client must see: it keeps the session alive by it.
    if (static_cast<std::uint32_t>(ms.count()) != asked) r.status = kStatusInactivityChanged;
    out.answer = r;
    return out;
}

namespace {

// A unique id as five bytes (the long address without the master and burst bits) and as a number.
std::uint64_t UniqueId(std::span<const std::uint8_t> b) {
    std::uint64_t n = b[0] & 0x3F;
    for (std::size_t i = 1; i < 5; ++i) n = n << 8 | b[i];
    return n;
}
std::uint64_t UniqueId(const Address& a) { return std::uint64_t{a.expandedDeviceType} << 24 | a.deviceId; }

}  // namespace

std::optional<Bytes> SessionTable::ServerCommand(Entry& session, std::span<const std::uint8_t> request) {
    Frame f;
    try {
        f = ParseFrame(request);
    } catch (const Error&) {
        return std::nullopt;
    }
    if (f.type != FrameType::Request || f.command != kCommandExpanded || f.data.size() < 2) return std::nullopt;
    const std::uint16_t command = static_cast<std::uint16_t>(f.data[0] << 8 | f.data[1]);
    if (command != kCommandReadSubscriptions && command != kCommandWriteSubscriptions) return std::nullopt;
    // Request: unique id (5 bytes), then for 533 the flags (2). Reply: the same, as now held.
    const std::size_t need = command == kCommandWriteSubscriptions ? 9 : 7;
    Frame reply;
    reply.type = FrameType::Response;
    reply.address = f.address;
    reply.command = f.command;
    if (f.data.size() < need) {
        reply.data = {kStatusTooFewBytes, 0, f.data[0], f.data[1]};
    } else {
        if (command == kCommandWriteSubscriptions) {
            session.subscribedDevice = UniqueId(std::span<const std::uint8_t>(f.data).subspan(2, 5));
            session.subscriptions = static_cast<std::uint16_t>(f.data[7] << 8 | f.data[8]);
        }
        reply.data = {0, 0};  // response code and device status, then the request's number and unique id
        for (std::size_t i = 0; i < 7; ++i) reply.data.push_back(f.data[i]);
        reply.data.push_back(static_cast<std::uint8_t>(session.subscriptions >> 8));
        reply.data.push_back(static_cast<std::uint8_t>(session.subscriptions));
    }
    return BuildFrame(reply);
}

std::vector<std::pair<PeerId, Message>> SessionTable::Publish(std::span<const std::uint8_t> frame) {
    std::vector<std::pair<PeerId, Message>> out;
    std::uint64_t device = 0;
    std::size_t skip = 0;
    while (skip < frame.size() && frame[skip] == 0xFF) ++skip;  // HART-IP carries no preambles
    try {
        Frame f = ParseFrame(frame);
        if (f.address.isLong) device = UniqueId(f.address);
    } catch (const Error&) {
        return out;  // nothing a subscriber could read
    }
    for (auto& [peer, e] : entries_) {
        if (!e.initiated || !(e.subscriptions & kSubscribeProcessData)) continue;
        if (e.subscribedDevice != 0 && e.subscribedDevice != device) continue;
        Message m;
        m.type = MessageType::Publish;
        m.id = MessageId::TokenPassingPdu;
        m.sequence = ++e.published;
        m.body.assign(frame.begin() + static_cast<std::ptrdiff_t>(skip), frame.end());
        out.emplace_back(peer, std::move(m));
    }
    return out;
}

void SessionTable::Working(PeerId peer, int delta, Clock::time_point now) {
    auto it = entries_.find(peer);
    if (it == entries_.end()) return;
    it->second.working = std::max(0, it->second.working + delta);
    if (it->second.working == 0 && it->second.initiated) it->second.last = now;
}

std::vector<PeerId> SessionTable::Expire(Clock::time_point now) {
    std::vector<PeerId> closed;
    for (auto it = entries_.begin(); it != entries_.end();) {
        const Entry& e = it->second;
        const bool over = e.initiated ? e.working == 0 && now - e.last > e.inactivity : now - e.since >= limits_.initiateDeadline;
        if (!over) {
            ++it;
            continue;
        }
        if (!it->first.udp) closed.push_back(it->first);
        if (e.initiated) --sessions_;
        it = entries_.erase(it);
    }
    return closed;
}

std::optional<SessionTable::Clock::time_point> SessionTable::NextDeadline() const {
    std::optional<Clock::time_point> next;
    for (const auto& [peer, e] : entries_) {
        if (e.initiated && e.working > 0) continue;  // its timer starts once it is answered
        // Expire ends a session once strictly past its timer: one tick later.
        Clock::time_point at = e.initiated ? e.last + e.inactivity + Clock::duration(1) : e.since + limits_.initiateDeadline;
        if (!next || at < *next) next = at;
    }
    return next;
}

}  // namespace host::hart::ip
