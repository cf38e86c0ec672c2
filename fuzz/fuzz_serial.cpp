// Bytes off a serial line are untrusted: the frame reader finds frames in noise, with the driver's
// parity marks or without, fed in pieces of any size. Each frame it yields runs from a delimiter to
// the end its byte count gives; a line that never goes quiet (endless preambles, noise, frames cut
// off) holds no more than one frame's bytes. Anything else, or a crash, is a finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/hart/serial_link.h"

namespace serial = host::hart::serial;

namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz_serial: %s\n", what.c_str());
    std::abort();
}

// A frame as the reader must hand it over: a delimiter of an asynchronous frame, then the address,
// the command, the byte count and that many bytes, then the check byte.
void CheckFrame(const host::hart::Bytes& f) {
    if (f.empty()) Fail("an empty frame");
    const std::uint8_t d = f[0];
    const int type = d & 0x07;
    if ((d & 0x18) != 0 || (type != 1 && type != 2 && type != 6)) Fail("a frame that starts with no delimiter");
    const std::size_t header = 1 + ((d & 0x80) ? 5u : 1u) + ((d >> 5) & 0x03u) + 2;
    if (f.size() < header + 1) Fail("a frame shorter than its header");
    if (f.size() != header + f[header - 1] + 1u) Fail("a frame whose length is not its byte count's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const bool marked = in.ConsumeBool();
    // Now and then the line runs on: endless preambles, or the input said over and over.
    const int runOn = in.ConsumeIntegralInRange(0, 2);
    serial::Receiver rx(marked);
    auto drain = [&rx] {
        while (auto f = rx.Take()) CheckFrame(*f);
    };
    std::vector<std::uint8_t> said;
    while (in.remaining_bytes() > 0) {
        const std::size_t piece = in.ConsumeIntegralInRange<std::size_t>(1, 64);
        const std::vector<std::uint8_t> bytes = in.ConsumeBytes<std::uint8_t>(piece);
        rx.Feed(bytes);
        drain();
        said.insert(said.end(), bytes.begin(), bytes.end());
    }
    if (runOn == 1) said.assign(4096, 0xFF);
    // Some 64 KiB more: the reader's memory must not grow with a line that never goes quiet (the
    // run's RSS limit would catch it).
    for (std::size_t fed = 0; runOn != 0 && !said.empty() && fed < (64u << 10); fed += said.size()) {
        rx.Feed(said);
        drain();
    }
    return 0;
}
