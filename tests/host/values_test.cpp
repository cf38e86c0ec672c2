#include <gtest/gtest.h>

#include "host/kernel/values.h"

namespace {

using com::Variant;

TEST(ParseValue, ReadsTheThreeForms) {
    const std::pair<const char*, Variant> good[] = {
        {"-1", Variant::I4(-1)},          {"6173", Variant::I4(6173)},     {"0x41", Variant::I4(65)},
        {"2.5", Variant::R8(2.5)},        {"1e6", Variant::R8(1e6)},       {"\"TAG 1\"", Variant::Str("TAG 1")},
        {"\"\"", Variant::Str("")},       {"+7", Variant::I4(7)},          {"-0x10", Variant::I4(-16)},
        {"3000000000", Variant()},  // too wide for 32 bits: rejected below
    };
    for (auto& [text, v] : good) {
        auto parsed = host::ParseValue(text);
        if (v.empty()) {
            EXPECT_FALSE(parsed) << text;
        } else {
            ASSERT_TRUE(parsed) << text;
            EXPECT_EQ(*parsed, v) << text;
        }
    }
    for (const char* bad : {"", "abc", "0x", "1.2.3", "\"open", "nan", "inf", "1e999", "12abc", "-"})
        EXPECT_FALSE(host::ParseValue(bad)) << bad;
}

TEST(ParseAssignment, NamesTheArgumentWhenMalformed) {
    auto [name, v] = host::ParseAssignment("code_entry=6173");
    EXPECT_EQ(name, "code_entry");
    EXPECT_EQ(v, Variant::I4(6173));
    for (const char* bad : {"code_entry", "=1", "code_entry=x"}) {
        try {
            host::ParseAssignment(bad);
            ADD_FAILURE() << bad;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(bad), std::string::npos);
        }
    }
}

}  // namespace
