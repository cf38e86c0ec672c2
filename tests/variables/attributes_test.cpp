// Conditional classes, handlings and formats, and the catalogue details that are easy to get
// wrong (literal widths, texts with blanks, attributes that must stay unset), as the JSON dump
// shows them.
#include <gtest/gtest.h>

#include "tests/support/fixture.h"

namespace {

using com::Variant;
using nlohmann::json;
using testing_support::Dump;
using testing_support::MakeKernel;

// Set as code_entry, this meets the conditions that ask for the service code.
constexpr int kSC = DDC_SERVICE_CODE;

// One row of the table: set values on a new kernel, dump the item called name, and compare the
// part under pointer with expected. An empty values list leaves the kernel at its starting values.
struct Case {
    std::vector<std::pair<const char*, int>> values;
    const char* name;
    const char* pointer;  // into the dumped item
    json expected;        // null: the key is absent
};

class Attributes : public testing_support::LeakCheck {};

TEST_F(Attributes, ConditionalClassesHandlingsAndFormats) {
    const char* cls = "/attrs/classes";
    const char* hdl = "/attrs/handling";
    const char* disp = "/attrs/type/display_format";
    const char* edit = "/attrs/type/edit_format";
    // Braces around a single value still make a JSON array, so r is ["read"] and an expected {4}
    // is the array [4]. local holds class 12, which takes the place of the usual classes when a
    // condition is not met: totalizer_1 shows {1, 9} or {12}.
    const json rw = {"read", "write"}, r = {"read"}, w = {"write"}, local = {12};
    // Several rows show both sides of a condition: assign_fout has class 5 at revision 8 and 12 at
    // revision 3. K_factor is writable with the service code even while write_protect is 1, but
    // only readable with code 0 and no protection. Rows ending in /reads compare the log in order:
    // DAT_content reads DAT_memory_nr, code_entry and DAT_memory_nr again, and header_status stops
    // after a communication status of 3 without reading header_state.
    const std::vector<Case> cases = {
        // Second current output fitted but unassigned: LOCAL, except the unconditionally classed.
        {{{"hardware_revision", 3}, {"assign_iout_2", 0}}, "zero_scale_value_2", cls, local},
        {{{"hardware_revision", 3}, {"assign_iout_2", 0}}, "actual_current_2", cls, local},
        {{{"hardware_revision", 3}, {"assign_iout_2", 0}}, "time_constant_2", cls, {4}},
        {{{"hardware_revision", 3}, {"assign_iout_2", 1}}, "actual_current_2", cls, {4, 11}},
        {{{"hardware_revision", 3}, {"assign_iout_2", 1}, {"code_entry", kSC}}, "current_cali_1_mA_2", cls, {4, 11}},
        {{{"hardware_revision", 3}, {"assign_iout_2", 1}, {"dual_range_mode_2", 1}},
         "full_scale_value_2_1",
         cls,
         local},
        // Pulse/frequency output.
        {{{"hardware_revision", 8}}, "assign_fout", cls, {5}},
        {{{"hardware_revision", 8}}, "pulse_value", cls, {5}},
        {{{"hardware_revision", 8}}, "output_signal", cls, local},
        {{{"hardware_revision", 3}}, "assign_fout", cls, local},
        {{{"assign_fout", 1}}, "actual_frequency", cls, {5, 9}},
        // Relays.
        {{{"hardware_revision", 1}, {"assign_relay_1", 7}}, "on_limit_relay_1", cls, {6}},
        {{{"hardware_revision", 1}, {"assign_relay_1", 7}}, "off_limit_relay_1", cls, local},
        {{{"hardware_revision", 1}, {"assign_relay_1", 7}}, "pickup_delay_relay_1", cls, local},
        {{{"hardware_revision", 8}, {"assign_relay_1", 8}}, "assign_relay_1", cls, local},
        {{{"hardware_revision", 8}, {"assign_relay_1", 8}}, "dropout_delay_relay_1", cls, local},
        {{{"hardware_revision", 8}, {"assign_relay_1", 8}}, "units_relay_1", cls, {6}},
        {{{"hardware_revision", 3}, {"assign_relay_2", 14}, {"density_calculation", 11}},
         "off_limit_relay_2",
         cls,
         {6}},
        // Totalizers follow their assignment and the measuring modes.
        {{{"assign_totalizer_1", 16}}, "totalizer_1", cls, {1, 9}},
        {{{"assign_totalizer_1", 2}}, "totalizer_1_overflow", cls, {1, 9}},
        {{{"assign_totalizer_1", 4}, {"volume_measurement", 0}}, "totalizer_1", cls, local},
        {{{"assign_totalizer_2", 12}, {"density_calculation", 8}}, "totalizer_2", cls, {1, 9}},
        // Local units and the calculation mode.
        {{{"density_calculation", 3}}, "units_calc_density_local", cls, {3}},
        {{{"volume_measurement", 2}, {"std_vol_calc_mode", 1}}, "units_calc_density_local", cls, {3}},
        {{{"volume_measurement", 2}}, "units_calc_density_local", cls, local},
        {{{"density_calculation", 9}}, "units_vol_flow_local", cls, {3}},
        {{{"assign_batch_variable", 4}, {"density_calculation", 1}}, "coarsemode", cls, {1}},
        {{{"drip_page", 2}}, "averaging_drip", cls, {1}},
        // Handling: write protection tests for not zero; the service code leaves write_protect aside.
        {{{"write_protect", 1}}, "pulse_value", hdl, r},
        {{{"write_protect", 250}}, "operation_mode", hdl, r},
        {{{"write_protect", 0}}, "pulse_value", hdl, rw},
        {{{"write_protect", 1}, {"code_entry", kSC}}, "K_factor", hdl, rw},
        {{{"write_protect", 0}, {"code_entry", 0}}, "K_factor", hdl, r},
        {{{"code_entry", kSC}}, "totalizer_2_overflow", hdl, rw},
        {{{"code_entry", kSC}}, "DAT_content", hdl, rw},
        {{}, "assign_fout", hdl, rw},
        {{}, "polling_address", hdl, w},
        {{{"__DDC__LASTCOMMUNICATIONSTATUS", 0}, {"header_state", 0}}, "header_status", hdl, w},
        {{{"__DDC__LASTCOMMUNICATIONSTATUS", 0}, {"header_state", 2}}, "header_status", hdl, r},
        {{{"__DDC__LASTCOMMUNICATIONSTATUS", 3}, {"header_state", 0}}, "header_status", hdl, rw},
        {{{"__DDC__LASTCOMMUNICATIONSTATUS", 3}}, "header_status", "/reads", {"__DDC__LASTCOMMUNICATIONSTATUS"}},
        {{}, "tag", hdl, nullptr},
        {{}, "flow_percent_range", hdl, nullptr},
        // Formats chosen by values; the edit format stays at its default where not chosen.
        {{{"DAT_memory_nr", 7}}, "DAT_content", disp, ".0f"},
        {{{"DAT_memory_nr", 12}}, "DAT_content", disp, ".1f"},
        {{{"DAT_memory_nr", 9}}, "DAT_content", disp, ".4f"},
        {{{"DAT_memory_nr", 0}}, "DAT_content", disp, ".4f"},
        {{{"DAT_memory_nr", 7}}, "DAT_content", edit, "%G"},
        {{{"DAT_memory_nr", 7}}, "DAT_content", "/reads", {"DAT_memory_nr", "code_entry", "DAT_memory_nr"}},
        {{{"code_entry", 0}, {"test_point_select", 1}}, "test_point", disp, ".3f"},
        {{{"code_entry", kSC}, {"test_point_select", 3}}, "test_point", disp, ".1f"},
        {{{"code_entry", kSC}, {"test_point_select", 2}}, "test_point", disp, ".3f"},
        {{{"code_entry", kSC}}, "test_point", edit, "%G"},
        {{{"code_entry", 0}}, "test_point", "/reads", {"code_entry", "local_code", "code_entry"}},
        {{{"coarsemode", 1}}, "coarse_qty", disp, ".3f"},
        {{{"coarsemode", 1}}, "coarse_qty", edit, ".3f"},
        {{{"coarsemode", 0}}, "coarse_qty", edit, ".0f"},
    };
    for (auto& c : cases) {
        // Values set for one row must not carry over into the next, so each gets its own kernel.
        auto k = MakeKernel();
        for (auto& [n, v] : c.values) k->SetValue(n, Variant::I4(v));
        // The dump is taken after the values are set, since conditions are evaluated while
        // dumping.
        json item = Dump(*k, c.name);
        json::json_pointer p(c.pointer);
        // Adds item, path and values to failure messages, which would otherwise point at the same
        // lines for each row.
        SCOPED_TRACE(std::string(c.name) + c.pointer + ::testing::PrintToString(c.values));
        // tag and flow_percent_range use this branch: their handling must not appear at all, not
        // even as an empty list.
        if (c.expected.is_null()) {
            EXPECT_FALSE(item.contains(p)) << item[p];
        } else {
            // Has to come first: item[p] on a key that is absent would insert a null instead of
            // reporting it.
            ASSERT_TRUE(item.contains(p));
            EXPECT_EQ(item[p], c.expected);
        }
    }
}

TEST_F(Attributes, CatalogueDetails) {
    auto k = MakeKernel();
    // Dumps anew at each call, so a value changed in between takes effect.
    auto type = [&](std::string_view name) { return Dump(*k, name)["attrs"]["type"]; };

    // Literal widths: the integers as 16 bits unless they need 32, the decimals as doubles.
    json t = type("time_constant_1");
    EXPECT_EQ(t["scaling_factor"], json({{"double", 0.01}}));
    EXPECT_EQ(t["min"], json({{"0", {{"int16", 1}}}}));
    // 9999 lies within the signed 16-bit range, which ends at 32767, and so is held as int16.
    EXPECT_EQ(t["max"], json({{"0", {{"int16", 9999}}}}));
    // The key is left out when the flag is not set; code_entry below shows it with true.
    EXPECT_FALSE(t.contains("replaced"));
    t = type("final_assembly_number");
    // 16777215 exceeds 32767 and so needs 32 bits.
    EXPECT_EQ(t["max"], json({{"0", {{"int32", 16777215}}}}));
    EXPECT_EQ(t["edit_format"], "8u");
    // Only the edit format differs from the default here; the display format keeps %G.
    EXPECT_EQ(t["display_format"], "%G");
    t = type("code_entry");
    EXPECT_EQ(t["min"], json({{"0", {{"int16", -1}}}}));
    EXPECT_EQ(t["replaced"], true);
    t = type("smarttime");
    // Width goes by the literal, not the variable: the lower limit 0.1 is a double and the upper
    // limit 600 an int16.
    EXPECT_EQ(t["min"], json({{"0", {{"double", 0.1}}}}));
    EXPECT_EQ(t["max"], json({{"0", {{"int16", 600}}}}));

    // Floats carry no size; the defaults alone where the definition gives nothing.
    EXPECT_EQ(type("float_dummy"), json({{"replaced", true},
                                         {"code", 0},
                                         {"numeric_option", 0},
                                         {"scaling_factor", {{"int16", 1}}},
                                         {"display_format", "%G"},
                                         {"edit_format", "%G"}}));
    // Compared as a whole, so formats, limits or a scaling factor must not show up for this
    // variable.
    EXPECT_EQ(type("soft_ver_com"), json({{"code", 7}, {"size", 16}}));

    // The largest value is a constant of the variable, whatever its entries offer.
    k->SetValue("_option_notot1", Variant::I2(1));
    EXPECT_EQ(type("assign_totalizer_1")["largest_value"], 14);
    EXPECT_EQ(type("xmtr_specific_status_6")["largest_bit"], 1);

    // Texts as stored: blanks, misspellings, tags; a label set to empty is not an unset one.
    EXPECT_EQ(Dump(*k, "zero_scale_value_2")["attrs"]["label"], "Zero scale       |049Anfangswert       ");
    // Exact comparison: a text tidied up in the model would fail here.
    EXPECT_EQ(Dump(*k, "off_limit_relay_1")["attrs"]["label"], "Relay 1 off-vallue|049Ausschaltpt.Rel1");
    EXPECT_EQ(Dump(*k, "variable_array_index")["attrs"]["label"], "");
    EXPECT_EQ(Dump(*k, "adv_function_value")["attrs"]["label"], "");
    // An unset label leaves the key out of the dump, while the two above keep it with an empty
    // text.
    EXPECT_FALSE(Dump(*k, "comm_status")["attrs"].contains("label"));
    EXPECT_EQ(Dump(*k, "xmtr_specific_status_8")["attrs"]["label"],
              "Status group 17|fr|Groupe états 17|de|Zustandsgruppe 17|kt|sute-tasu guru-pu17");
    std::string help = Dump(*k, "xmtr_specific_status_6")["attrs"]["help"];
    // Only the start and a piece of each of two translations are compared; the rest of the text
    // may change unnoticed.
    EXPECT_TRUE(help.starts_with("Field Device Specific Status Byte 15- Data"));
    EXPECT_NE(help.find("|de|Feldgerätspezifischer Zustand Byte 15- "), std::string::npos);
    EXPECT_NE(help.find("|kt|fwi-rudodebaisu supesifwiltuku sute-tasu baito 15 - "), std::string::npos);
    EXPECT_EQ(Dump(*k, "flow_percent_range")["attrs"]["constant_unit"], "%|kt|%");
    std::string refresh = Dump(*k, "__DDC__RefreshOnConnect")["attrs"]["help"];
    // Counts line feeds; the search below shows that a carriage return before one is kept as well.
    EXPECT_EQ(std::count(refresh.begin(), refresh.end(), '\n'), 2);
    EXPECT_NE(refresh.find("connect.\r\nIf refresh"), std::string::npos);
}

}  // namespace
