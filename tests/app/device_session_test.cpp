// The device session every front end holds: connected, lost, connected again, and started from the
// store's values when they are given.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "host/app/device_session.h"
#include "host/hart/frame.h"

namespace {

using host::app::DeviceSession;
using Link = DeviceSession::Link;

// The embedded device behind a road the test can cut.
class Cuttable final : public host::hart::FrameLink {
public:
    Cuttable(host::device::SimDevice& device, const bool& cut) : device_(device), cut_(cut) {}
    host::hart::Bytes Transact(std::span<const std::uint8_t> request) override {
        if (cut_) throw host::hart::TransportError("the road is cut");
        return device_.Handle(request);
    }
    std::string Describe() const override { return "cuttable road"; }

private:
    host::device::SimDevice& device_;
    const bool& cut_;
};

TEST(DeviceSession, IsLostWhenAConnectFailsKeepsWhatItKnewAndStartsFromStoredValuesWhenGiven) {
    bool cut = false;
    std::vector<host::device::SimDevice*> embedded;
    int connects = 0;
    std::optional<host::app::StoredStart> stored;

    host::app::SessionSetup setup;
    setup.component = COMPONENT_PATH;
    setup.settings = [](host::Kernel& k) { k.SetValue("tag", com::Variant::Str("SETTING")); };
    setup.connected = [&](const host::hart::Identity&) { ++connects; };
    setup.stored = [&](host::Kernel&, const host::hart::Identity&) { return stored; };
    setup.embeddedLink = [&](host::device::SimDevice& d) { return std::make_unique<Cuttable>(d, cut); };
    setup.embedded = [&](host::device::SimDevice* d) { embedded.push_back(d); };
    auto session = std::make_unique<DeviceSession>(setup);

    EXPECT_EQ(session->kernel().Value("tag").str(), "SETTING");
    EXPECT_EQ(session->link(), Link::Connecting);
    EXPECT_STREQ(host::app::LinkName(session->link()), "connecting");
    EXPECT_EQ(session->online(), nullptr);

    EXPECT_FALSE(session->Connect());  // nothing stored: the caller reads
    EXPECT_TRUE(session->Connected());
    EXPECT_FALSE(session->ReconnectDue());
    EXPECT_EQ(connects, 1);
    ASSERT_EQ(embedded.size(), 1u);
    ASSERT_NE(embedded[0], nullptr);
    host::app::Online* first = session->online();
    session->refresher()->WantAll();
    session->refresher()->Drain();
    const auto read = session->refresher()->Age("tag");
    ASSERT_TRUE(read);

    // A failed attempt is a loss, told once; the device last connected and its values' ages stay.
    cut = true;
    EXPECT_THROW(session->Connect(), host::hart::TransportError);
    EXPECT_EQ(session->link(), Link::Lost);
    EXPECT_STREQ(host::app::LinkName(session->link()), "disconnected");
    EXPECT_NE(session->lostWhy().find("the road is cut"), std::string::npos) << session->lostWhy();
    EXPECT_TRUE(session->ReconnectDue());
    EXPECT_FALSE(session->Lost("again"));
    EXPECT_EQ(session->online(), first);
    EXPECT_TRUE(session->refresher()->Age("tag"));
    EXPECT_EQ(connects, 1);

    // Back, starting from stored values: they stand until read, as old as the store says.
    cut = false;
    stored = host::app::StoredStart{"stored", {"tag"}, 3600};
    auto start = session->Connect();
    ASSERT_TRUE(start);
    EXPECT_EQ(start->line, "stored");
    EXPECT_TRUE(session->Connected());
    EXPECT_TRUE(session->lostWhy().empty());
    EXPECT_FALSE(session->ReconnectDue());
    EXPECT_EQ(connects, 2);
    EXPECT_TRUE(session->refresher()->IsStored("tag"));
    EXPECT_GE(session->refresher()->Age("tag").value_or(0), 3600);

    // The embedded device is let go before the next comes, and when the session ends.
    session.reset();
    ASSERT_EQ(embedded.size(), 4u);
    EXPECT_EQ(embedded[1], nullptr);
    EXPECT_NE(embedded[2], nullptr);
    EXPECT_EQ(embedded[3], nullptr);
}

}  // namespace
