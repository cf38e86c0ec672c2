// ddhost scan as a commissioning engineer meets it: a loop at 1200 bit/s, and a gateway that lets one
// device answer at every polling address.
#include <gtest/gtest.h>

#include "host/device/sim_device.h"
#include "host/hart/frame.h"
#include "tests/e2e/process.h"
#include "tests/hart/loopback_server.h"

namespace {

using namespace host::hart;

bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// A command 0 on a 1200 bit/s loop takes longer than the 300 ms a fast link gets: the wait comes from
// the slowest loop a gateway may have behind it.
TEST(Scan, FindsTheDeviceOnASlowLoop) {
    e2e::Sim sim({"--line-speed", "1200"});
    e2e::Outcome o = e2e::Ddhost({"scan", "--device", sim.Url(), "--last-address", "1"});
    EXPECT_EQ(o.status, 0) << o.err << o.out;
    EXPECT_TRUE(Has(o.out, "1 device at polling addresses 0 to 1")) << o.out;
    EXPECT_TRUE(Has(o.out, "FT-101")) << o.out;
}

// One device behind a gateway that answers for every polling address is one device, with a warning.
TEST(Scan, OneDeviceAtManyAddressesIsCountedOnceAndNamed) {
    host::device::SimDevice device;  // reached by the server's thread alone
    hart_test::LoopbackServer server{{}, [&device](std::span<const std::uint8_t> bytes) {
                                         Frame f = ParseFrame(bytes);
                                         const bool poll = !f.address.isLong;
                                         const std::uint8_t asked = f.address.pollingAddress;
                                         if (poll) f.address.pollingAddress = 0;
                                         Bytes reply = device.Handle(BuildFrame(f));
                                         if (!poll || reply.empty()) return reply;
                                         Frame r = ParseFrame(reply);
                                         r.address.pollingAddress = asked;
                                         return BuildFrame(r);
                                     }};
    e2e::Outcome o = e2e::Ddhost({"scan", "--device", server.Endpoint().ToString(), "--last-address", "3"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(Has(o.out, "1 device at polling addresses 0 to 3")) << o.out;
    EXPECT_TRUE(Has(o.out, "warning: device id 00A41C answers at 4 addresses (0, 1, 2, 3): one device, counted once")) << o.out;
}

}  // namespace
