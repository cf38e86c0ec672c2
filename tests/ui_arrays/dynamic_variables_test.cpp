// dynamic_variables: the selectable quantities of current output 1, present only while their
// condition holds, each condition read afresh where its element is reached.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/rules/conditions.h"
#include "tests/support/fixture.h"

namespace {

using nlohmann::json;
using testing_support::Dump;
using testing_support::MakeKernel;

// Sets the variables that the conditions of dynamic_variables depend on, dumps the item, and
// compares the element indexes together with the exact sequence of variable reads. A table
// switches the conditions one at a time, a second test turns them all on to compare targets and
// texts, and a third calls the data model directly to see what an error leaves behind. Each test
// has its own kernel, released before live objects are counted.
constexpr int kSC = ddc::cond::kServiceCode;

// The four numbers are the values given to the variables, and indexes is the full list of elements
// expected in order.
struct Case {
    const char* what;
    int volume, density, code, testPoint;
    std::vector<int> indexes;
};

// Elements 1, 6 and 8 are in every row. Volume 1 adds 2, volume 2 adds 3, and volume 3 adds both.
// Density 1 adds 4, 5 and 7, while 5 adds only 7. The last row is one off the right code, so a
// test point is selected and element 11 still stays out.
const Case kCases[] = {
    {"nothing selected", 0, 0, 0, 0, {1, 6, 8}},
    {"volume", 1, 0, 0, 0, {1, 2, 6, 8}},
    {"standard volume", 2, 0, 0, 0, {1, 3, 6, 8}},
    {"both volumes", 3, 0, 0, 0, {1, 2, 3, 6, 8}},
    {"concentration adds target and carrier", 0, 1, 0, 0, {1, 4, 5, 6, 7, 8}},
    {"concentration mode 9", 0, 9, 0, 0, {1, 4, 5, 6, 7, 8}},
    {"calculated density only", 0, 5, 0, 0, {1, 6, 7, 8}},
    {"mode 12 calculates nothing", 0, 12, 0, 0, {1, 6, 8}},
    {"code entered, no test point", 0, 0, kSC, 0, {1, 6, 8}},
    {"code entered, test point", 0, 0, kSC, 2, {1, 6, 8, 11}},
    {"test point without the code", 0, 0, kSC + 1, 2, {1, 6, 8}},
};

class DynamicVariables : public testing_support::LeakCheck {};

TEST_F(DynamicVariables, ElementsFollowTheirConditions) {
    auto k = MakeKernel();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // All four values are set for every row, because the kernel is shared and would otherwise
        // keep those of the row before.
        json item = Dump(*k, "dynamic_variables",
                         {{"volume_measurement", com::Variant::I4(c.volume)},
                          {"density_calculation", com::Variant::I4(c.density)},
                          {"code_entry", com::Variant::I4(c.code)},
                          {"test_point_select", com::Variant::I4(c.testPoint)}});
        std::vector<int> indexes;
        for (const json& e : item["attrs"]["elements"]) {
            indexes.push_back(e["index"]);
            EXPECT_EQ(e["ref"]["kind"], 9);
            EXPECT_EQ(e["help"], "");
        }
        EXPECT_EQ(indexes, c.indexes);

        // VOL and STD read twice each, one CONC test reads four times for both 4 and 5, CALC twice;
        // the test-point selection is read only when the code matches.
        std::vector<std::string> reads(4, "volume_measurement");
        // Four reads for the concentration test and two for the calculated density make six. With
        // four for volume and one for the code a row has eleven reads, or twelve when the code
        // matches, whatever the selections are.
        reads.insert(reads.end(), 6, "density_calculation");
        reads.push_back("code_entry");
        if (c.code == kSC) reads.push_back("test_point_select");
        EXPECT_EQ(item["reads"], json(reads));
    }
}

TEST_F(DynamicVariables, CarriesHelpDescriptionsAndCollections) {
    auto k = MakeKernel();
    // Values chosen so that every condition holds at once and all nine elements appear.
    json a = Dump(*k, "dynamic_variables",
                  {{"volume_measurement", com::Variant::I4(3)},
                   {"density_calculation", com::Variant::I4(2)},
                   {"code_entry", com::Variant::I4(kSC)},
                   {"test_point_select", com::Variant::I4(1)}})["attrs"];
    const std::string help = a["help"];
    // rfind with position 0 can match only at the start, so this tests that the help begins with
    // the text.
    EXPECT_EQ(help.rfind("Field Device Variable- Digital measurement that changes", 0), 0u);
    EXPECT_LT(help.find("|fr|Variable d'instrument-"), help.find("|de|Feldgeräte Variable-"));
    EXPECT_LT(help.find("|de|Feldgeräte Variable-"), help.find("|kt|fwi-rudodebaisu"));

    const std::vector<std::pair<std::string, std::string>> expected = {
        {"mass_flow_stream", "Mass flow|049Massefluss"},
        {"volume_flow_stream", "Volume flow|049Volumenfluss"},
        {"std_volume_flow_stream", "Std.volume flow|049Normvolumenfluss"},
        {"target_flow_stream", "Target flow|049Zielmedium fluss"},
        {"carrier_flow_stream", "Carrier flow|049Traegermed.Fluss"},
        {"density_stream", "Density|049Dichte"},
        {"calc_density_stream", "calc. density|049Berechn.Dichte"},
        {"temperature_stream", "Temperature|049Temperatur"},
        {"testpoint_stream", "Testpoint signal|049Testpunkt-Signal"},
    };
    std::vector<std::pair<std::string, std::string>> got;
    for (const json& e : a["elements"]) got.emplace_back(e["ref"]["name"], e["description"]);
    EXPECT_EQ(got, expected);
}

// A value that cannot be compared ends the call with an error; the array keeps what was added
// before it.
TEST_F(DynamicVariables, AFailingOperandStopsTheFill) {
    auto k = MakeKernel();
    // Lets element 2 in, so something conditional is already in the array when the density is
    // first compared.
    k->SetValue("volume_measurement", com::Variant::I4(1));
    k->SetValue("density_calculation", com::Variant::Str("not a number"));
    auto array = ht::New<ht::ItemArray>();
    ht::ItemArray* p = array.get();
    EXPECT_TRUE(com::Failed(k->model()->ComputeArrayAttrs(k->kernel(), k->componentModel(), "dynamic_variables", &p)));
    std::vector<int> indexes;
    for (auto& e : ht::rec::As<ht::rec::ElementList>(ht::rec::As<ht::rec::ItemArray>(p)->elements.get())->items)
        indexes.push_back(*ht::rec::As<ht::rec::ArrayElement>(e.get())->index);
    // Element 1 has no condition and 2 follows from the volume; 3 is tested and left out. The
    // density is first needed for 4, where the fill stops, so 6 and 8 are missing although they
    // are in every row of the table.
    EXPECT_EQ(indexes, (std::vector<int>{1, 2}));
}

}  // namespace
