// The host as HART master: frames out, replies checked and read into a value store.
#pragma once

#include <chrono>
#include <cstdint>

#include "host/hart/frame_link.h"
#include "host/hart/frame.h"

namespace host::hart {

// Sends `request` and returns the parsed reply, which must be a response to the same command from
// the station addressed (any long address answers a broadcast). FrameError otherwise.
Frame Exchange(FrameLink& channel, const Frame& request);

// How the master re-sends, as HART masters do: a communication error reported by the device, a
// corrupt reply and a missing one are retried `retries` times; busy (32) and delayed responses (33,
// 34) are re-sent, after `pause`, until the real answer comes or `busyFor` has passed.
struct RetryPolicy {
    int retries = 3;
    std::chrono::milliseconds busyFor{10000};
    std::chrono::milliseconds pause{20};
};
void SetRetryPolicy(const RetryPolicy& policy);  // for every Transact of the process from now on
RetryPolicy CurrentRetryPolicy();

// Response codes a device gives while it has no answer yet: ask again.
inline bool IsTransient(std::uint8_t responseCode) { return responseCode >= 32 && responseCode <= 34; }

// One command through layouts: the request data from `store`, the reply parsed in full before any
// value is written, then all reply values committed together (the status items alone for an
// error-only reply). A corrupt reply, or one that echoes another index than the request carried
// (an item flagged INDEX), throws and leaves `store` untouched. Re-sent by the retry policy first.
Reply Transact(FrameLink& channel, const Address& to, std::uint8_t command, const Layout& request,
               const Layout& reply, ValueStore& store);

// The reply of commands 0 and 11 as every HART 5 device gives it, under the variable names of the
// universal description.
const Layout& IdentityReply();

struct Identity {
    std::uint8_t manufacturer = 0;
    std::uint8_t deviceType = 0;
    std::uint8_t requestPreambles = 0;
    std::uint8_t universalRevision = 0;
    std::uint8_t deviceRevision = 0;
    std::uint8_t softwareRevision = 0;
    std::uint8_t hardwareRevision = 0;  // 5 bits
    std::uint8_t physicalSignaling = 0; // 3 bits
    std::uint8_t flags = 0;
    std::uint32_t deviceId = 0;
    std::uint8_t deviceStatus = 0;
    Bytes reply;  // the reply's data as it came: the values a description gives command 0
    Address LongAddress() const { return Address::Long(manufacturer, deviceType, deviceId); }
};

// Command 0 in a short frame to `polling`. Throws FrameError for a corrupt or error reply.
Identity Identify(FrameLink& channel, std::uint8_t polling = 0);

}  // namespace host::hart
