/*
 * Turns character counts into time on the line and keeps a running total of it. WireModel works
 * out a transaction from its own fields and changes nothing, while WireClock adds each result to a
 * total under its mutex and may sleep it out.
 */
#include "host/hart/wire_model.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace host::hart {

WireTime WireModel::Characters(double n) const {
    // A rate of zero or less makes the line free of cost. At 1200 bit/s one character is 11 * 1e6
    // / 1200, rounded to 9167 microseconds.
    if (bitsPerSecond <= 0) return WireTime{0};
    return WireTime{static_cast<WireTime::rep>(std::llround(n * kBitsPerCharacter * 1e6 / bitsPerSecond))};
}

WireTime WireModel::Transaction(std::size_t requestBytes, int requestPreambles, std::size_t replyBytes, int replyPreambles) const {
    auto preambles = [](int n) { return static_cast<double>(std::clamp(n, kMinPreambles, kMaxPreambles)); };
    WireTime request = Characters(preambles(requestPreambles) + static_cast<double>(requestBytes));
    if (replyBytes == 0) return request + Characters(timeoutCharacters);
    return request + turnaround + Characters(preambles(replyPreambles) + static_cast<double>(replyBytes)) + Characters(gapCharacters);
}

WireTime WireModel::ReplyDeadline(std::size_t requestBytes, std::size_t replyBytes) const {
    return Characters(2.0 * kMaxPreambles + static_cast<double>(requestBytes + replyBytes) + timeoutCharacters);
}

WireTime WireClock::Transaction(std::size_t requestBytes, int requestPreambles, std::size_t replyBytes, int replyPreambles) {
    WireTime t = model_.Transaction(requestBytes, requestPreambles, replyBytes, replyPreambles);
    {
        std::lock_guard lock(mutex_);
        elapsed_ += t;
        ++transactions_;
    }
    // The sleep comes after the lock is released, so other threads can add or read totals
    // meanwhile.
    if (sleep_) std::this_thread::sleep_for(t);
    return t;
}

WireTime WireClock::elapsed() const {
    std::lock_guard lock(mutex_);
    return elapsed_;
}

std::size_t WireClock::transactions() const {
    std::lock_guard lock(mutex_);
    return transactions_;
}

}  // namespace host::hart
