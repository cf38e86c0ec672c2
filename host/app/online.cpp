/*
 * Opens the road to a device, identifies it, and checks that the description fits before any of
 * the description's commands can be sent. The order in the constructor matters: the identity read
 * first supplies both the comparison and the long address that the command sender is built with.
 * For HART-IP roads, KeepAliveDue works out when silence has lasted long enough, and KeepAlive
 * acts on it.
 */
#include "host/app/online.h"

#include <algorithm>
#include <cstdio>

namespace host::app {

Online::Online(Kernel& k, std::string_view where, const OnlineOptions& options)
    : Online(k, device::Connect(where, options.device, options.link), options.ignoreIdentity) {}

Online::Online(Kernel& k, device::Connection connection, bool ignoreIdentity) : conn_(std::move(connection)), commands_(k) {
    id_ = hart::Identify(*conn_.channel, conn_.polling);
    if (!ignoreIdentity) {
        // Mismatch gives the reason as text, or nothing when the description fits. Throwing here
        // ends construction before device_ exists.
        if (auto why = hart::DescribedBy(k).Mismatch(id_))
            throw IdentityError("the description does not describe the device at " + conn_.channel->Describe() + ": " + *why);
    }
    device_ = std::make_unique<env::DeviceCommands>(k, commands_, *conn_.channel, id_.LongAddress());
}

std::string Online::Describe() const {
    const bool ip = dynamic_cast<const hart::ip::Client*>(conn_.channel.get()) != nullptr;
    std::string road = ip ? "HART-IP device at " + conn_.channel->Describe() : conn_.channel->Describe();
    char id[16];
    // Padded to six hex digits, so an id of 0x1A2B is shown as 001A2B.
    std::snprintf(id, sizeof id, "%06X", id_.deviceId);
    return road + " (manufacturer " + std::to_string(id_.manufacturer) + ", device type " +
           std::to_string(id_.deviceType) + ", device id " + id + ")";
}

env::RunOptions Online::MethodOptions(int maxCommands) {
    env::RunOptions o;
    o.maxCommands = maxCommands;
    // The lambda holds this object's address, so the returned options must not be used after this
    // Online is gone.
    o.responseText = [this](std::int32_t command, std::int32_t code) { return commands_.ResponseDescription(command, code); };
    return o;
}

std::optional<std::chrono::steady_clock::time_point> Online::KeepAliveDue(std::chrono::milliseconds probe) const {
    auto* ip = dynamic_cast<hart::ip::Client*>(conn_.channel.get());
    if (!ip) return std::nullopt;
    auto every = probe;
    // With a probe of 1500 ms, a granted 3000 ms gives 1000 ms, while 30000 ms leaves 1500 ms. An
    // inactivity time of 0 leaves the probe alone.
    if (ip->inactivity().count() > 0) every = std::min(every, ip->inactivity() / 3);
    return ip->lastRequest() + every;
}

bool Online::KeepAlive(std::chrono::milliseconds probe) {
    auto due = KeepAliveDue(probe);
    if (!due || std::chrono::steady_clock::now() < *due) return false;
    // The cast needs no check of its own: KeepAliveDue returns a time only when the channel is a
    // hart::ip::Client.
    static_cast<hart::ip::Client*>(conn_.channel.get())->KeepAlive();
    return true;
}

}  // namespace host::app
