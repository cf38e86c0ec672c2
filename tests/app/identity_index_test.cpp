// The host's checks of what a device says: that it is a device the description describes (command
// 0), and that a reply by index is for the index asked for. The embedded device sits behind a road
// that rewrites frames, as a device that misbehaves would.
#include <functional>

#include <gtest/gtest.h>

#include "host/app/online.h"
#include "host/app/upload.h"
#include "tests/support/fixture.h"

namespace {

using namespace host::hart;
using host::app::Online;

// The embedded device behind hooks that may change each request before the device sees it and each
// reply after.
class Rewriting final : public FrameLink {
public:
    Rewriting(host::device::SimDevice& device, std::function<void(Frame&)> request, std::function<void(Frame&)> reply)
        : device_(device), request_(std::move(request)), reply_(std::move(reply)) {}
    Bytes Transact(std::span<const std::uint8_t> bytes) override {
        Frame f = ParseFrame(bytes);
        if (request_) request_(f);
        Bytes out = device_.Handle(BuildFrame(f));
        if (out.empty()) throw TransportError("no reply");
        Frame r = ParseFrame(out);
        if (reply_) reply_(r);
        return BuildFrame(r);
    }
    std::string Describe() const override { return "rewriting road"; }

private:
    host::device::SimDevice& device_;
    std::function<void(Frame&)> request_, reply_;
};

class DeviceChecks : public testing_support::LeakCheck {
protected:
    std::unique_ptr<host::Kernel> k;
    void SetUp() override {
        LeakCheck::SetUp();
        k = testing_support::MakeKernel();
    }
    void TearDown() override {
        k.reset();
        LeakCheck::TearDown();
    }
    std::unique_ptr<Online> Connect(std::function<void(Frame&)> request, std::function<void(Frame&)> reply,
                                    bool ignoreIdentity = false) {
        host::device::Connection c;
        c.device = std::make_unique<host::device::SimDevice>();
        c.channel = std::make_unique<Rewriting>(*c.device, std::move(request), std::move(reply));
        return std::make_unique<Online>(*k, std::move(c), ignoreIdentity);
    }
};

TEST_F(DeviceChecks, ADeviceTheDescriptionDoesNotDescribeIsRefusedUnlessTheUserSaysSo) {
    EXPECT_NO_THROW(Connect({}, {}));
    struct Case {
        std::size_t at;  // in command 0's data: 3 manufacturer, 4 device type, 7 device revision
        std::uint8_t value;
        const char* reason;
    };
    for (const Case& c : {Case{3, 18, "manufacturer 18 is not the description's (17)"},
                          Case{4, 79, "device type 79 is not the description's (78)"},
                          Case{7, 254, "device revision 254 is outside the description's 0 to 253"}}) {
        auto change = [&](Frame& r) {
            if (r.command == 0) r.data[c.at] = c.value;
        };
        try {
            Connect({}, change);
            ADD_FAILURE() << c.reason << ": taken";
        } catch (const host::app::IdentityError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        auto online = Connect({}, change, true);
        EXPECT_EQ(c.at == 3 ? online->identity().manufacturer : c.at == 4 ? online->identity().deviceType : online->identity().deviceRevision,
                  c.value);
    }
}

TEST_F(DeviceChecks, AReplyForAnotherIndexEndsTheUploadWithNothingOfItStored) {
    // Asked for index 54 (timeconst1), the device answers for 83 (pulsewidth).
    auto online = Connect(
        [](Frame& f) {
            if (f.command == 144 && f.data.size() == 1 && f.data[0] == 54) f.data[0] = 83;
        },
        {});
    try {
        host::app::Upload(*k, *online);
        FAIL() << "no error";
    } catch (const Error& e) {
        std::string what = e.what();
        EXPECT_NE(what.find("index 54: command 144: the reply is for variable_array_index 83, the request was for 54"),
                  std::string::npos)
            << what;
    }
    // timeconst1 holds what command 15 read, not pulsewidth's value.
    const auto& device = online->embedded()->values();
    ASSERT_FALSE(device.Get("timeconst1") == device.Get("pulsewidth"));
    EXPECT_EQ(k->Value("timeconst1"), device.Get("timeconst1"));
    EXPECT_TRUE(k->Value("pulsewidth").empty());
    EXPECT_EQ(k->Value("variable_array_index"), com::Variant::I4(54));
}

}  // namespace
