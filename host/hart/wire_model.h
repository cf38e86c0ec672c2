// Time on a HART FSK loop: what a transaction costs at the line's bit rate. The embedded device and
// the HART-IP server both pace their replies with it; HART-IP over a network adds nothing to it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace host::hart {

using WireTime = std::chrono::microseconds;

// Every character on the loop is 11 bits: start bit, 8 data bits, odd parity, stop bit.
inline constexpr int kBitsPerCharacter = 11;
// A frame carries 5 to 20 preambles (0xFF) before its delimiter.
inline constexpr int kMinPreambles = 5, kMaxPreambles = 20;

struct WireModel {
    double bitsPerSecond = 1200;  // Bell 202 FSK
    // The device's turnaround, from the end of the request to the first preamble of the reply.
    // HART's timing rules let a slave take up to 28 character times (256 ms at 1200 bit/s) before a
    // master gives up on it; devices answer in a few tens of milliseconds.
    WireTime turnaround{std::chrono::milliseconds(30)};
    // After a reply, the master that sent the request keeps the line free for the other master for
    // RT2, 8 character times, before it sends again.
    int gapCharacters = 8;
    // Characters a master waits for a reply that does not come (the slave time-out).
    int timeoutCharacters = 28;

    WireTime Characters(double n) const;
    // The whole transaction: the request's preambles and bytes, the turnaround, the reply's preambles
    // and bytes, and the gap before the next request. Preamble counts are held to 5..20. A missing
    // reply (replyBytes 0) costs the request and the time-out.
    WireTime Transaction(std::size_t requestBytes, int requestPreambles, std::size_t replyBytes, int replyPreambles) const;
    // The longest a master may wait for a whole reply of `replyBytes` on this line: the request and
    // the reply with the most preambles, the slave's whole time-out between them.
    WireTime ReplyDeadline(std::size_t requestBytes, std::size_t replyBytes) const;
};

// A device's reply (empty: none) and how long its transaction keeps the loop.
struct TimedReply {
    std::vector<std::uint8_t> reply;
    WireTime time{0};
};

// Counts the modelled time of the transactions passed through it and, when `sleep`, waits it out
// so that a host sees a real loop's pace; without sleeping it is a virtual clock for benches and
// tests. Safe to share between threads.
class WireClock {
public:
    explicit WireClock(WireModel model, bool sleep) : model_(model), sleep_(sleep) {}
    const WireModel& model() const { return model_; }

    // Adds one transaction (and sleeps it out when asked); its time.
    WireTime Transaction(std::size_t requestBytes, int requestPreambles, std::size_t replyBytes, int replyPreambles);

    WireTime elapsed() const;
    std::size_t transactions() const;

private:
    const WireModel model_;
    const bool sleep_;
    mutable std::mutex mutex_;
    WireTime elapsed_{0};
    std::size_t transactions_ = 0;
};

}  // namespace host::hart
