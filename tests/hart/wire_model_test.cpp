// Time on the loop: the arithmetic of a transaction, and the simulated device paced by it.
#include <gtest/gtest.h>

#include "host/device/sim_device.h"
#include "host/hart/master.h"
#include "host/hart/wire_model.h"

namespace {

using host::hart::WireModel;
using host::hart::WireTime;

TEST(WireModel, TransactionTimeCountsPreamblesCharactersTurnaroundAndGap) {
    struct Case {
        const char* what;
        double bps;
        std::size_t requestBytes;
        int requestPreambles;
        std::size_t replyBytes;
        int replyPreambles;
        long long micros;
    };
    // At 1200 bit/s a character (11 bits) takes 9166.7 us. Command 0 in a short frame: 5 bytes out,
    // 19 back.
    const Case cases[] = {
        // 10 characters out, 30 ms turnaround, 24 back, 8 of gap.
        {"command 0 at 1200", 1200, 5, 5, 19, 5, 91667 + 30000 + 220000 + 73333},
        {"twice the rate halves the characters", 2400, 5, 5, 19, 5, 45833 + 30000 + 110000 + 36667},
        {"preambles held to 5..20", 1200, 5, 2, 19, 30, 91667 + 30000 + 357500 + 73333},
        {"more preambles asked, more time", 1200, 5, 10, 19, 5, 137500 + 30000 + 220000 + 73333},
        {"no reply: the request and the time-out", 1200, 5, 5, 0, 5, 91667 + 256667},
    };
    for (const auto& c : cases) {
        WireModel m;
        m.bitsPerSecond = c.bps;
        WireTime t = m.Transaction(c.requestBytes, c.requestPreambles, c.replyBytes, c.replyPreambles);
        EXPECT_EQ(t.count(), c.micros) << c.what;
    }
    WireModel off;
    off.bitsPerSecond = 0;
    off.turnaround = WireTime{0};
    EXPECT_EQ(off.Transaction(5, 5, 19, 5).count(), 0) << "no bit rate, no time";
}

TEST(WireModel, PacedDeviceCountsEachTransactionItAnswersOnAVirtualClock) {
    host::device::Options o;
    o.wire = std::make_shared<host::hart::WireClock>(WireModel{}, false);
    host::device::SimDevice device(o);
    host::device::InProcessChannel channel(device);
    host::hart::Identify(channel, 0);
    EXPECT_EQ(o.wire->transactions(), 1u);
    EXPECT_EQ(o.wire->elapsed(), WireModel{}.Transaction(5, 5, 19, 5)) << "the device's own preamble counts";

    // Its response preambles are the device's: more of them make the reply longer.
    device.values().Set("response_preambles", com::Variant::I4(20));
    host::hart::Identify(channel, 0);
    EXPECT_EQ(o.wire->elapsed(), WireModel{}.Transaction(5, 5, 19, 5) + WireModel{}.Transaction(5, 5, 19, 20));

    // A request for another polling address is not this device's time.
    EXPECT_THROW(host::hart::Identify(channel, 3), host::hart::TransportError);
    EXPECT_EQ(o.wire->transactions(), 2u);
}

}  // namespace
