// ddhost as a user meets it: the program run as a separate process.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// status is the exit code taken from the wait status, or -1 when the shell that popen starts did
// not exit normally. out is standard output alone, so an error text can't be checked through it.
struct Result {
    int status;
    std::string out;
};

// The arguments pass through the shell as one string, so a caller quotes blanks and double quotes
// itself, as in 'volume_measurement= 5'.
Result RunDdhost(const std::string& args) {
    std::string cmd = std::string(DDHOST_PATH) + " " + args + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    // The pipe is read until fread gives 0, before pclose, so that ddhost can't block on a full
    // pipe. Blocks are appended by length, which keeps any NUL bytes.
    std::array<char, 4096> buf;
    while (std::size_t n = fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
    // pclose returns a wait status, not the exit code: an exit with 2 arrives as 512 on Linux, and
    // WEXITSTATUS turns it back into 2.
    int st = pclose(p);
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

TEST(Ddhost, ItemsListsEveryItemInRegistrationOrder) {
    auto r = RunDdhost("items");
    ASSERT_EQ(r.status, 0);
    // Each item prints as one line, so newlines count items: 407 over the seven groups. The third
    // number, 37, is the menu count that the --kind run below must give on its own.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 239 + 22 + 37 + 32 + 48 + 19 + 10);
    // rfind with position 0 can match only at the start, so this is a "starts with" check.
    EXPECT_EQ(r.out.rfind("unique_device_type_code 0\n", 0), 0u);
    EXPECT_NE(r.out.find("\nunits_pulse_value_releation 6\n"), std::string::npos);
    auto menus = RunDdhost("items --kind menu");
    EXPECT_EQ(std::count(menus.out.begin(), menus.out.end(), '\n'), 37);
}

TEST(Ddhost, VersionNamesTheHostAndTheComponentsVersionInformation) {
    auto r = RunDdhost("--version");
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(std::regex_search(r.out, std::regex("^ddhost [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << r.out;
    // The component's version as its version information carries it (ddhost info shows the same).
    auto info = RunDdhost("info");
    // The matches hold iterators into info.out, so info must stay alive and unchanged until
    // file[1] and label[1] are read. Taking both from the info output keeps version numbers out of
    // the test.
    std::smatch file, label;
    ASSERT_TRUE(std::regex_search(info.out, file, std::regex("file version: ([0-9.]+)")));
    ASSERT_TRUE(std::regex_search(info.out, label, std::regex("FileVersion: \"([^\"]+)\"")));
    EXPECT_NE(r.out.find("\ncomponent DDCKRV_HVLTX0401 " + file[1].str() + " (" + label[1].str() + ")\n"), std::string::npos)
        << r.out;
    // No component to read: the host's line, then the error.
    auto missing = RunDdhost("--version --component " + ::testing::TempDir() + "no_such_component.so");
    // A component that can't be read ends with 1, apart from the 2 that bad arguments give.
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out.rfind("ddhost ", 0), 0u);
    // The path passed in holds this word too, so neither a component line nor an echo of the path
    // may reach standard output.
    EXPECT_EQ(missing.out.find("component"), std::string::npos);
}

// Told nothing, a run finds the variable whose action runs the method, and reads from the device what
// the method's command carries (command 18 without a date was refused with response code 6).
TEST(Ddhost, RunFindsItsActionVariableAndTheValuesItsCommandsCarry) {
    auto reset = RunDdhost("run unlock_prevent_reset --device none --set system_reset=1 --json");
    ASSERT_EQ(reset.status, 0);
    // auto copies the array. A reference would dangle, because the parsed document is a temporary
    // that dies with this statement.
    auto events = nlohmann::json::parse(reset.out).at("events");
    // The size is asserted before indexing: on a json that is not const, operator[] past the end
    // would pad the array with nulls instead of failing.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[1], (nlohmann::json{{"op", "IGetVal"}, {"name", "system_reset"}, {"value", 1}}));
    EXPECT_EQ(events[2].at("name"), "system_reset");

    // Without --device none the command gets a real exchange with the default device, and response
    // code 0 shows that its values were complete.
    auto tag = RunDdhost("run send_tag_to_device --json");
    ASSERT_EQ(tag.status, 0);
    EXPECT_EQ(nlohmann::json::parse(tag.out).at("events")[1],
              (nlohmann::json{{"op", "SendCommand"}, {"command", 18}, {"response_code", 0}}));
}

TEST(Ddhost, DumpSelectsByKindAndNameAndEchoesTheValues) {
    // Names add up with each other, but kind and name must both hold: two names are given, and
    // only loop_test is left once the kind is method.
    auto r = RunDdhost("dump --json --kind method --name loop_test --name volume_flow --set volume_measurement=1");
    ASSERT_EQ(r.status, 0);
    auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["component"], "DDCKRV_HVLTX0401");
    EXPECT_EQ(j["values"]["volume_measurement"], (nlohmann::json{{"int32", 1}}));
    ASSERT_EQ(j["items"].size(), 1u);
    EXPECT_EQ(j["items"][0]["name"], "loop_test");
    EXPECT_EQ(j["items"][0]["kind"], 4);
    EXPECT_TRUE(j["items"][0].contains("validity"));
}

TEST(Ddhost, ValuesFileAndSetCombineWithSetWinning) {
    std::string path = ::testing::TempDir() + "ddhost_values.json";
    // The unnamed stream closes at the end of the statement, so the file is complete before ddhost
    // opens it. The null for code_entry must not make the file fail.
    std::ofstream(path) << R"({"volume_measurement": 2, "tag": "TAG 1", "code_entry": null, "K_factor": 2.5})";
    auto r = RunDdhost("dump --json --kind variable --name tag --values " + path + " --set volume_measurement=0x41");
    ASSERT_EQ(r.status, 0);
    auto j = nlohmann::json::parse(r.out);
    // The file says 2 and --set says 0x41, which is 4 * 16 + 1 = 65, so 65 shows both the override
    // and the hexadecimal reading.
    EXPECT_EQ(j["values"]["volume_measurement"], (nlohmann::json{{"int32", 65}}));
    EXPECT_EQ(j["values"]["tag"], (nlohmann::json{{"string", "TAG 1"}}));
    EXPECT_EQ(j["values"]["K_factor"], (nlohmann::json{{"double", 2.5}}));
}

TEST(Ddhost, BadArgumentsExitWithStatusTwoAndPrintNothing) {
    std::string missing = ::testing::TempDir() + "no_such_values.json";
    std::string broken = ::testing::TempDir() + "broken_values.json";
    std::ofstream(broken) << "{ not json";
    std::string deep = ::testing::TempDir() + "deep_values.json";
    // The brackets balance, so this is well-formed JSON, and the refusal has to come from the
    // depth limit and not from a syntax error.
    std::ofstream(deep) << "{\"tag\": " << std::string(100000, '[') << std::string(100000, ']') << "}";
    for (const std::string& args : {
             std::string("dump --json --name no_such_item"),
             std::string("dump --json --set no_such_variable=1"),
             std::string("dump --json --set volume_measurement=abc"),
             std::string("dump --json --set volume_measurement"),
             std::string("dump --json --set volume_measurement=0x"),
             std::string("dump --json --kind gadget"),
             "dump --json --values " + missing,
             "dump --json --values " + broken,
             "dump --json --values " + deep,
             "dump --json --values " + ::testing::TempDir(),
             // Values read strictly: one sign, no blank, hexadecimal digits only, UTF-8 texts.
             std::string("dump --json --set volume_measurement=--5"),
             std::string("dump --json --set volume_measurement=+-5"),
             std::string("dump --json --set volume_measurement=0x-5"),
             std::string("dump --json --set 'volume_measurement= 5'"),
             std::string("dump --json --set volume_measurement=0x80000000"),
             std::string("dump --json --set volume_measurement=1e400"),
             std::string("dump --json --set 'tag=\"\xff\"'"),
             std::string("show no_such_item"),
             std::string("no_such_command"),
         }) {
        // Every case must fail before the first byte of output, so that a reader of the JSON never
        // gets half a document along with the error status.
        auto r = RunDdhost(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_TRUE(r.out.empty()) << args;
    }
}

}  // namespace
