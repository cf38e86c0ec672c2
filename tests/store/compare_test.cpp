// Comparing two configurations: a value held in another unit on each side is one setting when its
// quantity is the same, and a difference when it is not.
#include <gtest/gtest.h>

#include <set>

#include "host/app/edit.h"
#include "host/app/upload.h"
#include "host/store/capture.h"
#include "host/store/compare.h"
#include "tests/app/online_fixture.h"

namespace {

using CompareTest = app_test::OnlineTest;

std::set<std::string> Names(const std::vector<host::store::Difference>& d) {
    std::set<std::string> out;
    for (const auto& x : d) out.insert(x.name);
    return out;
}

TEST_F(CompareTest, AValueInAnotherUnitDiffersOnlyWhenItsQuantityDoes) {
    const host::app::UploadResult upload = host::app::Upload(*k, *online);
    const host::store::DeviceKey key = host::store::KeyOf(online->identity());
    const host::store::Snapshot inKg = host::store::Capture(*k, key, upload, "main");

    // The mass-flow unit to t/h: every value in it re-expressed, as the device does.
    const std::vector<std::string> followed = host::app::SetOffline(*k, "units_massflow_local", com::Variant::I4(7));
    ASSERT_GT(followed.size(), 2u);
    const std::string moved = followed[1];
    const host::store::Snapshot inT = host::store::Capture(*k, key, upload, "offline");
    EXPECT_EQ(Names(host::store::Compare(*k, inKg, inT, {}, true)), std::set<std::string>{"units_massflow_local"})
        << "the same quantities in t/h";

    // One of them really changed besides: that one shows, in each side's unit.
    const double t = *k->Value(moved).number();
    k->SetValue(moved, com::Variant::R4(static_cast<float>(t + 1)));
    const host::store::Snapshot changed = host::store::Capture(*k, key, upload, "offline");
    const auto d = host::store::Compare(*k, inKg, changed, {}, true);
    EXPECT_EQ(Names(d), (std::set<std::string>{"units_massflow_local", moved}));
}

}  // namespace
