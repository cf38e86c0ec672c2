#include "host/hart/hartip_sessions.h"

#include <algorithm>

namespace host::hart::ip {

using namespace detail;

SessionTable::SessionTable(SessionLimits limits, Handler handler) : limits_(limits), handler_(std::move(handler)) {
    // A limit of zero would refuse everyone; one is the least that serves.
    limits_.sessions = std::max<std::size_t>(limits_.sessions, 1);
    limits_.perSource = std::max<std::size_t>(limits_.perSource, 1);
    limits_.pending = std::max<std::size_t>(limits_.pending, 1);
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
        if (!e.initiated || (source && e.source != *source) || now - e.last < limits_.evictAfter) continue;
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
    auto error = [&](std::uint8_t status) {
        r.type = MessageType::Error;
        r.status = status;
        out.answer = r;
        return out;
    };
    switch (m.id) {
        case MessageId::SessionInitiate:
            if (m.body.size() < 5) return error(kStatusTooFewBytes);
            return Initiate(peer, source, m, r, now);
        case MessageId::SessionClose:
            Erase(peer);
            out.close = true;
            out.answer = r;
            return out;
        case MessageId::KeepAlive:
        case MessageId::TokenPassingPdu:
            if (!session) return error(kStatusNoSession);
            if (m.id == MessageId::TokenPassingPdu) {
                try {
                    r.body = handler_(m.body);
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
                r.type = MessageType::Error;
                r.status = kStatusSessionsInUse;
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
    out.answer = r;
    return out;
}

std::vector<PeerId> SessionTable::Expire(Clock::time_point now) {
    std::vector<PeerId> closed;
    for (auto it = entries_.begin(); it != entries_.end();) {
        const Entry& e = it->second;
        const bool over = e.initiated ? now - e.last > e.inactivity : now - e.since >= limits_.initiateDeadline;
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
        // Expire ends a session once strictly past its timer: one tick later.
        Clock::time_point at = e.initiated ? e.last + e.inactivity + Clock::duration(1) : e.since + limits_.initiateDeadline;
        if (!next || at < *next) next = at;
    }
    return next;
}

}  // namespace host::hart::ip
