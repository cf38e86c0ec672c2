// Comparing two configurations: a value held in another unit on each side is one setting when its
// quantity is the same, and a difference when it is not; what a partial snapshot did not read is
// no difference.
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

// The restore's own check names what it wrote: a name asked for and not read still differs.
TEST_F(CompareTest, WhatAPartialSnapshotDidNotReadIsNoDifference) {
    const host::app::UploadResult upload = host::app::Upload(*k, *online);
    const host::store::DeviceKey key = host::store::KeyOf(online->identity());
    const host::store::Snapshot whole = host::store::Capture(*k, key, upload, "main");
    k->SetValue("tag", com::Variant::Str("FT-777"));
    host::app::UploadResult tagOnly;
    tagOnly.variables = {"tag"};
    const host::store::Snapshot partial = host::store::Capture(*k, key, tagOnly, host::store::kRestoreSource);
    ASSERT_TRUE(partial.partial);
    ASSERT_EQ(partial.values.size(), 1u);
    host::store::Snapshot lacking = partial;  // the same values, as a whole read
    lacking.partial = false;

    struct Case {
        const host::store::Snapshot *a, *b;
        std::vector<std::string> only;
        std::set<std::string> names;
        const char* absent;  // how descriptor shows when it differs
    };
    const Case cases[] = {
        {&whole, &partial, {}, {"tag"}, nullptr},
        {&partial, &whole, {}, {"tag"}, nullptr},
        {&whole, &partial, {"tag", "descriptor"}, {"tag", "descriptor"}, "(not read)"},
        {&partial, &whole, {"descriptor"}, {"descriptor"}, "(not read)"},
        {&whole, &lacking, {"tag", "descriptor"}, {"tag", "descriptor"}, "(not stored)"},
    };
    for (const auto& c : cases) {
        const auto d = host::store::Compare(*k, *c.a, *c.b, c.only);
        EXPECT_EQ(Names(d), c.names) << (c.a == &whole ? "whole first" : "partial first") << ", " << c.only.size() << " named";
        for (const auto& x : d)
            if (x.name == "descriptor") {
                EXPECT_EQ(c.a == &whole ? x.b : x.a, c.absent);
            }
    }
    // Two whole snapshots: everything one lacks differs.
    EXPECT_GT(host::store::Compare(*k, whole, lacking).size(), 10u);
}

}  // namespace
