// The refresh engine: the fewest reads that carry a screen, what is shown first, ages by class,
// and the relations that re-read after a write.
#include <algorithm>

#include <gtest/gtest.h>

#include "host/app/refresh.h"
#include "tests/app/online_fixture.h"

namespace {

using app_test::OnlineTest;
using host::app::Refresher;
using host::app::ReadStep;

TEST(RefreshCover, TakesTheFewestStepsThatCarryWhatIsWanted) {
    auto step = [](std::int32_t n, std::vector<std::string> carries) { return ReadStep{{n, std::nullopt}, std::move(carries)}; };
    struct Case {
        const char* what;
        std::vector<ReadStep> steps;
        host::app::Names wanted;
        std::vector<std::size_t> cover;
    };
    const Case cases[] = {
        {"the step carrying most, then the rest",
         {step(1, {"a", "b"}), step(2, {"b", "c"}), step(3, {"c", "d"}), step(4, {"a", "b", "c"})},
         {"a", "b", "c", "d"},
         {2, 3}},
        {"a tie goes to the earlier step", {step(1, {"a"}), step(2, {"a", "b"}), step(3, {"a"})}, {"a"}, {0}},
        {"a greedy first pick the later ones make redundant is dropped",
         {step(1, {"a", "b", "c", "d"}), step(2, {"a", "b", "e"}), step(3, {"c", "d", "f"})},
         {"a", "b", "c", "d", "e", "f"},
         {1, 2}},
        {"a variable no step carries costs nothing", {step(1, {"a"})}, {"a", "local"}, {0}},
        {"nothing wanted, nothing sent", {step(1, {"a"})}, {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(host::app::Cover(c.steps, c.wanted), c.cover) << c.what;
}

class RefreshTest : public OnlineTest {
protected:
    std::chrono::steady_clock::time_point now{};
    Refresher::Clock clock() {
        return [this] { return now; };
    }
};

TEST_F(RefreshTest, AScreenIsReadBeforeTheRestOfTheUploadWithTheFewestCommands) {
    Refresher r(*k, *online, clock());
    r.WantAll();
    const std::size_t total = r.Queued();
    r.Show("root_menu");
    // Every value the first screen shows, with its unit, is in: no upload needed.
    host::app::Names needs = host::app::ScreenNeeds(*k, "root_menu");
    for (const char* shown : {"mass_flow", "units_massflow", "density", "temperature", "totalizer_1"}) {
        EXPECT_TRUE(needs.count(shown)) << shown;
        EXPECT_FALSE(r.Stale(shown)) << shown;
        EXPECT_EQ(k->Value(shown), device().values().Get(shown)) << shown;
    }
    // Exactly the cover of what it needs was sent, ahead of the rest of the upload; what identifying
    // the device read (command 0) not again.
    host::app::Names unread = needs;
    for (const auto& step : r.steps())
        if (step.step.command == 0)
            for (const auto& n : step.carries) unread.erase(n);
    std::size_t cover = host::app::Cover(r.steps(), unread).size();
    EXPECT_LT(cover, host::app::Cover(r.steps(), needs).size()) << "the screen needs something command 0 carries";
    EXPECT_EQ(r.result().sent, cover);
    EXPECT_LT(cover, total / 4);
    EXPECT_EQ(r.Queued(), total - cover) << "the rest of the upload still waits";
    EXPECT_EQ(r.Queued(Refresher::Priority::Shown), 0u);

    // Shown again at once, nothing is stale: nothing is sent.
    r.Show("root_menu");
    EXPECT_EQ(r.result().sent, cover);
    r.Drain();
    EXPECT_EQ(r.result().sent, total) << "each step of the upload once, the screen's included";
}

TEST_F(RefreshTest, DynamicValuesAreReadAgainAfterTheirPeriodStaticOnesAfterTheirs) {
    k->SetValue("__DDC__DynAvailTime", com::Variant::I4(2));
    k->SetValue("__DDC__StaticAvailTime", com::Variant::I4(60));
    Refresher r(*k, *online, clock());
    r.Show("root_menu");
    const std::size_t first = r.result().sent;
    ASSERT_TRUE(r.Age("mass_flow"));

    now += std::chrono::seconds(1);
    r.Show("root_menu");
    EXPECT_EQ(r.result().sent, first) << "younger than the dynamic period";

    now += std::chrono::seconds(2);
    r.Show("root_menu");
    const std::size_t cycle = r.result().sent - first;
    EXPECT_GT(cycle, 0u);
    EXPECT_LT(cycle, first) << "the dynamic values alone";
    EXPECT_FALSE(r.Stale("mass_flow"));
    EXPECT_EQ(*r.Age("mass_flow"), 0.0);
    // The screen's static values (read, not dynamic) stay as read until their own period.
    std::vector<std::string> kept;
    for (const auto& n : host::app::ScreenNeeds(*k, "root_menu"))
        if (auto age = r.Age(n); age && *age > 0) kept.push_back(n);
    ASSERT_FALSE(kept.empty());
    for (const auto& n : kept) EXPECT_FALSE(r.Stale(n)) << n;
    now += std::chrono::seconds(60);
    for (const auto& n : kept) EXPECT_TRUE(r.Stale(n)) << n;
}

TEST_F(RefreshTest, AWriteRereadsTheUpdateListOfTheRelationsWatchingIt) {
    auto update = host::app::RefreshedBy(*k, "units_massflow_local");
    ASSERT_FALSE(update.empty());
    EXPECT_EQ(update.front(), "mass_flow");
    EXPECT_TRUE(host::app::RefreshedBy(*k, "tag").empty());

    Refresher r(*k, *online, clock());
    r.WantAll();
    r.Drain();
    const std::size_t upload = r.result().sent;
    // The device converts its values to the new unit; the host still holds the old ones.
    device().values().Set("mass_flow", com::Variant::R4(2721.6f));
    r.Written("tag");
    EXPECT_EQ(r.result().sent, upload) << "no relation watches the tag";
    r.Written("units_massflow_local");
    EXPECT_EQ(k->Value("mass_flow"), device().values().Get("mass_flow"));
    const std::size_t reread = r.result().sent - upload;
    EXPECT_EQ(reread, host::app::Cover(r.steps(), host::app::Names(update.begin(), update.end())).size());
}

TEST_F(RefreshTest, StoredValuesStandUntilReadAndEveryReadIsHandedToThePostReadActions) {
    Refresher r(*k, *online, clock());
    r.WantAll();
    r.Drain();
    std::vector<std::string> first = r.TakeRead();
    EXPECT_EQ(first, r.result().variables);
    EXPECT_TRUE(r.TakeRead().empty());
    // A value read again is handed over again: its post-read actions run after each read.
    r.Written("units_massflow_local");
    std::vector<std::string> again = r.TakeRead();
    EXPECT_NE(std::find(again.begin(), again.end(), "mass_flow"), again.end());

    // A connection that starts from a stored configuration: the first screen costs no read.
    Refresher fromStore(*k, *online, clock());
    fromStore.Stored(r.result().variables, 3600);
    EXPECT_TRUE(fromStore.IsStored("mass_flow"));
    EXPECT_EQ(*fromStore.Age("mass_flow"), 3600.0);
    fromStore.Show("root_menu");
    EXPECT_EQ(fromStore.result().sent, 0u);
    fromStore.Invalidate({"mass_flow"});
    fromStore.Show("root_menu");
    EXPECT_GT(fromStore.result().sent, 0u);
    EXPECT_FALSE(fromStore.IsStored("mass_flow")) << "read from the device now";
}

// What the device status byte says is acted on: another master's change or a restart makes what
// the host holds old, more status available is read at once; the host's own writes are no news.
TEST_F(RefreshTest, TheDeviceStatusByteSaysWhenWhatTheHostHoldsIsOld) {
    // Another master on the same loop, with its own view of the device.
    std::unique_ptr<host::Kernel> k2 = testing_support::MakeKernel();
    host::device::Connection road;
    road.channel = std::make_unique<host::device::InProcessChannel>(device());
    host::app::Online other(*k2, std::move(road));
    auto otherSends = [&](std::int32_t command) { other.device().Send(command); };

    Refresher r(*k, *online, clock());
    r.WantAll();
    r.Drain();
    ASSERT_TRUE(r.TakeNotices().empty());
    auto readFlow = [&] {
        r.Invalidate({"mass_flow"});
        r.Want({"mass_flow"}, Refresher::Priority::Shown);
        r.Drain();
    };

    // This host's own write raises the flag: no news, the tag stays as read.
    otherSends(38);
    readFlow();
    k->SetValue("tag", com::Variant::Str("OWN-1"));
    online->device().Send(18);
    readFlow();
    EXPECT_TRUE(r.TakeNotices().empty());
    EXPECT_FALSE(r.Stale("tag"));

    // Its reply lost, the host's own write may have raised the flag all the same: still no news.
    otherSends(38);
    readFlow();
    const int sends = host::hart::CurrentRetryPolicy().retries + 1;
    device().QueueFaults(std::vector<host::device::Fault>(static_cast<std::size_t>(sends), host::device::Fault::Silent), 18);
    k->SetValue("tag", com::Variant::Str("OWN-2"));
    EXPECT_THROW(online->device().Send(18), host::hart::Error);
    readFlow();
    EXPECT_TRUE(r.TakeNotices().empty());

    // Another master's write: the flag rises on a reply to a read, and every value read is old.
    otherSends(38);
    readFlow();
    k2->SetValue("tag", com::Variant::Str("OTHER-1"));
    otherSends(18);
    readFlow();
    auto notices = r.TakeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("changed by someone else"), std::string::npos) << notices[0];
    EXPECT_TRUE(r.Stale("tag"));
    EXPECT_FALSE(r.Stale("mass_flow")) << "just read";
    r.Want({"tag"}, Refresher::Priority::Shown);
    r.Drain();
    EXPECT_EQ(k->Value("tag"), com::Variant::Str("OTHER-1"));

    // A restart, whoever asked for it, is seen in the next reply.
    otherSends(42);
    readFlow();
    notices = r.TakeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("restarted"), std::string::npos) << notices[0];
    EXPECT_TRUE(r.Stale("tag"));

    // More status available: command 48 is read at once, once.
    device().SetTransmitterStatus(0, 0x01);
    const std::size_t before = r.result().sent;
    readFlow();
    EXPECT_EQ(r.result().sent, before + 2) << "the read, then command 48";
    EXPECT_EQ(k->Value("xmtr_specific_status_0").integer(), 1);
    readFlow();
    EXPECT_EQ(r.result().sent, before + 3) << "the flag still up is no news";
}

}  // namespace

namespace {

// A burst frame of the device's counts as a read of what it carries, only when it is the connected
// device's, intact, and a reply to a read the engine sends: anything else changes nothing.
TEST_F(RefreshTest, ABurstFrameOfTheDeviceCountsAsARead) {
    namespace hart = host::hart;
    Refresher r(*k, *online, clock());
    r.TakeRead();
    // Command 2, current and percent of range: the one burstable command the description reads.
    host::app::Names carried;
    for (const auto& s : r.steps())
        if (s.step.command == 2) carried.insert(s.carries.begin(), s.carries.end());
    ASSERT_TRUE(carried.count("flow_percent_range"));
    device().values().Set("burst_command_number", com::Variant::I4(2));
    device().values().Set("burst_mode_select", com::Variant::I4(1));
    const std::vector<hart::Bytes> due = device().BurstDue(std::chrono::steady_clock::now());
    ASSERT_EQ(due.size(), 1u);
    const hart::Frame burst = hart::ParseFrame(due.front());
    auto changed = [&](auto change) {
        hart::Frame f = burst;
        change(f);
        return hart::BuildFrame(f);
    };
    hart::Bytes badCheck = due.front();
    badCheck.back() ^= 0x01;
    const com::Variant before = k->Value("flow_percent_range");
    const struct {
        const char* what;
        hart::Bytes frame;
    } passedOver[] = {
        {"another device's", changed([](hart::Frame& f) { f.address.deviceId ^= 1; })},
        {"a bad check byte", badCheck},
        {"a communication error", changed([](hart::Frame& f) { f.data[0] = 0x88; })},
        {"a command the description does not read", changed([](hart::Frame& f) { f.command = 250; })},
        {"a reply, not a burst", changed([](hart::Frame& f) { f.type = hart::FrameType::Response; })},
    };
    for (const auto& c : passedOver) {
        EXPECT_FALSE(r.TakeBurst(c.frame)) << c.what;
        EXPECT_FALSE(r.Age("flow_percent_range")) << c.what;
        EXPECT_EQ(k->Value("flow_percent_range"), before) << c.what;
        EXPECT_TRUE(r.TakeRead().empty()) << c.what;
    }

    now += std::chrono::seconds(5);
    ASSERT_TRUE(r.TakeBurst(due.front()));
    for (const auto& n : carried) {
        EXPECT_EQ(r.Age(n), 0.0) << n;
        EXPECT_EQ(k->Value(n), device().values().Get(n)) << n;
    }
    const std::vector<std::string> read = r.TakeRead();
    const host::app::Names handed(read.begin(), read.end());
    EXPECT_TRUE(std::includes(handed.begin(), handed.end(), carried.begin(), carried.end())) << "handed to the post-read actions";

    // Within the period the published values are fresh: a cycle costs no read.
    now += std::chrono::milliseconds(500);
    r.Cycle(carried);
    EXPECT_EQ(r.Queued(), 0u);
    // A period on, they are read; a value polled is read again next cycle, however young.
    now += std::chrono::seconds(1);
    r.Cycle(carried);
    EXPECT_GT(r.Queued(Refresher::Priority::Shown), 0u);
    r.Drain();
    const std::size_t polled = r.result().sent;
    now += std::chrono::milliseconds(500);
    r.Cycle(carried);
    r.Drain();
    EXPECT_GT(r.result().sent, polled);

    // Its status bytes are news as a read's are, in the frames for this host's master only: the
    // other master's carry that master's flags.
    auto coldStart = [&](bool primary) {
        return changed([&](hart::Frame& f) {
            f.address.primaryMaster = primary;
            f.data[1] |= hart::kStatusColdStart;
        });
    };
    ASSERT_TRUE(r.TakeNotices().empty());
    EXPECT_TRUE(r.TakeBurst(coldStart(false)));
    EXPECT_TRUE(r.TakeNotices().empty());
    EXPECT_TRUE(r.TakeBurst(coldStart(true)));
    const auto notices = r.TakeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices.front().find("cold start"), std::string::npos) << notices.front();
}

}  // namespace
