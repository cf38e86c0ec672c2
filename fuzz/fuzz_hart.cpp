// Bytes from a device or a network are untrusted: the frame parser, reply decoding into a staging
// list, HART-IP message framing and the simulated device's request handling. Each either answers or
// refuses with its own error (host::hart::Error); anything else escaping, or a crash, is a finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "fuzz/fuzz_input.h"
#include "host/device/sim_device.h"
#include "host/hart/codec.h"
#include "host/hart/frame.h"
#include "host/hart/hartip.h"

using namespace ddfuzz;
namespace hart = host::hart;

namespace {

// A parsed frame built again gives the bytes it came from, when its delimiter carries nothing the
// builder does not write (expansion bytes, physical layer).
void ParseFrameBytes(const hart::Bytes& bytes) {
    hart::Frame f;
    try {
        f = hart::ParseFrame(bytes);
    } catch (const hart::FrameError&) {
        return;
    }
    std::size_t start = 0;
    while (bytes[start] == 0xFF) ++start;
    if ((bytes[start] & 0x78) != 0) return;
    if (hart::BuildFrame(f) != hart::Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end()))
        Fail("ParseFrame", "frame does not build back: " + hart::Hex(bytes));
}

// A layout as a command record yields one: fields of wire types the record's type codes allow,
// masks, constants, info items and now and then an unresolved item.
hart::Layout ConsumeLayout(FuzzedDataProvider& in, bool& plain) {
    hart::Layout layout;
    plain = true;
    const int n = in.ConsumeIntegralInRange(0, 12);
    for (int i = 0; i < n; ++i) {
        switch (in.ConsumeIntegralInRange(0, 15)) {
            case 0: layout.push_back(hart::Field::Const(in.ConsumeIntegral<int32_t>(), in.ConsumeIntegralInRange(1, 4))); break;
            case 1: layout.push_back(hart::Field::Missing()); break;
            default: {
                static constexpr int32_t kCodes[] = {0, 2, 3, 4, 5, 7, 8, 11, 1, 9};
                int32_t code = kCodes[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kCodes) - 1)];
                auto type = hart::WireTypeOf(code, in.ConsumeIntegralInRange(0, 40));
                if (!type) continue;
                std::uint32_t mask = 0;
                if (type->encoding != hart::Encoding::Float && type->size <= 4 && in.ConsumeIntegralInRange(0, 3) == 0) {
                    mask = in.ConsumeIntegral<std::uint32_t>();
                    plain = false;
                }
                auto f = hart::Field::Var("f" + std::to_string(i), type->encoding, type->size, mask);
                f.info = in.ConsumeIntegralInRange(0, 7) == 0;
                layout.push_back(std::move(f));
            }
        }
    }
    return layout;
}

// Decoding never reads outside the data; a plain layout's values, written back with Encode, decode
// to the same values.
void DecodeReplyBytes(FuzzedDataProvider& in) {
    bool plain = true;
    const hart::Layout layout = ConsumeLayout(in, plain);
    const std::string rest = in.ConsumeRemainingBytesAsString();
    const hart::Bytes data(rest.begin(), rest.end());
    hart::Reply reply;
    try {
        reply = hart::DecodeReply(layout, data);
    } catch (const hart::Error&) {
        return;
    }
    if (!plain || reply.statusOnly) return;
    hart::MapValues store;
    for (const hart::Field& f : layout)
        if (f.kind == hart::Field::Kind::Variable) store.Set(f.name, com::Variant());  // info items encode as empty
    hart::Commit(reply.values, store);
    hart::Bytes again;
    try {
        again = hart::Encode(layout, store);
    } catch (const hart::Error&) {
        return;  // some decoded texts and dates are no valid input
    }
    hart::Staged second = hart::Decode(layout, again);
    if (second != reply.values) Fail("Decode", "values do not survive Encode and Decode: " + hart::Hex(data));
}

// HART-IP: a stream is taken apart message by message; each Take consumes or waits.
void HartIpBytes(FuzzedDataProvider& in) {
    const bool datagram = in.ConsumeBool();
    const std::string rest = in.ConsumeRemainingBytesAsString();
    hart::Bytes stream(rest.begin(), rest.end());
    try {
        if (datagram) {
            hart::ip::ParseDatagram(stream);
            return;
        }
        while (!stream.empty()) {
            const std::size_t before = stream.size();
            auto m = hart::ip::Take(stream);
            if (!m) break;
            if (stream.size() >= before) Fail("Take", "a message consumed no bytes");
            if (hart::ip::Serialize(*m).size() != before - stream.size()) Fail("Take", "message size differs from the bytes taken");
        }
    } catch (const hart::Error&) {
    }
}

// A short conversation with a fresh simulated device: frames mostly well formed (so they reach the
// command handling), addressed to it or not, with arbitrary data; now and then raw bytes. Every
// answer is a response frame to the same command.
void TalkToDevice(FuzzedDataProvider& in) {
    host::device::SimDevice device;
    const hart::Address me = device.LongAddress();
    for (int i = 0; i < 8 && in.remaining_bytes() > 0; ++i) {
        hart::Bytes request;
        if (in.ConsumeIntegralInRange(0, 7) == 0) {
            request = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 300));
        } else {
            hart::Frame f;
            switch (in.ConsumeIntegralInRange(0, 5)) {
                case 0: f.address = hart::Address::Short(in.ConsumeIntegral<std::uint8_t>()); break;
                case 1: f.address = hart::Address::Broadcast(); break;
                case 2: f.address = hart::Address::Long(in.ConsumeIntegral<std::uint8_t>(), in.ConsumeIntegral<std::uint8_t>(),
                                                        in.ConsumeIntegral<std::uint32_t>()); break;
                default: f.address = me; break;
            }
            f.type = in.ConsumeIntegralInRange(0, 15) == 0 ? hart::FrameType::Response : hart::FrameType::Request;
            f.command = in.ConsumeIntegral<std::uint8_t>();
            f.data = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 40));
            request = hart::BuildFrame(f, in.ConsumeIntegralInRange(0, 5));
            if (in.ConsumeIntegralInRange(0, 15) == 0 && !request.empty())
                request[in.ConsumeIntegralInRange<std::size_t>(0, request.size() - 1)] ^= in.ConsumeIntegral<std::uint8_t>();
        }
        hart::Bytes reply = device.Handle(request);
        if (reply.empty()) continue;
        hart::Frame got;
        try {
            got = hart::ParseFrame(reply);
        } catch (const hart::FrameError& e) {
            Fail("SimDevice", std::string("reply is no frame: ") + e.what());
        }
        hart::Frame sent;
        try {
            sent = hart::ParseFrame(request);
        } catch (const hart::FrameError&) {
            // Only a request for this device whose check byte is wrong: answered with the
            // communication error that says so.
            if (got.data.size() < 2 || !(got.data[0] & 0x80)) Fail("SimDevice", "a corrupt request answered without a communication error");
            continue;
        }
        if (got.type != hart::FrameType::Response || got.command != sent.command)
            Fail("SimDevice", "answer is no response to command " + std::to_string(sent.command));
        if (got.data.size() < 2) Fail("SimDevice", "answer without response code and status");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0: {
            const std::string rest = in.ConsumeRemainingBytesAsString();
            ParseFrameBytes(hart::Bytes(rest.begin(), rest.end()));
            break;
        }
        case 1: DecodeReplyBytes(in); break;
        case 2: HartIpBytes(in); break;
        default: TalkToDevice(in); break;
    }
    return 0;
}
