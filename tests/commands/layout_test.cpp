// The byte layout a host derives from the command records: every item's position follows from the
// sizes of the variables before it, so a missing, doubled or misplaced item shifts the bytes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/fixture.h"

namespace {

using nlohmann::json;
using testing_support::Dump;
using testing_support::MakeKernel;

// Wire sizes of the variables the commands carry. Packed ASCII of n characters takes 3n/4 bytes.
struct Size {
    // In a packed entry this counts characters, not wire bytes: the tag's {8, true} is eight
    // characters in six bytes.
    int bytes;
    bool packed = false;
    // Multiplying before dividing keeps the integer result exact for counts divisible by four: 8
    // gives 6, 16 gives 12, 32 gives 24. Keep packed counts to such multiples, since the division
    // drops any remainder.
    int Wire() const { return packed ? 3 * bytes / 4 : bytes; }
};

// Built once, on the first call, and then shared by reference. Layout looks up every referenced
// variable here, so a command that gains a new variable needs an entry too, or its case fails.
const std::map<std::string, Size>& Sizes() {
    static const std::map<std::string, Size> sizes = [] {
        std::map<std::string, Size> m = {
            {"response_code", {1}},
            {"device_status", {1}},
            {"manufacturer_id", {1}},
            {"device_type", {1}},
            {"request_preambles", {1}},
            {"universal_revision", {1}},
            {"transmitter_revision", {1}},
            {"software_revision", {1}},
            {"hardware_revision", {1}},
            {"physical_signaling_code", {1}},
            {"device_flags", {1}},
            {"device_id", {3}},
            {"polling_address", {1}},
            {"tag", {8, true}},
            {"message", {32, true}},
            {"descriptor", {16, true}},
            {"date", {3}},
            {"failsafe_mode_1", {1}},
            {"transfer_function", {1}},
            {"units_code", {1}},
            {"float_dummy", {4}},
            {"timeconst1", {4}},
            {"write_protect", {1}},
            {"private_label_distributor", {1}},
            {"final_assembly_number", {3}},
            {"actual_current_1", {4}},
            {"flow_percent_range", {4}},
            {"response_preambles", {1}},
            {"burst_command_number", {1}},
            {"burst_mode_select", {1}},
            {"variable_array_index", {1}},
            {"units_massflow", {2}},
            {"mass_flow", {4}},
            {"unit_0", {2}},
            {"sw_version_com", {16, true}},
        };
        // Adds the nine names ending in 0 to 8, the same range Statuses() expects.
        for (int i = 0; i <= 8; ++i) m.emplace("xmtr_specific_status_" + std::to_string(i), Size{1});
        return m;
    }();
    return sizes;
}

struct Span {
    std::string item;  // variable name, or "254" for the constant
    // Both ends are inclusive, so a one-byte item has first equal to last and a four-byte float at
    // 5 ends at 8.
    int first, last;
    bool operator==(const Span&) const = default;
};

// Lets a failed comparison print spans as text such as "tag 2-7".
std::ostream& operator<<(std::ostream& os, const Span& s) { return os << s.item << " " << s.first << "-" << s.last; }

// Positions as a host packs the list: items in order, consecutive masked items in one byte.
std::vector<Span> Layout(const json& items) {
    std::vector<Span> out;
    // The next free byte; it stays put while masked items join the byte already placed.
    int pos = 0;
    bool prevMasked = false;
    for (const json& d : items) {
        std::string item;
        // Constants, items without a reference and names without a known size all count as one
        // byte.
        int size = 1;
        // An item without a kind falls back to -1 and is handled as a reference.
        if (d.value("kind", -1) == 0) {
            item = std::to_string(d.at("constant").at("int16").get<int>());
        } else if (d.at("ref").is_null()) {
            // No expected span has this name, so a missing reference shows up as a mismatch in the
            // comparison.
            item = "(none)";
        } else {
            item = d["ref"]["name"].get<std::string>();
            auto it = Sizes().find(item);
            if (it == Sizes().end()) {
                // ADD_FAILURE does not return: the walk goes on with one byte for this item, so
                // later positions in the same list may be off as well.
                ADD_FAILURE() << "no size for " << item;
            } else {
                size = it->second.Wire();
            }
        }
        bool masked = d.value("mask", 0) != 0;
        // In the identity reply, hardware_revision opens byte 9, physical_signaling_code joins it
        // there, and device_flags starts at 10. Only adjacency counts, not the mask bits: a run of
        // masked items shares one byte until an unmasked item ends it.
        if (masked && prevMasked) {
            // There is a previous span to copy here, because prevMasked is set only after an item
            // was pushed.
            out.push_back({item, out.back().first, out.back().last});
        } else {
            out.push_back({item, pos, pos + size - 1});
            pos += size;
        }
        prevMasked = masked;
    }
    return out;
}

struct LayoutCase {
    const char* command;
    std::vector<Span> request;
    std::vector<Span> reply;  // from byte 2, after response_code and device_status
    // Negative means that no index is set before the dump.
    int index = -1;           // variable_array_index, where the command depends on it
};

// Shared by both identity commands. It must stay defined above kCases, which copies it during
// initialization of the same source file.
const std::vector<Span> kIdentity = {
    {"254", 2, 2},
    {"manufacturer_id", 3, 3},
    {"device_type", 4, 4},
    {"request_preambles", 5, 5},
    {"universal_revision", 6, 6},
    {"transmitter_revision", 7, 7},
    {"software_revision", 8, 8},
    {"hardware_revision", 9, 9},
    {"physical_signaling_code", 9, 9},
    {"device_flags", 10, 10},
    {"device_id", 11, 13},
};

// One byte per status from byte 2 on, so the last, number 8, sits at byte 10.
std::vector<Span> Statuses() {
    std::vector<Span> v;
    for (int i = 0; i <= 8; ++i) v.push_back({"xmtr_specific_status_" + std::to_string(i), 2 + i, 2 + i});
    return v;
}

// Request positions start at 0, reply positions at 2. With index 0 the reply has a two-byte unit
// at 3-4 and a four-byte value at 5-8; with index 217 the value takes twelve bytes, 5-16.
const LayoutCase kCases[] = {
    {"read_unique_identifier", {}, kIdentity},
    {"read_pv_current_and_percent_range", {}, {{"actual_current_1", 2, 5}, {"flow_percent_range", 6, 9}}},
    {"write_polling_address", {{"polling_address", 0, 0}}, {{"polling_address", 2, 2}}},
    {"read_unique_identifier_with_tag", {{"tag", 0, 5}}, kIdentity},
    {"read_message", {}, {{"message", 2, 25}}},
    {"read_tag_descriptor_date", {}, {{"tag", 2, 7}, {"descriptor", 8, 19}, {"date", 20, 22}}},
    {"read_pv_output_info",
     {},
     {{"failsafe_mode_1", 2, 2},
      {"transfer_function", 3, 3},
      {"units_code", 4, 4},
      {"float_dummy", 5, 8},
      {"float_dummy", 9, 12},
      {"timeconst1", 13, 16},
      {"write_protect", 17, 17},
      {"private_label_distributor", 18, 18}}},
    {"read_final_assembly_number", {}, {{"final_assembly_number", 2, 4}}},
    {"write_message", {{"message", 0, 23}}, {{"message", 2, 25}}},
    {"write_tag_descriptor_date",
     {{"tag", 0, 5}, {"descriptor", 6, 17}, {"date", 18, 20}},
     {{"tag", 2, 7}, {"descriptor", 8, 19}, {"date", 20, 22}}},
    {"write_final_assembly_number", {{"final_assembly_number", 0, 2}}, {{"final_assembly_number", 2, 4}}},
    {"reset_configuration_change_flag", {}, {}},
    {"enter_exit_fixed_pv_current_mode", {{"actual_current_1", 0, 3}}, {{"actual_current_1", 2, 5}}},
    {"perform_master_reset", {}, {}},
    {"trim_pv_current_dac_zero", {{"actual_current_1", 0, 3}}, {{"actual_current_1", 2, 5}}},
    {"trim_pv_current_dac_gain", {{"actual_current_1", 0, 3}}, {{"actual_current_1", 2, 5}}},
    {"read_additional_transmitter_status", {}, Statuses()},
    {"write_number_of_response_preambles", {{"response_preambles", 0, 0}}, {{"response_preambles", 2, 2}}},
    {"write_burst_command_number", {{"burst_command_number", 0, 0}}, {{"burst_command_number", 2, 2}}},
    {"burst_mode_control", {{"burst_mode_select", 0, 0}}, {{"burst_mode_select", 2, 2}}},
    {"read_member_of_variable_array",
     {{"variable_array_index", 0, 0}},
     {{"variable_array_index", 2, 2}, {"units_massflow", 3, 4}, {"mass_flow", 5, 8}},
     0},
    {"write_member_of_variable_array",
     {{"variable_array_index", 0, 0}, {"units_massflow", 1, 2}, {"mass_flow", 3, 6}},
     {{"variable_array_index", 2, 2}, {"units_massflow", 3, 4}, {"mass_flow", 5, 8}},
     0},
    // A packed-ASCII parameter: 16 characters take 12 bytes after the unit.
    {"read_member_of_variable_array",
     {{"variable_array_index", 0, 0}},
     {{"variable_array_index", 2, 2}, {"unit_0", 3, 4}, {"sw_version_com", 5, 16}},
     217},
};

class CommandLayout : public testing_support::LeakCheck, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(CommandLayout, ItemsSitAtTheirBytes) {
    const LayoutCase& c = GetParam();
    auto k = MakeKernel();
    // The dump stays in a named variable because txns below refers into it.
    json item =
        c.index >= 0 ? Dump(*k, c.command, {{"variable_array_index", com::Variant::I4(c.index)}}) : Dump(*k, c.command);
    const json& txns = item["attrs"]["transactions"];
    // Stops the test before txns[0] is read if the count is wrong.
    ASSERT_EQ(txns.size(), 1u);
    EXPECT_EQ(Layout(txns[0]["request"]), c.request);

    // Every reply has to open with these two bytes, so the cases leave them out and number their
    // own spans from 2.
    std::vector<Span> reply = {{"response_code", 0, 0}, {"device_status", 1, 1}};
    reply.insert(reply.end(), c.reply.begin(), c.reply.end());
    EXPECT_EQ(Layout(txns[0]["reply"]), reply);
}

// The running number keeps test names unique, which gtest requires: read_member_of_variable_array
// appears twice in the table.
INSTANTIATE_TEST_SUITE_P(EveryCommand, CommandLayout, ::testing::ValuesIn(kCases), [](const auto& info) {
    return std::string(info.param.command) + "_" + std::to_string(info.index + 1);
});

// Checks the total against a plain number, independent of the spans in kIdentity, so a wrong edit
// to that table cannot hide a changed reply length.
TEST(CommandLayoutTotals, IdentityReplyIsFourteenBytes) {
    auto k = MakeKernel();
    for (const char* cmd : {"read_unique_identifier", "read_unique_identifier_with_tag"}) {
        // The spans own their strings, so they outlive the temporary dump they are computed from.
        auto spans = Layout(Dump(*k, cmd)["attrs"]["transactions"][0]["reply"]);
        ASSERT_FALSE(spans.empty());
        // Positions count from zero and last is inclusive, so a final byte of 13 means 14 bytes,
        // the two status bytes included.
        EXPECT_EQ(spans.back().last + 1, 14) << cmd;
    }
}

}  // namespace
