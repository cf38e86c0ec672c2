// The road to a device: one request frame out, one reply frame back. The embedded simulated device,
// HART-IP and test doubles implement it; method environments and the main job use it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/hart/codec.h"

namespace host::hart {

// No reply, a broken connection, a refused session.
struct TransportError : Error {
    using Error::Error;
};

class FrameLink {
public:
    virtual ~FrameLink() = default;
    // Sends a whole frame (delimiter to checksum; preambles are the channel's business) and returns
    // the reply frame as it came. Throws TransportError when none comes.
    virtual Bytes Transact(std::span<const std::uint8_t> request) = 0;
    virtual std::string Describe() const = 0;
    // The burst frames heard so far and not yet handed out (delimiter to check byte, as they came),
    // without waiting for more. A road that hears none has none.
    virtual std::vector<Bytes> HeardBursts() { return {}; }
};

}  // namespace host::hart
