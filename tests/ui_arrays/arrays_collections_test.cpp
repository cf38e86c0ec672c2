// Item arrays and collections as a host resolves through them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/fixture.h"

namespace {

using nlohmann::json;
using testing_support::Dump;
using testing_support::MakeKernel;

// The element a host gets for an index; "" when there is none.
std::string Resolve(host::Kernel& k, const char* array, int index) {
    // Takes the way a host does: a reference by name and kind gives the array, and the array with
    // an index gives the element.
    auto ref = ht::New<ht::ItemReference>();
    ref->Set(array, ht::KindArray);
    com::ComPtr<ht::ItemArray> a;
    com::Check(k.kernel()->GetArray(ref.get(), a.put()), "GetArray");
    com::ComPtr<hc::ItemEntry> e;
    com::Check(k.kernel()->ResolveElement(a.get(), com::Variant::I4(index), e.put()), "ResolveElement");
    // A missing element is no error: the call succeeds and leaves the entry null, which becomes
    // the empty string the table expects.
    return e ? std::string(e->Reference()->Name()) : "";
}

// volumeMeasurement is set before the element is resolved, for arrays that do not depend on it as
// well.
struct ResolveCase {
    const char* array;
    int index;
    int volumeMeasurement;
    const char* expected;
};

// An index is a code and not a position: second_output has an element for 3 but none for 2. The
// first two rows ask for the same index of dynamic_variables and differ only in the volume
// selection, which decides whether element 2 exists. In range_1_selection the codes 1 and 2 lead
// to the same item.
const ResolveCase kResolve[] = {
    {"dynamic_variables", 2, 0, ""},
    {"dynamic_variables", 2, 1, "volume_flow_stream"},
    {"dynamic_variables", 1, 0, "mass_flow_stream"},
    {"second_output", 0, 0, "empty_field"},
    {"second_output", 1, 0, "actual_frequency"},
    {"second_output", 2, 0, ""},
    {"second_output", 3, 0, "actual_current_2"},
    {"second_output", 8, 0, "actual_frequency"},
    {"line_04_00", 3, 0, "assign_iout_2"},
    {"line_04_12", 1, 0, "empty_field"},
    {"line_04_12", 3, 0, "actual_current_2"},
    {"range_1_selection", 0, 0, "full_scale_value_1_1"},
    {"range_1_selection", 1, 0, "full_scale_value_1_2"},
    {"range_1_selection", 2, 0, "full_scale_value_1_2"},
    {"loop_warning_variables", 9, 0, "simulation_current_2"},
    {"loop_warning_variables", 10, 0, ""},
};

// The kernel is a local of each test, so it is gone before the base class compares the count of
// live objects.
class ArraysAndCollections : public testing_support::LeakCheck {};

TEST_F(ArraysAndCollections, ResolvingThroughArrays) {
    auto k = MakeKernel();
    // One kernel serves all rows, so the value set for one row would still hold in the next; that
    // is why each row sets it again. It also shows that an array resolved once is worked out anew
    // after the value changes.
    for (const ResolveCase& c : kResolve) {
        SCOPED_TRACE(std::string(c.array) + "[" + std::to_string(c.index) + "]");
        k->SetValue("volume_measurement", com::Variant::I4(c.volumeMeasurement));
        EXPECT_EQ(Resolve(*k, c.array, c.index), c.expected);
    }
}

TEST_F(ArraysAndCollections, ModuleArraysHaveExactlyTheFourModuleCodes) {
    auto k = MakeKernel();
    std::vector<std::string> names = {"second_output"};
    // Runs from line_04_00 to line_04_12, thirteen names, which with second_output makes fourteen
    // arrays.
    for (int i = 0; i <= 12; ++i) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "line_04_%02d", i);
        names.emplace_back(buf);
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        json item = Dump(*k, name);
        std::vector<int> indexes;
        for (const json& e : item["attrs"]["elements"]) {
            indexes.push_back(e["index"]);
            EXPECT_EQ(e["ref"]["kind"], 0);
            EXPECT_EQ(e["description"], "");
            EXPECT_EQ(e["help"], "");
        }
        // Comparing whole lists also fixes the order and rules out further codes, such as a 2
        // between 1 and 3.
        EXPECT_EQ(indexes, (std::vector<int>{0, 1, 3, 8}));
        EXPECT_EQ(item["attrs"]["elements"][0]["ref"]["name"], "empty_field");
        EXPECT_FALSE(item["attrs"].contains("help"));
        // No variable may be read while these elements are filled in, so the arrays cannot depend
        // on a value.
        EXPECT_TRUE(item["reads"].empty());
    }
}

// Holds what differs between streams: the label and the items behind the unit and the value. The
// other two members, and the texts of all four, must be the same everywhere.
struct StreamCase {
    const char* collection;
    const char* label;
    const char* units;
    const char* value;
};

const StreamCase kStreams[] = {
    {"mass_flow_stream", "Mass flo|fr|Débit masse|de|Massefluß|kt|situryou ryuuryou", "units_massflow", "mass_flow"},
    {"volume_flow_stream", "Vol flo|fr|Débit volumique|de|Volumenfluß|kt|taiseki ryuuryou", "units_vol_flow",
     "volume_flow"},
    {"std_volume_flow_stream",
     "Std vol flo rate|fr|Déb vol std|de|St.Vol.Durchflr.|kt|hyouzyunn taiseki ryuuryou re-to", "units_std_vol_flow",
     "std_volume_flow"},
    // Target and carrier flow take the volume flow unit, not the shared carrier/target one.
    {"target_flow_stream", "targe_flow", "units_vol_flow", "target_flow"},
    {"carrier_flow_stream", "carrier_flow", "units_vol_flow", "carrier_flow"},
    {"density_stream", "Dens|fr|Masse volumique|de|Dichte|kt|mitudo", "units_density", "density"},
    {"calc_density_stream", "calc_density", "units_calc_density", "calc_density"},
    {"temperature_stream", "Temp|fr|Temp|de|Temperatur|kt|onndo", "units_temperature", "temperature"},
    {"testpoint_stream", "testpoint", "units_testpoint", "test_point"},
};

TEST_F(ArraysAndCollections, StreamsShareMembersAndTexts) {
    auto k = MakeKernel();
    // The texts of this stream are the measure for the others. Its own row compares it with
    // itself, so its descriptions are checked against literals after the loop.
    const json reference = Dump(*k, "mass_flow_stream")["attrs"]["members"];
    for (const StreamCase& c : kStreams) {
        SCOPED_TRACE(c.collection);
        json item = Dump(*k, c.collection);
        EXPECT_EQ(item["attrs"]["label"], c.label);
        EXPECT_TRUE(item["reads"].empty());
        const json& m = item["attrs"]["members"];
        // Must be fatal, because the loop below indexes four members.
        ASSERT_EQ(m.size(), 4u);
        const std::vector<std::pair<const char*, const char*>> expected = {{"DIGITAL_UNITS", c.units},
                                                                           {"DIGITAL_VALUE", c.value},
                                                                           {"ANALOG_VALUE", "actual_current_1"},
                                                                           {"PERCENT_RANGE", "flow_percent_range"}};
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(m[i]["name"], expected[i].first);
            // Compares the whole reference, so an extra key in it fails as well.
            EXPECT_EQ(m[i]["ref"], (json{{"name", expected[i].second}, {"kind", 0}}));
            EXPECT_EQ(m[i]["description"], reference[i]["description"]);
            EXPECT_EQ(m[i]["help"], reference[i]["help"]);
        }
    }
    EXPECT_EQ(reference[0]["description"], "Unit|fr|Unité phys|de|Phys.Einheit|kt|tanni");
    EXPECT_EQ(reference[1]["description"], "");
    EXPECT_EQ(reference[2]["description"], "AO|fr|AO|de|Analogausgang|kt|.b.AO.e.");
    EXPECT_EQ(reference[3]["description"], "% rnge|fr|% éch|de|% Meßspanne|kt|% rennzi");
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string help = reference[i]["help"];
        EXPECT_NE(help.find("|fr|"), std::string::npos);
        EXPECT_LT(help.find("|fr|"), help.find("|de|"));
        EXPECT_LT(help.find("|de|"), help.find("|kt|"));
    }
}

TEST_F(ArraysAndCollections, ConnectionDataHasNoLabel) {
    auto k = MakeKernel();
    json a = Dump(*k, "DTMData")["attrs"];
    // Asks for the key itself, because a label that is present but empty is not the same as no
    // label.
    EXPECT_FALSE(a.contains("label"));
    EXPECT_EQ(a["members"], json::parse(R"([
        {"name": "TAG", "ref": {"name": "tag", "kind": 0}, "description": "", "help": ""},
        {"name": "ADDRESSNr", "ref": {"name": "polling_address", "kind": 0}, "description": "", "help": ""}])"));
}

TEST_F(ArraysAndCollections, EveryCallAttachesNewLists) {
    auto k = MakeKernel();
    hc::IDDDataModel* m = k->model();
    auto array = ht::New<ht::ItemArray>();
    auto collection = ht::New<ht::CollectionItem>();
    // The calls take the address of a pointer to an existing object. These are plain copies, and
    // ownership stays with the two smart pointers above.
    ht::ItemArray* pa = array.get();
    ht::CollectionItem* pc = collection.get();
    // ra and rc look at the same two objects through their recording types, so after each call
    // they show the lists that call attached.
    auto* ra = ht::rec::As<ht::rec::ItemArray>(pa);
    auto* rc = ht::rec::As<ht::rec::CollectionItem>(pc);
    std::vector<const void*> seen;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(m->ComputeArrayAttrs(k->kernel(), k->componentModel(), "range_1_selection", &pa), com::S_OK);
        ASSERT_EQ(m->ComputeCollectionAttrs(k->kernel(), k->componentModel(), "DTMData", &pc), com::S_OK);
        // Three elements for the codes 0, 1 and 2, and two members, TAG and ADDRESSNr. A second
        // call that added to the old list instead of replacing it would double these counts.
        EXPECT_EQ(ht::rec::As<ht::rec::ElementList>(ra->elements.get())->items.size(), 3u);
        EXPECT_EQ(ht::rec::As<ht::rec::MemberList>(rc->members.get())->items.size(), 2u);
        seen.push_back(ra->elements.get());
        seen.push_back(rc->members.get());
    }
    // The addresses were stored in turn, so 0 and 2 are the element lists of the first and second
    // call, and 1 and 3 the member lists.
    EXPECT_NE(seen[0], seen[2]);
    EXPECT_NE(seen[1], seen[3]);
}

}  // namespace
