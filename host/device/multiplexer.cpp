#include "host/device/multiplexer.h"

#include "hostlib/com/variant.h"

namespace host::device {

Multiplexer::Multiplexer(const Options& first, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        Options o = first;
        o.pollingAddress = static_cast<std::uint8_t>(first.pollingAddress + i);
        o.deviceId = (first.deviceId + static_cast<std::uint32_t>(i)) & 0xFFFFFF;
        devices_.push_back(std::make_unique<SimDevice>(o));
        if (count > 1) devices_.back()->values().Set("tag", com::Variant::Str(TagOf(o.pollingAddress)));
    }
}

std::string Multiplexer::TagOf(std::uint8_t pollingAddress) { return "FT-" + std::to_string(101 + pollingAddress); }

hart::Bytes Multiplexer::Handle(std::span<const std::uint8_t> request) {
    for (auto& d : devices_) {
        hart::Bytes reply = d->Handle(request);
        if (!reply.empty()) return reply;
    }
    return {};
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
