// The HART-IP server's session table driven by a crowd: TCP connections and UDP sources of a few
// addresses connect, send any messages, go away, while the clock moves. After every step the table
// must hold its limits, every request must be answered (a refused Session Initiate with "all sessions
// in use"), and a session may end only by its own close, by making room after it was idle long enough,
// or by silence longer than its inactivity timer, counted from its last request.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "host/hart/hartip_sessions.h"

namespace ip = host::hart::ip;
using ip::PeerId;
using Table = ip::SessionTable;
using namespace std::chrono_literals;

namespace {

// Aborts rather than throws, because libFuzzer takes the abort for a crash and saves the input
// that led to it.
[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "session table: %s\n", what.c_str());
    std::abort();
}

void Check(bool ok, const char* what) {
    if (!ok) Fail(what);
}

// Recounts the table from its entries, so that a session count that drifted from them shows at
// once. Sessions and pending connections are tallied apart and perSource bounds the two
// separately: with perSource 2, one address may hold two sessions and two pending connections
// together.
void CheckLimits(const Table& t) {
    const auto& l = t.limits();
    std::map<std::uint32_t, std::size_t> sessions, pending;
    std::size_t initiated = 0;
    for (const auto& [peer, e] : t.entries()) {
        // A TCP peer enters through Connect and waits for its Session Initiate; a UDP source has
        // no connection to wait on, so an entry for it must already be a session.
        Check(e.initiated || !peer.udp, "a UDP source is pending");
        (e.initiated ? sessions : pending)[e.source]++;
        initiated += e.initiated;
    }
    Check(initiated == t.sessions(), "session count out of step");
    Check(t.sessions() <= l.sessions, "more sessions than the limit");
    Check(t.pending() <= l.pending, "more pending connections than the limit");
    for (const auto& [source, n] : sessions) Check(n <= l.perSource, "an address holds more than its share of sessions");
    for (const auto& [source, n] : pending) Check(n <= l.perSource, "an address holds more than its share of connections");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    ip::SessionLimits l;
    // Small limits let a few peers reach them: three addresses with three sessions apiece would
    // want nine places where the table has at most four.
    l.sessions = in.ConsumeIntegralInRange<std::size_t>(1, 4);
    l.perSource = in.ConsumeIntegralInRange<std::size_t>(1, 3);
    l.pending = in.ConsumeIntegralInRange<std::size_t>(1, 3);
    l.initiateDeadline = std::chrono::milliseconds(in.ConsumeIntegralInRange(1, 50));
    l.evictAfter = std::chrono::milliseconds(in.ConsumeIntegralInRange(0, 50));
    l.defaultInactivity = std::chrono::milliseconds(in.ConsumeIntegralInRange(1, 100));
    // Drawn apart from the default timer, so the default may lie above the maximum, such as 100 ms
    // against 20 ms; a granted session must still stay within the maximum.
    l.maxInactivity = std::chrono::milliseconds(in.ConsumeIntegralInRange(1, 200));
    Table table(l, [](std::span<const std::uint8_t> f) { return host::hart::Bytes(f.begin(), f.end()); });
    // Time starts at the clock's epoch and moves just in case 0 below, so a saved input replays
    // the same way however fast the machine is.
    Table::Clock::time_point now{};

    // The peers: TCP connections open now (with their address) and the UDP sources of three addresses.
    std::map<PeerId, std::uint32_t> open;
    // Numbers are not used twice in a run, so a late mention of a closed connection can't pass for
    // a newer one.
    std::uint64_t nextConnection = 1;
    // Chooses who acts next. A UDP peer is made up from three addresses and four ports, twelve in
    // all, and needs no earlier step; a TCP peer must be one still open. The result is a copy, so
    // it outlives the erase of its entry in open.
    auto pick = [&](bool udp) -> std::optional<std::pair<PeerId, std::uint32_t>> {
        if (udp) {
            auto source = in.ConsumeIntegralInRange<std::uint32_t>(1, 3);
            return std::pair{PeerId::Udp(source, in.ConsumeIntegralInRange<std::uint16_t>(1, 4)), source};
        }
        // Must come before the draw below, since size() - 1 on an empty map would wrap round to a
        // huge index.
        if (open.empty()) return std::nullopt;
        auto it = open.begin();
        std::advance(it, in.ConsumeIntegralInRange<std::size_t>(0, open.size() - 1));
        return *it;
    };
    // Plays the host that closes the connections the table names. The table must have dropped them
    // already, and since erase returns 1 for a key just once, a connection named twice is caught
    // too.
    auto closeAll = [&](const std::vector<PeerId>& peers) {
        for (PeerId p : peers) {
            Check(!p.udp, "a UDP source named for closing");
            Check(open.erase(p) == 1, "a connection closed twice or never opened");
            Check(!table.entries().count(p), "a closed connection is still in the table");
        }
    };

    // A used-up provider returns the low end of a range, which here would mean case 0 with no time
    // added, so stopping early loses nothing.
    for (int step = 0; step < 256 && in.remaining_bytes() > 0; ++step) {
        // Must be a copy, because the steps below change the table and then compare it with this
        // state.
        const auto before = table.entries();
        switch (in.ConsumeIntegralInRange(0, 5)) {
            case 0:
                now += std::chrono::milliseconds(in.ConsumeIntegralInRange(0, 60));
                break;
            case 1: {
                PeerId p = PeerId::Tcp(nextConnection++);
                auto source = in.ConsumeIntegralInRange<std::uint32_t>(1, 3);
                open[p] = source;
                auto closed = table.Connect(p, source, now);
                // Connect may drop pending connections to make room, but not sessions. What it
                // names must have been there before the step, which rules out the newcomer itself.
                for (PeerId c : closed) Check(before.count(c) && !before.at(c).initiated, "Connect closed a session");
                closeAll(closed);
                Check(table.entries().count(p) && !table.entries().at(p).initiated, "a new connection is not pending");
                break;
            }
            case 2:
                if (auto p = pick(false)) {
                    open.erase(p->first);
                    table.Disconnect(p->first);
                    Check(!table.entries().count(p->first), "a gone connection is still in the table");
                }
                break;
            case 3:
            case 4: {
                auto p = pick(in.ConsumeBool());
                if (!p) break;
                auto [peer, source] = *p;
                ip::Message m;
                // About one message in eight gets an arbitrary type byte, which may by chance be
                // Request again; the rest are requests.
                m.type = in.ConsumeIntegralInRange(0, 7) == 0 ? static_cast<ip::MessageType>(in.ConsumeIntegral<std::uint8_t>())
                                                              : ip::MessageType::Request;
                m.id = static_cast<ip::MessageId>(in.ConsumeIntegralInRange(0, 4));
                m.sequence = in.ConsumeIntegral<std::uint16_t>();
                // Most initiates get a well-formed five-byte body whose timer may go up to 250,
                // above the largest maxInactivity of 200. The others get zero to six raw bytes, so
                // bodies too short to hold a timer occur as well.
                if (m.id == ip::MessageId::SessionInitiate && in.ConsumeIntegralInRange(0, 7) != 0) {
                    m.body = {1, 0, 0, 0, 0};
                    ip::detail::SetInactivity(m.body, in.ConsumeIntegralInRange<std::uint32_t>(0, 250));
                } else {
                    m.body = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 6));
                }
                auto out = table.Receive(peer, source, m, now);
                const auto& after = table.entries();
                const bool request = m.type == ip::MessageType::Request;
                Check(request == out.answer.has_value(), "a request without an answer, or an answer to no request");
                if (!request) {
                    Check(after.size() == before.size() && out.evicted.empty(), "a message that is no request changed the table");
                    // Leaves the switch and not the step, so the limit checks after it still run.
                    break;
                }
                Check(out.answer->sequence == m.sequence && out.answer->id == m.id, "an answer to another message");
                const bool ok = out.answer->type == ip::MessageType::Response && ip::SessionGranted(out.answer->status);
                // Judges just the initiates with a full body and a first byte of 0 or 1; for the
                // others it is enough here that an answer came.
                if (m.id == ip::MessageId::SessionInitiate && m.body.size() >= 5 && m.body[0] <= 1) {
                    if (ok) {
                        Check(after.count(peer) && after.at(peer).initiated && after.at(peer).last == now, "an accepted initiate holds no session");
                        Check(after.at(peer).inactivity <= l.maxInactivity, "an inactivity timer above the limit");
                    } else {
                        Check(out.answer->status == ip::kStatusSessionsInUse, "a refused initiate without its status");
                        Check(!(after.count(peer) && after.at(peer).initiated), "a refused initiate holds a session");
                        Check(peer.udp || out.close, "a refused connection is kept");
                    }
                }
                // Whoever vanished besides the sender made room: sessions idle long enough, named when TCP.
                for (const auto& [q, e] : before) {
                    if (q == peer || after.count(q)) continue;
                    // Measured on the state before the message. With evictAfter at 20 ms and a
                    // last request at 100 ms, a session may go at 120 ms but not at 119.
                    Check(e.initiated && now - e.last >= l.evictAfter, "a session evicted too early, or a connection dropped");
                    Check(q.udp || std::count(out.evicted.begin(), out.evicted.end(), q) == 1, "an evicted connection not named");
                }
                // Comes after the checks on the sender, which look at its entry as Receive left
                // it.
                if (out.close && !peer.udp) {
                    open.erase(peer);
                    table.Disconnect(peer);
                }
                for (PeerId e : out.evicted) {
                    Check(before.count(e) && !after.count(e), "a named eviction that did not happen");
                    // Without this a later pick could send on a connection already closed. For a
                    // UDP peer the erase does nothing, as open holds TCP peers alone.
                    open.erase(e);
                }
                break;
            }
            default: {
                auto closed = table.Expire(now);
                for (const auto& [q, e] : before) {
                    // The two bounds differ at the edge. A session with a 30 ms timer, last heard
                    // at 100 ms, lives at 130 and is gone at 131; a connection pending since 100
                    // ms with a 30 ms deadline is gone at 130.
                    const bool over = e.initiated ? now - e.last > e.inactivity : now - e.since >= l.initiateDeadline;
                    Check(over == (table.entries().count(q) == 0), over ? "an overdue peer kept" : "a peer expired before its time");
                }
                closeAll(closed);
                auto next = table.NextDeadline();
                Check(next.has_value() == !table.entries().empty(), "a deadline without a peer, or none with one");
                // A caller sleeping until a deadline that is not after now would wake at once and
                // find nothing to expire.
                Check(!next || *next > now, "a deadline already past after Expire");
                break;
            }
        }
        CheckLimits(table);
        // No peer disappears from the table except by the steps above; a session's clock moves only
        // with its own requests (checked in the Receive step through `last == now`).
        for (const auto& [q, e] : table.entries()) {
            Check(q.udp || open.count(q), "a table entry for a connection that is gone");
            // A session that began in this step has no earlier time to compare with, so it is
            // passed over.
            if (before.count(q) && before.at(q).initiated && e.initiated)
                Check(e.last == before.at(q).last || e.last == now, "a session's clock moved without a message");
        }
    }
    return 0;
}
