/*
 * Checks the unit lists of the device variables: fixed lists by size and end values, composite
 * lists against the lists they are made of, and local display units against the value of
 * definition_bbl. The composite test builds its expectations by filling the parts through the same
 * code, so it relies on the first test, which pins those parts with literal numbers. In the local
 * lists, the value of definition_bbl is an offset that picks one entry from each group of six.
 */
#include "tests/enums/enum_fixture.h"

namespace {

using enums_test::I;
using enums_test::Reads;
using EntryList = std::vector<std::pair<int32_t, std::string>>;

class UnitLists : public enums_test::EnumTest {
protected:
    // Each part is copied out before the next call replaces the type it came from, so the joined
    // list does not depend on any fill.
    EntryList Concat(std::initializer_list<std::string_view> parts) {
        EntryList out;
        for (auto name : parts) {
            auto part = Entries(name);
            out.insert(out.end(), part.begin(), part.end());
        }
        return out;
    }
    // Both ends are included: Range(21, 26) has six numbers.
    static std::vector<int32_t> Range(int32_t first, int32_t last) {
        std::vector<int32_t> out;
        for (int32_t v = first; v <= last; ++v) out.push_back(v);
        return out;
    }
};

TEST_F(UnitLists, BaseListsHaveTheirSizeEndsAndNoHelp) {
    struct Case {
        const char* name;
        std::size_t size;
        int32_t first, last;
    };
    // First and last refer to position, not size: units_calc_density begins with 61458 and ends
    // with the smaller 27392.
    const Case cases[] = {
        {"units_massflow", 15, 17920, 22016},     {"units_vol_flow", 45, 4096, 61561},
        {"units_std_vol_flow", 16, 7424, 61540},  {"units_density", 23, 23296, 61550},
        {"units_calc_density", 14, 61458, 27392}, {"units_temperature", 4, 8192, 8960},
        {"units_testpoint", 3, 14848, 9984},      {"units_totalizer_1", 23, 15360, 61464},
        {"units_totalizer_2", 23, 15360, 61464},  {"units_pulse_value", 26, 61470, 61469},
        {"units_frequency", 3, 61453, 61454},     {"units_time", 4, 61455, 13312},
        {"units_exp_coeff", 1, 61452, 61452},     {"units_invtemperature", 1, 61452, 61452},
        {"units_current_actual", 2, 9984, 61449},
    };
    for (const Case& c : cases) {
        auto* t = Fill(c.name);
        // Must hold before front() and back() are used, which are undefined on an empty list.
        ASSERT_EQ(t->enums.size(), c.size) << c.name;
        EXPECT_EQ(t->enums.front().first, c.first) << c.name;
        EXPECT_EQ(t->enums.back().first, c.last) << c.name;
        for (auto& [v, e] : t->enums) EXPECT_EQ(Rec(e)->help, "") << c.name << " " << v;
        EXPECT_TRUE(k_->reads().empty()) << c.name;
    }
    // Two codes, one text.
    EXPECT_EQ(Entries("units_current_actual"), (EntryList{{9984, "mA"}, {61449, "mA"}}));
}

TEST_F(UnitLists, CompositeListsAreTheirPartsInOrder) {
    const EntryList relay = Concat({"units_massflow", "units_vol_flow", "units_std_vol_flow", "units_density",
                                    "units_calc_density", "units_temperature"});
    // 15 + 45 + 16 + 23 + 14 + 4 = 117. The literal number guards against parts that come back
    // empty, in which case both sides of the comparisons below would agree.
    ASSERT_EQ(relay.size(), 117u);
    EXPECT_EQ(Entries("units_relay_1"), relay);
    EXPECT_EQ(Entries("units_relay_2"), relay);

    // The relay list with the 3 test point units after it, 120 entries.
    EntryList scale = relay;
    for (auto& e : Entries("units_testpoint")) scale.push_back(e);
    for (auto name : {"units_scale_1", "units_scale_2", "units_scale_fout"}) EXPECT_EQ(Entries(name), scale) << name;

    EXPECT_EQ(Entries("units_carrier_target_flow"), Concat({"units_massflow", "units_vol_flow"}));

    EntryList batch = Entries("units_totalizer_1");
    batch.insert(batch.end(), {{14592, "%"}, {64000, "1/s"}, {13056, "s"}});
    EXPECT_EQ(Entries("units_coarse"), batch);
    EXPECT_EQ(Entries("units_batch"), batch);

    EntryList calc = Entries("units_calc_density");
    // Only the first five of the 14 entries, in the same order.
    EXPECT_EQ(Entries("units_fixdensity"), EntryList(calc.begin(), calc.begin() + 5));

    EntryList dat{{61562, "e-1"}, {61563, "e5"}, {61564, "e2"}, {61565, "ppm/K"}};
    for (auto& e : Entries("units_temperature")) dat.push_back(e);
    EXPECT_EQ(Entries("units_datcontent"), dat);

    // 64000 ("Not used") is a rate in the batch lists and has no text in unit_0.
    EXPECT_EQ(Entries("unit_0"), (EntryList{{64000, ""}}));
}

TEST_F(UnitLists, LocalDisplayUnitsFollowTheBarrelDefinition) {
    // Ten entries from 0 to 9 and four from 11 to 14; 10 is left out.
    auto metricFlow = Range(0, 9);
    for (int32_t v : {11, 12, 13, 14}) metricFlow.push_back(v);
    // Takes head by value, so the caller's list stays as it is and can be reused for the next k.
    // With k = 2, base 15 gives 17 and base 69 gives 71.
    auto withBarrel = [](std::vector<int32_t> head, std::initializer_list<int32_t> bases, int32_t k,
                         std::vector<int32_t> tail = {}) {
        for (int32_t b : bases) head.push_back(b + k);
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // The bases are 6 apart, leaving room for offsets 0 to 5: 15 to 20 belong to the first unit,
    // and 21 starts the next.
    const std::initializer_list<int32_t> flowBases = {15, 21, 27, 33, 39, 45, 51, 57, 63, 69};
    // Follows directly on the density groups, whose last number is 15 + 5 = 20.
    const auto gravities = Range(21, 26);

    for (int32_t k = 0; k <= 5; ++k) {
        EXPECT_EQ(EnumValues("units_vol_flow_local", {{"definition_bbl", I(k)}}), withBarrel(metricFlow, flowBases, k));
        EXPECT_EQ(k_->reads(), Reads{"definition_bbl"});
        // No value is passed, as definition_bbl keeps the k set by the fill above.
        EXPECT_EQ(EnumValues("units_vol_total_local"), withBarrel(Range(0, 5), {6, 12}, k));
        EXPECT_EQ(k_->reads(), Reads{"definition_bbl"});
        EXPECT_EQ(EnumValues("units_density_local"), withBarrel(Range(0, 8), {9, 15}, k, gravities));
        EXPECT_EQ(k_->reads(), Reads{"definition_bbl"});
    }
    // Outside 0 to 5 no gallon or barrel entry; density still ends with its specific gravities.
    for (int32_t k : {-1, 6, 7, 9}) {
        // The offset has to be checked before it is added: 6 would turn base 15 into 21, which is
        // the next unit's entry for definition 0.
        EXPECT_EQ(EnumValues("units_vol_flow_local", {{"definition_bbl", I(k)}}), metricFlow) << k;
        EXPECT_EQ(EnumValues("units_vol_total_local"), Range(0, 5)) << k;
        auto density = Range(0, 8);
        density.insert(density.end(), gravities.begin(), gravities.end());
        EXPECT_EQ(EnumValues("units_density_local"), density) << k;
    }

    auto flow = Entries("units_vol_flow_local", {{"definition_bbl", I(2)}});
    ASSERT_EQ(flow.size(), 24u);
    // Index 14 is the first entry after the 14 metric ones, 15 + 2 = 17; the tenth group ends the
    // list with 69 + 2 = 71.
    EXPECT_EQ(flow[14], (std::pair<int32_t, std::string>{17, "gal/min"}));
    EXPECT_EQ(flow[23], (std::pair<int32_t, std::string>{71, "bbl/day"}));
    // Numbers compare by value whatever their width.
    EXPECT_EQ(EnumValues("units_vol_total_local", {{"definition_bbl", com::Variant::R8(4.0)}}),
              withBarrel(Range(0, 5), {6, 12}, 4));
}

TEST_F(UnitLists, ABarrelDefinitionThatIsNoNumberFailsAfterTheLeadingEntries) {
    k_->SetValue("definition_bbl", com::Variant::Str("US"));
    k_->ClearLogs();
    // Done by hand instead of through Fill, which would throw before returning the type, and the
    // partly filled type is what has to be examined.
    type_ = ht::New<ht::VariableType>();
    auto c = Context();
    EXPECT_THROW(ddc::variables::AddEntries(c, enums_test::IndexOf("units_vol_total_local"), type_.get()),
                 com::ComError);
    // Entries 0 to 5 are added before the condition is reached, and the failure does not take them
    // back.
    EXPECT_EQ(ht::rec::As<ht::rec::VariableType>(type_.get())->enums.size(), 6u);
}

TEST_F(UnitLists, OtherLocalUnitsAreFixed) {
    // Starts at 1; this list has no entry 0.
    EXPECT_EQ(EnumValues("units_massflow_local"), Range(1, 14));
    EXPECT_EQ(Entries("units_temperature_local"),
              (EntryList{{0, "°C (Celsius)"}, {1, "K (Kelvin)"}, {2, "°F (Fahrenheit)"}, {3, "°R (Rankine)"}}));
    EXPECT_EQ(Entries("definition_bbl").back(), (std::pair<int32_t, std::string>{5, "Imp: 42.0 gal/bbl"}));
    EXPECT_EQ(EnumValues("units_std_vol_flow_local"), Range(0, 15));
    EXPECT_TRUE(k_->reads().empty());
}

}  // namespace
