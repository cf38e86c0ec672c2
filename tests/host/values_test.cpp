/*
 * Checks how text becomes typed values, from one argument up to a whole file. ParseValue turns
 * text into an int32, a double or a string, ParseAssignment splits NAME=VALUE around it and says
 * what was wrong, and IsUtf8 is checked directly as well. The fixture then writes files to the
 * temporary directory and gives the same path to the values reader and the script reader, which
 * must both refuse it with messages naming the file and, for a syntax or depth error, the line and
 * column.
 */
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "host/env/script.h"
#include "host/kernel/json_file.h"
#include "host/kernel/values.h"

namespace {

using com::Variant;

TEST(ParseValue, ReadsTheThreeFormsStrictly) {
    // A whole decimal number is an int32 while it fits and a double beyond: 2147483647 stays an
    // integer, 2147483648 becomes 2147483648.0. A point or an exponent makes a double at once, so
    // 1e6 is not an integer.
    const std::pair<const char*, Variant> good[] = {
        {"-1", Variant::I4(-1)},          {"6173", Variant::I4(6173)},     {"0x41", Variant::I4(65)},
        {"2.5", Variant::R8(2.5)},        {"1e6", Variant::R8(1e6)},       {"\"TAG 1\"", Variant::Str("TAG 1")},
        {"\"\"", Variant::Str("")},       {"+7", Variant::I4(7)},          {"-0x10", Variant::I4(-16)},
        {"-.5", Variant::R8(-0.5)},       {"5.", Variant::R8(5.0)},        {"\"caf\xc3\xa9\"", Variant::Str("caf\xc3\xa9")},
        // The edges of int32, and whole numbers beyond it as doubles (as a values file reads them).
        {"2147483647", Variant::I4(INT32_MAX)},          {"-2147483648", Variant::I4(INT32_MIN)},
        {"0x7FFFFFFF", Variant::I4(INT32_MAX)},          {"-0x80000000", Variant::I4(INT32_MIN)},
        {"2147483648", Variant::R8(2147483648.0)},       {"-2147483649", Variant::R8(-2147483649.0)},
        {"-9223372036854775808", Variant::R8(-9223372036854775808.0)},
        {"99999999999999999999", Variant::R8(1e20)},
    };
    for (auto& [text, v] : good) {
        auto parsed = host::ParseValue(text);
        // An empty result stops the test here, before it is dereferenced below.
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(*parsed, v) << text;
    }
    // Hexadecimal doesn't widen as decimal does: 0x80000000 is one past the int32 range and is
    // refused. So are doubles out of range at either end, 1e999 and 1e-999, and quoted text that
    // isn't UTF-8.
    for (const char* bad : {"", "abc", "0x", "1.2.3", "\"open", "\"", "nan", "inf", "-inf", "1e999", "-1e999", "1e-999",
                            "12abc", "-", "+", ".", "1e", "1e+", "--5", "+-5", "-+5", "0x-5", "0x+5", "-0x-5", " 5",
                            "5 ", "\t5", "0x80000000", "0xFFFFFFFFFFFFFFFFFF", "1_000", "0b101", "\"\xff\"",
                            "\"\xc0\xaf\"", "\"\xed\xa0\x80\""})
        EXPECT_FALSE(host::ParseValue(bad)) << bad;
}

TEST(ParseValue, Utf8) {
    // Sequences of one to four bytes; the last is U+10FFFF, the highest code point. In the bad
    // list, F4 90 80 80 is the one just after it.
    for (const char* good : {"", "plain", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf"})
        EXPECT_TRUE(host::IsUtf8(good)) << good;
    // A stray continuation, a cut sequence, overlong forms, a surrogate, beyond U+10FFFF, 0xFF.
    for (const char* bad : {"\x80", "a\xc3", "\xe2\x82", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xff"})
        EXPECT_FALSE(host::IsUtf8(bad)) << bad;
}

TEST(ParseAssignment, NamesTheArgumentAndWhatIsWrong) {
    auto [name, v] = host::ParseAssignment("code_entry=6173");
    EXPECT_EQ(name, "code_entry");
    EXPECT_EQ(v, Variant::I4(6173));
    // Each argument comes with a piece of the message it must cause. An empty name, as in =1, is
    // reported like a missing equals sign.
    const std::pair<const char*, const char*> bad[] = {
        {"code_entry", "expected NAME=VALUE"},
        {"=1", "expected NAME=VALUE"},
        {"code_entry=x", "expected an integer"},
        {"code_entry=0x100000000", "fit 32 bits"},
        {"code_entry=1e400", "range of a double"},
        {"tag=\"\xff\"", "not valid UTF-8"},
    };
    for (const auto& [arg, why] : bad) {
        try {
            host::ParseAssignment(arg);
            // Reached only when nothing was thrown, so an accepted bad argument fails too.
            ADD_FAILURE() << arg;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(arg), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
        }
    }
}

// The values file and the method script: read whole, refused with the file and the place named.
class JsonFiles : public ::testing::Test {
protected:
    // Binary mode writes the bytes as given, so line and column positions hold on each platform
    // and a lone 0xE9 reaches the reader unchanged.
    std::string Write(const std::string& name, const std::string& content) {
        std::string path = ::testing::TempDir() + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // Both readers refuse `path` with a message holding each of `pieces`.
    void ExpectRefused(const std::string& path, std::initializer_list<std::string> pieces) {
        // Each text stays empty if its reader throws nothing, and then every piece asked for is
        // reported missing.
        std::string values, script;
        try {
            host::LoadValuesFile(path);
        } catch (const std::runtime_error& e) {
            values = e.what();
        }
        try {
            // The script reader throws invalid_argument where the values reader throws
            // runtime_error. Neither type derives from the other, so an exception of the wrong
            // kind escapes and fails the test.
            host::env::LoadScript(path);
        } catch (const std::invalid_argument& e) {
            script = e.what();
        }
        for (const auto& p : pieces) {
            EXPECT_NE(values.find(p), std::string::npos) << "values file: " << values << "\nmissing: " << p;
            EXPECT_NE(script.find(p), std::string::npos) << "script: " << script << "\nmissing: " << p;
        }
    }
};

TEST_F(JsonFiles, DeepNestingIsRefusedAtItsPlaceBeforeAnythingWalksIt) {
    const std::string deep(100000, '[');
    auto path = Write("deep.json", "{\"answers\": [\n" + deep);
    ExpectRefused(path, {"'" + path + "'", "deeper than 64 levels", "line 2, column 63"});
    // Brackets in strings do not count, and the limit itself is fine.
    std::string atLimit = "{\"answers\": " + std::string(63, '[') + std::string(63, ']') + ", \"x\": \"" + deep + "\"}";
    // The brace and 63 brackets make exactly 64 levels. One more bracket around them makes 65,
    // which the next line expects to be refused.
    EXPECT_NO_THROW(host::ParseJsonText(atLimit, "text"));
    EXPECT_THROW(host::ParseJsonText("[" + atLimit + "]", "text"), std::runtime_error);
}

TEST_F(JsonFiles, UnreadableOrBrokenFilesNameTheFile) {
    const std::string dir = ::testing::TempDir() + "json_files_dir";
    // Does nothing when an earlier run left the directory behind, so the test can be repeated.
    std::filesystem::create_directories(dir);
    ExpectRefused(dir, {"'" + dir + "'", "directory"});
    ExpectRefused(::testing::TempDir() + "no_such.json", {"cannot read", "no_such.json"});
    auto broken = Write("broken.json", "{\n  \"a\": 1,\n  \"b\" 2\n}");
    // The colon is missing after "b": two blanks, three characters and a blank put the unexpected
    // 2 at column 7.
    ExpectRefused(broken, {"'" + broken + "'", "line 3, column 7"});
    // In UTF-8, 0xE9 opens a sequence of three bytes, and the quote after it can't continue one.
    auto latin1 = Write("latin1.json", "{\"tag\": \"caf\xe9\"}");
    ExpectRefused(latin1, {"'" + latin1 + "'", "UTF-8"});
}

TEST_F(JsonFiles, ScriptErrorsShowWhereWithoutPrintingTheValue) {
    auto path = Write("nested_answer.json", R"({"answers": [1, "ok", {"a": [[[1]]]}]})");
    // With no pieces the messages go unchecked; what remains is that neither reader throws another
    // type of exception.
    ExpectRefused(path, {});
    try {
        host::env::LoadScript(path);
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        // Answers are counted from 0, so [2] is the third one, the object, after a number and a
        // text that are accepted.
        EXPECT_NE(std::string(e.what()).find("\"answers\"[2]: "), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("not an object"), std::string::npos) << e.what();
    }
}

}  // namespace
