/*
 * Builds a row of simulated devices from one set of options and carries requests to them in two
 * ways. Handle puts a request to the whole row and merges what comes back. LoopOf finds the device
 * that would answer without running the command, and Transact then runs it on that device's
 * channel and returns the time it took. In both ways, colliding replies go through Garbled. A
 * device's loop number is its position in the order of construction, whatever its address becomes
 * later.
 */
#include "host/device/multiplexer.h"

#include <algorithm>

#include "hostlib/com/variant.h"

namespace host::device {

Multiplexer::Multiplexer(const Options& first, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        Options o = first;
        o.pollingAddress = static_cast<std::uint8_t>(first.pollingAddress + i);
        // The device id has 24 bits, so it wraps: 0xFFFFFF plus 1 becomes 0.
        o.deviceId = (first.deviceId + static_cast<std::uint32_t>(i)) & 0xFFFFFF;
        devices_.push_back(std::make_unique<SimDevice>(o));
        if (count > 1) devices_.back()->values().Set("tag", com::Variant::Str(TagOf(o.pollingAddress)));
    }
}

std::string Multiplexer::TagOf(std::uint8_t pollingAddress) { return "FT-" + std::to_string(101 + pollingAddress); }

namespace {

// Two slaves answering at once: their signals add up on the loop and the master hears a frame
// that is neither (its check byte made certain not to fit).
hart::Bytes Garbled(const std::vector<hart::Bytes>& replies) {
    // At least one reply must hold a byte, because back() below needs one. Both callers drop empty
    // replies and come here only with two or more.
    hart::Bytes out;
    for (const auto& r : replies) {
        if (r.size() > out.size()) out.resize(r.size(), 0);
        for (std::size_t i = 0; i < r.size(); ++i) out[i] |= r[i];
    }
    // The check byte is the XOR of all bytes before it. Should the merged last byte happen to
    // match, it is inverted, so the mixture fails the parity check.
    std::uint8_t parity = 0;
    for (std::size_t i = 0; i + 1 < out.size(); ++i) parity ^= out[i];
    if (out.back() == parity) out.back() ^= 0xFF;
    return out;
}

}  // namespace

hart::Bytes Multiplexer::Handle(std::span<const std::uint8_t> request) {
    // Every device on the loop hears every request.
    std::vector<hart::Bytes> replies;
    for (auto& d : devices_)
        if (hart::Bytes reply = d->Handle(request); !reply.empty()) replies.push_back(std::move(reply));
    if (replies.empty()) return {};
    if (replies.size() == 1) return std::move(replies.front());
    return Garbled(replies);
}

std::optional<std::size_t> Multiplexer::LoopOf(std::span<const std::uint8_t> request) const {
    for (std::size_t i = 0; i < devices_.size(); ++i)
        if (devices_[i]->Hears(request)) return i;
    return std::nullopt;
}

hart::TimedReply Multiplexer::Transact(std::size_t loop, std::span<const std::uint8_t> request) {
    std::vector<std::size_t> others;
    for (std::size_t i = 0; i < devices_.size(); ++i)
        if (i != loop && devices_[i]->Hears(request)) others.push_back(i);
    // An unknown loop number makes at() throw std::out_of_range.
    hart::TimedReply out = devices_.at(loop)->Transact(request);
    if (others.empty()) return out;
    std::vector<hart::Bytes> replies;
    if (!out.reply.empty()) replies.push_back(std::move(out.reply));
    for (std::size_t i : others) {
        hart::TimedReply r = devices_[i]->Transact(request);
        // The channels run side by side, so the longest time counts, not the sum: 300 ms and 450
        // ms give 450 ms.
        out.time = std::max(out.time, r.time);
        if (!r.reply.empty()) replies.push_back(std::move(r.reply));
    }
    out.reply = replies.empty() ? hart::Bytes{} : replies.size() == 1 ? std::move(replies.front()) : Garbled(replies);
    return out;
}

namespace {

// The devices' burst frames, once the simulated device can give them; until then there are none.
template <typename Device>
std::vector<hart::Bytes> DueOf(Device& d, std::chrono::steady_clock::time_point now) {
    if constexpr (requires { d.BurstDue(now); }) {
        return d.BurstDue(now);
    } else {
        (void)d;
        (void)now;
        return {};
    }
}

}  // namespace

std::vector<hart::Bytes> Multiplexer::BurstDue(std::chrono::steady_clock::time_point now) {
    std::vector<hart::Bytes> due;
    for (auto& d : devices_) {
        auto frames = DueOf(*d, now);
        due.insert(due.end(), std::make_move_iterator(frames.begin()), std::make_move_iterator(frames.end()));
    }
    return due;
}

}  // namespace host::device
