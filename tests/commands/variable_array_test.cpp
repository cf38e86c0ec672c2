// Read and write of one device parameter by index: which variables the element items refer to
// follows the current value of variable_array_index at every call.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/fixture.h"

namespace {

using nlohmann::json;
using testing_support::Dump;
using testing_support::MakeKernel;

const std::string kNothing = ": reference evaluates to Nothing";
// Builds the position prefix of an expected diagnostic. The line and column numbers passed in
// follow the named .ddl file, so moving lines there means updating them here.
std::string At(int line, int col) {
    char buf[64];
    // The raw literal keeps both backslashes, and the widths pad with spaces: At(399, 21) ends in
    // ": 399, 21".
    std::snprintf(buf, sizeof buf, R"(src\\veltrix40_4_1.ddl:%4d,%3d)", line, col);
    return buf;
}

// "" for an item without reference.
std::vector<std::string> Names(const json& items) {
    std::vector<std::string> out;
    // The empty string holds the item's place, so the comparison still checks the number and order
    // of items.
    for (const json& d : items) out.push_back(d["ref"].is_null() ? "" : d["ref"]["name"].get<std::string>());
    return out;
}

struct IndexCase {
    int index;
    // Null together with variable; the read test looks at unit alone to decide whether diagnostics
    // are due.
    const char* unit;  // nullptr: no element
    const char* variable;
};

// 243 and 244 straddle the end of the table, whose last index the array test below pins to 243.
const IndexCase kIndexes[] = {
    {0, "units_massflow", "mass_flow"},
    // Target and carrier flow share one unit variable.
    {3, "units_carrier_target_flow", "target_flow"},
    {4, "units_carrier_target_flow", "carrier_flow"},
    {17, "unit_0", "totalizer_1_overflow"},
    {102, "units_relay_2", "on_limit_relay_2"},
    // The second relay's off limit takes the first relay's unit.
    {103, "units_relay_1", "off_limit_relay_2"},
    {217, "unit_0", "sw_version_com"},
    {243, "unit_0", "adv_function_value"},
    // Gaps, the end of the table and values no index has.
    {8, nullptr, nullptr},
    {130, nullptr, nullptr},
    {244, nullptr, nullptr},
    {-1, nullptr, nullptr},
};

class VariableArray : public testing_support::LeakCheck {};

TEST_F(VariableArray, ReadFollowsTheIndex) {
    // One kernel serves all the indexes, so an element kept from an earlier round would show up as
    // a wrong name.
    auto k = MakeKernel();
    for (const IndexCase& c : kIndexes) {
        SCOPED_TRACE(c.index);
        json item = Dump(*k, "read_member_of_variable_array", {{"variable_array_index", com::Variant::I4(c.index)}});
        const json& t = item["attrs"]["transactions"][0];
        // Turns null into the empty string that Names gives for an item without reference.
        std::string unit = c.unit ? c.unit : "", variable = c.variable ? c.variable : "";
        EXPECT_EQ(Names(t["reply"]),
                  (std::vector<std::string>{"response_code", "device_status", "variable_array_index", unit, variable}));
        // One fresh read of the index per element item.
        EXPECT_EQ(item["reads"], json({"variable_array_index", "variable_array_index"}));
        std::vector<std::string> diagnostics;
        // Two messages, one per element item, with the one from the later source line first.
        if (!c.unit) diagnostics = {At(399, 21) + kNothing, At(398, 17) + kNothing};
        // For an index that exists the list is empty, so any diagnostic at all fails the case.
        EXPECT_EQ(item["diagnostics"], json(diagnostics));
    }
}

TEST_F(VariableArray, WriteWithoutElementKeepsFourItemsWithoutReference) {
    auto k = MakeKernel();
    // Index 8 is one of the gaps in kIndexes.
    json item = Dump(*k, "write_member_of_variable_array", {{"variable_array_index", com::Variant::I4(8)}});
    const json& t = item["attrs"]["transactions"][0];
    EXPECT_EQ(Names(t["request"]), (std::vector<std::string>{"variable_array_index", "", ""}));
    EXPECT_EQ(Names(t["reply"]),
              (std::vector<std::string>{"response_code", "device_status", "variable_array_index", "", ""}));
    // Of each pair the variable_array item is built first; the request before the reply.
    EXPECT_EQ(item["diagnostics"],
              json({At(420, 21) + kNothing, At(419, 17) + kNothing, At(428, 21) + kNothing, At(427, 17) + kNothing}));
    // Two element items in the request and two in the reply, each reading the index once.
    EXPECT_EQ(item["reads"].size(), 4u);
}

TEST_F(VariableArray, OnlyTheRequestIndexCarriesTheFlags) {
    auto k = MakeKernel();
    for (const char* cmd : {"read_member_of_variable_array", "write_member_of_variable_array"}) {
        SCOPED_TRACE(cmd);
        // Copied by value, since the dump it comes from is a temporary.
        json t = Dump(*k, cmd, {{"variable_array_index", com::Variant::I4(5)}})["attrs"]["transactions"][0];
        // Compares the whole object, so an extra key fails as well as a missing one.
        EXPECT_EQ(t["request"][0], (json{{"kind", 1},
                                         {"ref", {{"name", "variable_array_index"}, {"kind", 0}}},
                                         {"mask", 0},
                                         {"info", true},
                                         {"index", true}}));
        for (const char* list : {"request", "reply"}) {
            for (std::size_t i = 0; i < t[list].size(); ++i) {
                // Skips the one item that carries the flags, checked in full above.
                if (std::string(list) == "request" && i == 0) continue;
                EXPECT_FALSE(t[list][i].contains("info")) << list << i;
                EXPECT_FALSE(t[list][i].contains("index")) << list << i;
                // A zero mask means that no item shares a byte with its neighbour.
                EXPECT_EQ(t[list][i]["mask"], 0) << list << i;
            }
        }
        // Only the write command sends the elements in its request; index 5 selects the density
        // pair.
        if (std::string(cmd) == "write_member_of_variable_array") {
            EXPECT_EQ(Names(t["request"]),
                      (std::vector<std::string>{"variable_array_index", "units_density", "density"}));
        }
    }
}

TEST_F(VariableArray, TheTwoArraysShareOneAscendingIndexTable) {
    auto k = MakeKernel();
    json vars = Dump(*k, "variable_array")["attrs"];
    json units = Dump(*k, "unit_array")["attrs"];
    // Both sizes are asserted first because the loop indexes the two arrays up to 131.
    ASSERT_EQ(vars["elements"].size(), 132u);
    ASSERT_EQ(units["elements"].size(), 132u);
    EXPECT_FALSE(vars.contains("help"));
    EXPECT_FALSE(units.contains("help"));
    // Starting below zero lets index 0 pass the first comparison.
    int previous = -1;
    for (std::size_t i = 0; i < 132; ++i) {
        const json& v = vars["elements"][i];
        const json& u = units["elements"][i];
        // Strictly greater, so a duplicate index fails as well as one out of order.
        EXPECT_GT(v["index"].get<int>(), previous);
        previous = v["index"];
        // With equal indexes at every position, one index finds both a unit and a variable, or
        // neither.
        EXPECT_EQ(u["index"], v["index"]);
        EXPECT_EQ(v["ref"]["kind"], 0);
        EXPECT_EQ(u["ref"]["kind"], 0);
        for (const json* e : {&v, &u}) {
            EXPECT_EQ((*e)["description"], "");
            EXPECT_EQ((*e)["help"], "");
        }
    }
    // With 132 ascending entries from 0 or above to 243, 112 of the 244 possible values are gaps,
    // 8 and 130 among them.
    EXPECT_EQ(previous, 243);
}

}  // namespace
