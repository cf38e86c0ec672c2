// The host's picture of a unit change (app::SetOffline over the kernel) against the device's own:
// after the same change, the values the host computed are the values the device then gives.
#include <gtest/gtest.h>

#include <map>

#include "host/app/edit.h"
#include "host/app/upload.h"
#include "tests/app/online_fixture.h"

namespace {

using app_test::OnlineTest;

using UnitsTest = OnlineTest;

TEST_F(UnitsTest, AnOfflineUnitChangeGivesTheValuesTheDeviceGives) {
    // A change of each quantity the local display sets, and one of a unit that travels with a value
    // (the write of that value carries it to the device).
    struct Case {
        const char* unit;
        int code;
        const char* carrier;
    };
    const Case cases[] = {
        {"units_massflow_local", 7, "units_massflow_local"},          // t/h: output ranges, relays, cutoff follow
        {"units_vol_flow_local", 3, "units_vol_flow_local"},          // l/min
        {"units_std_vol_flow_local", 0, "units_std_vol_flow_local"},  // Nl/s
        {"units_density_local", 0, "units_density_local"},            // g/cm3
        {"units_temperature_local", 2, "units_temperature_local"},    // degrees Fahrenheit
        {"units_mass_total_local", 2, "units_mass_total_local"},      // t: the totals, batch and coarse quantities
        {"units_time", 12800, "timeconst1"},                          // min: time constants, delays
    };
    host::app::Upload(*k, *online);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        const std::vector<std::string> changed = host::app::SetOffline(*k, c.unit, com::Variant::I4(c.code));
        ASSERT_GT(changed.size(), 1u);
        std::map<std::string, com::Variant> offline;
        for (const auto& name : changed) offline.emplace(name, k->Value(name));
        // The same change on the device, then what it holds.
        auto route = host::app::FindWriteRoute(*k, online->commands(), c.carrier);
        ASSERT_TRUE(route);
        ASSERT_TRUE(host::app::Write(*k, online->device(), *route, c.carrier, k->Value(c.carrier)).accepted);
        host::app::Upload(*k, *online);
        for (const auto& [name, value] : offline) {
            auto a = value.number(), b = k->Value(name).number();
            ASSERT_TRUE(a && b) << name;
            EXPECT_EQ(static_cast<float>(*a), static_cast<float>(*b)) << name;
        }
    }
}

}  // namespace
