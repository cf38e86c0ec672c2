/*
 * Carries out one HART command from values to values: encode the request, exchange frames, check
 * that the answer belongs to the request, decode it and store the result. Exchange makes a single
 * attempt and refuses a frame of the wrong type, command, station or master. Transact wraps it in
 * the process-wide retry policy and commits values only after the index echoes agree. Identify
 * calls Exchange directly, so it makes one attempt whatever the policy says, and returns the
 * identity without touching a value store.
 */
#include "host/hart/master.h"

#include <mutex>
#include <optional>
#include <thread>

namespace host::hart {
namespace {

// The value of one field at the front of `bytes`, info item or not.
com::Variant ValueAt(Field f, std::span<const std::uint8_t> bytes) {
    // `f` is a copy, so clearing the flag leaves the layout as it is. It makes Decode yield a
    // value for an info item too, which front() relies on.
    f.info = false;
    return Decode({f}, bytes).front().second;
}

// Text equals only text. For the rest, a missing or unordered comparison counts as different, so a
// NaN matches nothing, not even itself.
bool SameValue(const com::Variant& a, const com::Variant& b) {
    if (a.isText() || b.isText()) return a.isText() && b.isText() && a.str() == b.str();
    auto order = com::CompareByValue(a, b);
    return order && *order == std::partial_ordering::equivalent;
}

std::string Shown(const com::Variant& v) {
    if (v.isText()) return "'" + v.str() + "'";
    if (auto i = v.integer(); i && v.isInteger()) return std::to_string(*i);
    if (auto d = v.number()) return std::to_string(*d);
    return "(empty)";
}

// The reply items that echo an index: the variable of a request item flagged INDEX, or a reply item
// flagged INDEX. The layout's other items were resolved for the index sent, so an echo of another
// index means the values belong to other variables: the reply is refused before anything is stored.
void CheckIndexEchoes(std::uint8_t command, const Layout& request, std::span<const std::uint8_t> sent, const Layout& reply,
                      std::span<const std::uint8_t> received, const ValueStore& store) {
    Placement out = Place(request), in = Place(reply);
    for (std::size_t j = 0; j < reply.size(); ++j) {
        const Field& r = reply[j];
        if (r.kind != Field::Kind::Variable) continue;
        std::optional<com::Variant> expected;
        // The value is decoded from the bytes that were sent, so it has gone through the same
        // encoding as the echo and does not depend on what the store holds by now.
        for (std::size_t i = 0; i < request.size() && !expected; ++i) {
            const Field& q = request[i];
            if (q.kind == Field::Kind::Variable && q.index && q.name == r.name)
                expected = ValueAt(q, sent.subspan(static_cast<std::size_t>(out.offset[i])));
        }
        // An index the request did not carry is compared with the store, which still has the value
        // from before the reply because Commit runs later.
        if (!expected && r.index && store.Has(r.name)) expected = store.Get(r.name);
        if (!expected) continue;
        // Reply offsets count from the response code: with one byte each for response code and
        // device status, an index right behind them is read at offset 2.
        com::Variant got = ValueAt(r, received.subspan(static_cast<std::size_t>(in.offset[j])));
        if (!SameValue(got, *expected))
            throw FrameError("command " + std::to_string(command) + ": the reply is for " + r.name + " " + Shown(got) +
                             ", the request was for " + Shown(*expected) + "; nothing stored");
    }
}

// Guards `policy`, which is set and read as a whole; callers get a copy and hold no lock while
// they use it.
std::mutex policyMutex;
RetryPolicy policy;

}  // namespace

void SetRetryPolicy(const RetryPolicy& p) {
    std::lock_guard lock(policyMutex);
    policy = p;
}

RetryPolicy CurrentRetryPolicy() {
    std::lock_guard lock(policyMutex);
    return policy;
}

Frame Exchange(FrameLink& channel, const Frame& request) {
    Bytes out = BuildFrame(request);
    Bytes in = channel.Transact(out);
    Frame reply;
    try {
        reply = ParseFrame(in);
    } catch (const FrameError& e) {
        throw FrameError("reply to command " + std::to_string(request.command) + ": " + e.what());
    }
    if (reply.type != FrameType::Response)
        throw FrameError("reply to command " + std::to_string(request.command) + " is not a response frame");
    if (reply.command != request.command)
        throw FrameError("reply carries command " + std::to_string(reply.command) + " for a request of command " +
                         std::to_string(request.command));
    // A long address with device id and expanded device type both 0 names no single station, so
    // the answer cannot match it. Any long address is accepted then; otherwise the station must be
    // the one addressed.
    bool broadcast = request.address.isLong && request.address.deviceId == 0 && request.address.expandedDeviceType == 0;
    bool fromAddressed = broadcast ? reply.address.isLong : reply.address.SameStation(request.address);
    if (!fromAddressed)
        throw FrameError("reply to command " + std::to_string(request.command) + " comes from " + reply.address.ToString() +
                         ", the request went to " + request.address.ToString());
    if (reply.address.primaryMaster != request.address.primaryMaster)
        throw FrameError("reply to command " + std::to_string(request.command) + " is addressed to the other master");
    return reply;
}

// The request is encoded once and the policy copied once, so each repeat sends the same data and a
// policy change affects later calls only.
Reply Transact(FrameLink& channel, const Address& to, std::uint8_t command, const Layout& request,
               const Layout& reply, ValueStore& store) {
    Frame f;
    f.type = FrameType::Request;
    f.address = to;
    f.command = command;
    f.data = Encode(request, store);
    const RetryPolicy retry = CurrentRetryPolicy();
    const auto busyUntil = std::chrono::steady_clock::now() + retry.busyFor;
    // Lost or unreadable answers and communication errors share this count. With retries at 2, a
    // third lost answer is rethrown, while a third communication error leaves the loop and is
    // decoded as the reply.
    int failures = 0;
    Frame answer;
    for (;;) {
        try {
            answer = Exchange(channel, f);
        } catch (const Error& e) {
            // Nothing, or nothing readable, came back (TransportError, FrameError): send it again.
            if (++failures > retry.retries) throw;
            continue;
        }
        const std::uint8_t first = answer.data.empty() ? 0 : answer.data[0];
        if ((first & 0x80) && ++failures <= retry.retries) continue;  // the device heard the request garbled
        // Bit 7 is tested again because a communication error that has used up its retries also
        // gets here, and its bits are not a response code. Busy answers do not add to `failures`;
        // the deadline alone ends them, and the last one is then returned as the reply.
        if (!(first & 0x80) && IsTransient(first) && std::chrono::steady_clock::now() < busyUntil) {
            std::this_thread::sleep_for(retry.pause);  // the device is working on it: give it a moment
            continue;
        }
        break;
    }
    Reply r;
    try {
        r = DecodeReply(reply, answer.data);
    } catch (const FrameError& e) {
        throw FrameError("command " + std::to_string(command) + ": " + e.what());
    }
    // The order matters: once Commit has run, a reply for another index would already have
    // overwritten the variables. A status-only reply has no items to compare.
    if (!r.statusOnly) CheckIndexEchoes(command, request, f.data, reply, answer.data, store);
    Commit(r.values, store);
    return r;
}

// The last items show the packing: the hardware revision and the signaling code have disjoint
// masks, 0xF8 and 0x07, and share byte 9. The flags follow at 10 and the device id at 11 to 13, so
// the layout spans 14 bytes.
const Layout& IdentityReply() {
    static const Layout layout = {
        Field::Var("response_code", Encoding::Enumerated, 1),
        Field::Var("device_status", Encoding::BitEnumerated, 1),
        Field::Const(254),
        Field::Var("manufacturer_id", Encoding::Enumerated, 1),
        Field::Var("device_type", Encoding::Enumerated, 1),
        Field::Var("request_preambles", Encoding::Unsigned, 1),
        Field::Var("universal_revision", Encoding::Unsigned, 1),
        Field::Var("transmitter_revision", Encoding::Unsigned, 1),
        Field::Var("software_revision", Encoding::Unsigned, 1),
        Field::Var("hardware_revision", Encoding::Unsigned, 1, 0xF8),
        Field::Var("physical_signaling_code", Encoding::Enumerated, 1, 0x07),
        Field::Var("device_flags", Encoding::BitEnumerated, 1),
        Field::Var("device_id", Encoding::Unsigned, 3),
    };
    return layout;
}

Identity Identify(FrameLink& channel, std::uint8_t polling) {
    Frame f;
    f.address = Address::Short(polling);
    f.command = 0;
    Frame answer = Exchange(channel, f);
    Reply r = DecodeReply(IdentityReply(), answer.data);
    if (r.statusOnly)
        throw FrameError("command 0 answered with response code " + std::to_string(r.responseCode) + " and no identity");
    MapValues v;
    for (auto& [name, value] : r.values) v.Set(name, value);
    // The optional is dereferenced without a test, so each name asked for here must be a variable
    // of IdentityReply and be spelled the same.
    auto u8 = [&](const char* n) { return static_cast<std::uint8_t>(*v.Get(n).integer()); };
    Identity id;
    id.manufacturer = u8("manufacturer_id");
    id.deviceType = u8("device_type");
    id.requestPreambles = u8("request_preambles");
    id.universalRevision = u8("universal_revision");
    id.deviceRevision = u8("transmitter_revision");
    id.softwareRevision = u8("software_revision");
    id.hardwareRevision = u8("hardware_revision");
    id.physicalSignaling = u8("physical_signaling_code");
    id.flags = u8("device_flags");
    id.deviceId = static_cast<std::uint32_t>(*v.Get("device_id").integer());
    id.deviceStatus = r.deviceStatus;
    // The raw data is kept so that the same reply can be decoded again by another layout, as
    // KernelCommands::Take does. It is moved only now, after the decoding above has read it.
    id.reply = std::move(answer.data);
    return id;
}

}  // namespace host::hart
