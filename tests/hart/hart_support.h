// Helpers shared by the HART tests.
#pragma once

#include <deque>
#include <ostream>

#include "host/hart/channel.h"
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

// A device double that answers with the frames it was given, in order, and keeps the requests.
class ScriptedChannel final : public host::hart::CommandChannel {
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

}  // namespace hart_test
