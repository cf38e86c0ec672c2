// Helpers shared by the HART tests.
#pragma once

#include <deque>
#include <ostream>

#include "host/device/parameters.h"
#include "host/hart/frame_link.h"
#include "host/hart/master.h"
#include "hostlib/com/variant.h"

namespace com {
// Readable values in failure messages.
inline void PrintTo(const Variant& v, std::ostream* os) {
    *os << v.typeName() << ":";
    if (v.isText()) *os << '"' << v.str() << '"';
    else if (auto n = v.number()) *os << *n;
}
}  // namespace com

namespace hart_test {

// A master that sends each command once, for tests of what a single bad reply does.
struct NoRetries {
    NoRetries() : saved(host::hart::CurrentRetryPolicy()) {
        host::hart::RetryPolicy once = saved;
        once.retries = 0;
        once.busyFor = std::chrono::milliseconds(0);
        host::hart::SetRetryPolicy(once);
    }
    ~NoRetries() { host::hart::SetRetryPolicy(saved); }
    NoRetries(const NoRetries&) = delete;
    NoRetries& operator=(const NoRetries&) = delete;
    host::hart::RetryPolicy saved;
};

// A device double that answers with the frames it was given, in order, and keeps the requests.
class ScriptedChannel final : public host::hart::FrameLink {
public:
    std::deque<host::hart::Bytes> replies;
    std::vector<host::hart::Bytes> requests;
    host::hart::Bytes Transact(std::span<const std::uint8_t> request) override {
        requests.emplace_back(request.begin(), request.end());
        if (replies.empty()) throw host::hart::TransportError("no reply scripted");
        auto r = std::move(replies.front());
        replies.pop_front();
        return r;
    }
    std::string Describe() const override { return "scripted"; }
};

// A data item as the simulated device types it.
inline host::hart::Field F(const char* name) {
    auto t = host::device::DeviceWireType(name);
    return host::hart::Field::Var(name, t->encoding, t->size);
}

// A reply layout: response code and device status, then `items`.
inline host::hart::Layout WithStatus(host::hart::Layout items) {
    using host::hart::Encoding;
    using host::hart::Field;
    items.insert(items.begin(), {Field::Var("response_code", Encoding::Enumerated, 1), Field::Var("device_status", Encoding::BitEnumerated, 1)});
    return items;
}

}  // namespace hart_test
