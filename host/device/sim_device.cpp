/*
 * Plays one field device on the wire. Transact hands a request to Answer, which parses it, checks
 * the address, moves the process to the present, runs the command and builds the reply, and then
 * adds the loop time. Queued faults alter the finished reply, after the command has taken effect.
 * BurstDue sends unrequested frames from the same state, and InProcessChannel offers the device to
 * a host without a network.
 */
#include "host/device/sim_device.h"

#include "host/device/command_table.h"
#include "host/hart/codec.h"

namespace host::device {

using hart::Bytes;

// "none" is a real entry, not the absence of one: queued before "checksum", it lets one reply
// through intact and the next is damaged.
std::optional<Fault> ParseFault(std::string_view n) {
    if (n == "checksum") return Fault::Checksum;
    if (n == "bytecount") return Fault::ByteCount;
    if (n == "truncate") return Fault::Truncate;
    if (n == "error-only") return Fault::ErrorOnly;
    if (n == "silent") return Fault::Silent;
    if (n == "none") return Fault::None;
    if (n == "comm-error") return Fault::CommError;
    if (n == "busy") return Fault::Busy;
    if (n == "delayed") return Fault::DelayedInitiated;
    if (n == "delayed-running") return Fault::DelayedRunning;
    return std::nullopt;
}

SimDevice::SimDevice(Options o) : options_(o), state_(o) {}

std::chrono::steady_clock::time_point SimDevice::Now() const {
    return options_.clock ? options_.clock() : std::chrono::steady_clock::now();
}

hart::Address SimDevice::LongAddress() const { return hart::Address::Long(kManufacturer, kDeviceType, options_.deviceId); }

void SimDevice::SetWriteProtected(bool on) { state_.store.Set("write_protect", com::Variant::I4(on ? 1 : 0)); }

void SimDevice::SetTransmitterStatus(int byte, std::uint8_t bits) {
    if (byte < 0 || byte >= kTransmitterStatusBytes) return;
    state_.injected[static_cast<std::size_t>(byte)] = bits;
    // The status bytes are derived from the state, so they are recomputed at once instead of at
    // the next request.
    state_.Refresh();
}

void SimDevice::QueueFaults(const std::vector<Fault>& f, std::optional<std::uint8_t> command) {
    // New faults join the end of the queue, but the command filter is replaced for the whole
    // queue, including faults already waiting. Without a command they apply to any reply.
    faults_.insert(faults_.end(), f.begin(), f.end());
    faultCommand_ = command;
}

hart::TimedReply SimDevice::Transact(std::span<const std::uint8_t> request) {
    bool addressed = false;
    hart::TimedReply out{Answer(request, addressed), hart::WireTime{0}};
    // A request for another station costs this device no time: the one addressed paces the loop.
    if (options_.wire && addressed) {
        std::size_t lead = 0;
        while (lead < request.size() && request[lead] == 0xFF) ++lead;
        // The preambles actually sent count: with five leading 0xFF bytes, `asked` is 5 and they
        // are taken off the request's length. A request without any is timed with the device's own
        // request_preambles.
        int asked = lead ? static_cast<int>(lead) : static_cast<int>(state_.Num("request_preambles"));
        out.time = options_.wire->Transaction(request.size() - lead, asked, out.reply.size(), static_cast<int>(state_.Num("response_preambles")));
    }
    return out;
}

bool SimDevice::Addressed(const hart::Frame& in) const {
    // Command 11 reaches every device at the broadcast address; a short frame carries only command 0.
    return in.address.isLong ? in.address.SameStation(LongAddress()) || (in.command == 11 && in.address.SameStation(hart::Address::Broadcast()))
                             : in.command == 0 && in.address.pollingAddress == state_.Num("polling_address");
}

// Repeats the address rules of Answer without running anything or changing the state, so it can be
// asked beforehand. A change to the rules there belongs here too.
bool SimDevice::Hears(std::span<const std::uint8_t> request) const {
    hart::Frame in;
    try {
        in = hart::ParseFrame(request);
    } catch (const hart::FrameError&) {
        return !CommErrorReply(request).empty();
    }
    if (in.type != hart::FrameType::Request || !Addressed(in)) return false;
    if (in.command != 11 || !in.address.SameStation(hart::Address::Broadcast())) return true;
    // Command 11's own test: a tag of six packed bytes, the device's.
    return in.data.size() >= 6 && hart::UnpackAscii(std::span<const std::uint8_t>(in.data).first(6)) == state_.store.Get("tag").str();
}

Bytes SimDevice::Answer(std::span<const std::uint8_t> request, bool& addressed) {
    hart::Frame in;
    try {
        in = hart::ParseFrame(request);
    } catch (const hart::FrameError&) {
        // A corrupt request gets no answer, unless its address is this device's and only the check
        // byte is wrong: a slave then reports the parity error.
        Bytes reply = CommErrorReply(request);
        addressed = !reply.empty();
        return reply;
    }
    if (in.type != hart::FrameType::Request) return {};
    hart::Address me = LongAddress();
    addressed = Addressed(in);
    if (!addressed) return {};

    // Must come before the command, which otherwise would report the values of the previous
    // request.
    state_.Advance(Now());
    Context ctx{state_, in.data};
    Bytes data;
    try {
        const Command* c = FindCommand(in.command);
        data = c ? Run(*c, ctx) : ctx.Status(kNotImplemented);
    } catch (const hart::Error&) {
        data = ctx.Status(kInvalidValueSelection);  // the device's own failure, never a crash
    }
    // Returning here leaves the cold-start flag and the fault queue untouched for the next reply.
    // `addressed` stays true, so the request still costs loop time.
    if (ctx.silent) return {};
    hart::Frame out;
    out.type = hart::FrameType::Response;
    out.address = in.address.isLong ? me : in.address;
    out.address.primaryMaster = in.address.primaryMaster;
    // Read after the command has run, so a command that changed the burst mode already shows it in
    // its own reply.
    out.address.burst = state_.Num("burst_mode_select") != 0;
    out.command = in.command;
    out.data = std::move(data);
    state_.coldStart = state_.resetPending;  // reported once; a master reset shows it again in the next reply
    state_.resetPending = false;
    Bytes frame = hart::BuildFrame(out);
    // A fault meant for another command stays at the front of the queue until that command comes.
    if (faults_.empty() || (faultCommand_ && *faultCommand_ != in.command)) return frame;
    Fault f = faults_.front();
    faults_.pop_front();
    switch (f) {
        case Fault::ErrorOnly: out.data = ctx.Status(kInvalidValueSelection); return hart::BuildFrame(out);
        // The high bit marks the first status byte as a communication error instead of a response
        // code.
        case Fault::CommError: out.data = {0x80 | kCommLongitudinalParity, 0}; return hart::BuildFrame(out);
        case Fault::Busy: out.data = ctx.Status(kBusy); return hart::BuildFrame(out);
        case Fault::DelayedInitiated: out.data = ctx.Status(kDelayedInitiated); return hart::BuildFrame(out);
        case Fault::DelayedRunning: out.data = ctx.Status(kDelayedRunning); return hart::BuildFrame(out);
        default: break;
    }
    return Spoil(std::move(frame), f);
}

std::vector<Bytes> SimDevice::BurstDue(std::chrono::steady_clock::time_point now) {
    if (state_.Num("burst_mode_select") == 0) {
        nextBurst_.reset();
        return {};
    }
    // With no time set, as after burst mode was off, a frame is due at once. With a period of 1000
    // ms and a frame sent at 0, a call at 3500 sends one frame and makes the next due at 4500.
    if (nextBurst_ && now < *nextBurst_) return {};
    // One frame however long the pause was: a burst reports the present, not the missed periods.
    nextBurst_ = now + options_.burstPeriod;
    state_.Advance(now);
    const Command* c = FindCommand(static_cast<std::uint8_t>(state_.Int("burst_command_number")));
    if (!c) return {};
    Context ctx{state_, {}};
    hart::Frame out;
    out.type = hart::FrameType::Burst;
    out.address = LongAddress();
    // A burst frame goes to each master in turn, so that either may answer in the pause after it.
    out.address.primaryMaster = burstPrimary_;
    burstPrimary_ = !burstPrimary_;
    out.address.burst = true;
    out.command = c->number;
    out.data = Run(*c, ctx);
    return {hart::BuildFrame(out)};
}

// Expects a frame without preambles, so that frame[0] is the delimiter.
Bytes SimDevice::Spoil(Bytes frame, Fault f) const {
    switch (f) {
        case Fault::Checksum: frame.back() ^= 0x5A; break;
        case Fault::ByteCount: {
            // The byte count sits at offset 7 in a long frame (1 + 5 + 1) and at offset 3 in a
            // short one (1 + 1 + 1). Raised by three, it announces bytes that do not follow.
            std::size_t count = ((frame[0] & 0x80) ? 5 : 1) + 2;  // delimiter, address, command
            frame[count] = static_cast<std::uint8_t>(frame[count] + 3);
            break;
        }
        case Fault::Truncate: frame.resize(frame.size() > 4 ? frame.size() - 4 : 1); break;
        case Fault::Silent: frame.clear(); break;
        default: break;
    }
    return frame;
}

// Picks the request apart by hand, since ParseFrame has already refused it. Empty means that this
// device stays silent.
Bytes SimDevice::CommErrorReply(std::span<const std::uint8_t> request) const {
    std::size_t i = 0;
    while (i < request.size() && request[i] == 0xFF) ++i;
    if (i == request.size() || (request[i] & 0x07) != static_cast<int>(hart::FrameType::Request)) return {};
    const std::size_t start = i;
    const bool isLong = request[i] & 0x80;
    const std::size_t addressBytes = isLong ? 5 : 1;
    if (request.size() < start + 1 + addressBytes + 2) return {};
    const std::uint8_t* a = &request[start + 1];
    const std::uint8_t command = request[start + 1 + addressBytes];
    const std::size_t count = request[start + 2 + addressBytes];
    // For five preambles, a long address and no data, the count is at 12 and the check byte at 13,
    // so the request must have exactly 14 bytes.
    const std::size_t end = start + 3 + addressBytes + count;  // the check byte
    if (request.size() != end + 1) return {};  // not only the check byte is wrong
    hart::Frame out;
    out.type = hart::FrameType::Response;
    out.command = command;
    out.data = {0x80 | kCommLongitudinalParity, 0};
    if (isLong) {
        const hart::Address me = LongAddress();
        // The top two bits of the first address byte are the master and burst bits, not part of
        // the device type, and are masked off before comparing.
        const auto type = static_cast<std::uint16_t>((a[0] & 0x3F) << 8 | a[1]);
        const std::uint32_t id = std::uint32_t{a[2]} << 16 | std::uint32_t{a[3]} << 8 | a[4];
        if (type != me.expandedDeviceType || id != me.deviceId) return {};
        out.address = me;
    } else {
        if ((a[0] & 0x3F) != state_.Num("polling_address")) return {};
        out.address = hart::Address::Short(a[0] & 0x3F);
    }
    out.address.primaryMaster = a[0] & 0x80;
    return hart::BuildFrame(out);
}

hart::Bytes InProcessChannel::Transact(std::span<const std::uint8_t> request) {
    hart::Bytes reply = device_.Handle(request);
    // A caller in the same process has no timeout to wait for, so silence is turned into an
    // exception.
    if (reply.empty()) throw hart::TransportError("the embedded device did not answer");
    return reply;
}

}  // namespace host::device
