// The documents in docs/ against the program: every example in them is what ddhost prints or
// accepts, and the manual page names every subcommand and option the --help texts name.
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/env/script.h"
#if DDHOST_STORE
#include "host/store/snapshot_file.h"
#endif
#include "tests/e2e/process.h"

namespace ddc_test {
// The directory of the documents; ReadDoc adds the slash and the file name.
const char* DocsPath();
}

namespace {

using json = nlohmann::json;

// A document that can't be opened is recorded as a failure and read as empty text. ASSERT can't be
// used here, since it needs a function returning void.
std::string ReadDoc(const std::string& name) {
    std::ifstream in(std::string(ddc_test::DocsPath()) + "/" + name);
    EXPECT_TRUE(in) << name;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The fenced block whose info string carries `example=LABEL`, without its fences.
std::string Example(const std::string& doc, const std::string& label) {
    // Lines are scanned with one flag, inside. The closing fence is tested before a line is
    // appended, so it stays out of the body, and a block that is never closed ends in the failure
    // below.
    std::istringstream in(ReadDoc(doc));
    std::string line, body;
    bool inside = false;
    while (std::getline(in, line)) {
        if (inside && line.rfind("```", 0) == 0) return body;
        // getline drops the newline, and putting it back lets the body be compared byte for byte
        // with what ddhost prints.
        if (inside) body += line + '\n';
        // The label must end the line; 9 is the length of " example=". For label script, "```json
        // example=script" has 7 + 9 + 6 = 22 characters and matches, while the script-action line
        // has 29 and is passed over.
        if (!inside && line.rfind("```", 0) == 0 && line.find(" example=" + label) != std::string::npos &&
            line.size() == line.find(" example=" + label) + 9 + label.size())
            inside = true;
    }
    ADD_FAILURE() << doc << " has no example=" << label;
    return {};
}

// The list is taken by value so that the program's path can be put in front without changing the
// caller's arguments.
e2e::Outcome Ddhost(std::vector<std::string> args) {
    args.insert(args.begin(), DDHOST_PATH);
    return e2e::Run(args);
}

// A second call with the same name overwrites the file, so each test uses its own name. The stream
// is closed before the path is returned.
std::string TempFile(const std::string& name, const std::string& text) {
    std::string path = ::testing::TempDir() + name;
    std::ofstream(path) << text;
    return path;
}

TEST(Docs, DumpExampleIsWhatDumpPrintsAndCoversEveryKind) {
    const std::string example = Example("dump-format.md", "dump");
    std::vector<std::string> args{"dump", "--json"};
    std::set<int> kinds;
    // The document needs a name of its own: looping over at("items") of a temporary could leave
    // the loop with a dangling reference.
    const json parsed = json::parse(example);
    for (const auto& item : parsed.at("items")) {
        // The example chooses the items: its names become the --name options, so a changed example
        // needs no change here.
        args.insert(args.end(), {"--name", item.at("name").get<std::string>()});
        kinds.insert(item.at("kind").get<int>());
    }
    auto r = Ddhost(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // Compared as text, so indentation, key order and item order must match as well as the values.
    EXPECT_EQ(r.out, example);

    auto items = Ddhost({"items"});
    std::set<int> all;
    std::istringstream in(items.out);
    // The output of items is read as pairs of a name and a kind number, and the set keeps each
    // kind once.
    for (std::string name; in >> name;) {
        int kind = -1;
        in >> kind;
        all.insert(kind);
    }
    // A kind that ddhost lists but the example lacks fails here, so a new kind needs an item in
    // the document.
    EXPECT_EQ(kinds, all);
}

TEST(Docs, ValuesExampleIsReadAsDocumented) {
    const std::string file = TempFile("doc_values.json", Example("values-file.md", "values"));
    auto r = Ddhost({"dump", "--json", "--name", "tag", "--values", file});
    ASSERT_EQ(r.status, 0) << r.err;
    // Both sides are parsed first, so the document may lay out the echo as it likes. All the
    // values are echoed although only tag is dumped.
    EXPECT_EQ(json::parse(r.out).at("values"), json::parse(Example("values-file.md", "values-echo")));
}

#if DDHOST_STORE
// The example file is read whole and written back the same, its units included.
TEST(Docs, SnapshotExampleIsReadAsDocumented) {
    const json doc = json::parse(Example("snapshot-format.md", "snapshot"));
    const host::store::Snapshot s = host::store::FromJson(doc);
    ASSERT_EQ(s.values.size(), doc.at("values").size());
    // Going through text compares what a file would hold, whatever in-memory form ToJson returns.
    EXPECT_EQ(json::parse(host::store::ToJson(s).dump()), doc);
    EXPECT_EQ(s.Find("full_scale_value_1_1")->unit, 19968);
    // No unit in the file has to stay no unit, and not turn into 0.
    EXPECT_FALSE(s.Find("tag")->unit);
    EXPECT_FALSE(s.partial) << "a file without the mark is a whole read";
}
#endif

TEST(Docs, ScriptExamplesUseEveryKeyAndRunToTheDocumentedTranscripts) {
    const std::string script = Example("method-script.md", "script");
    const std::string action = Example("method-script.md", "script-action");
    std::set<std::string> keys;
    for (const auto* s : {&script, &action}) {
        const json j = json::parse(*s);
        EXPECT_NO_THROW(host::env::ParseScript(j)) << *s;
        // Only top-level keys are collected, over both scripts together, so neither example has to
        // show all four alone.
        for (const auto& [k, v] : j.items()) keys.insert(k);
    }
    EXPECT_EQ(keys, (std::set<std::string>{"action_variable", "answers", "language", "responses"}));

    auto text = Ddhost({"run", "loop_test", "--device", "none", "--script", TempFile("doc_script.json", script)});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out, Example("run-transcript.md", "transcript-text"));

    // The second script is run with --json, so between them the two runs check both transcript
    // forms.
    auto j = Ddhost({"run", "unlock_prevent_tot", "--device", "none", "--set", "assign_totalizer_2=16", "--json", "--script",
                     TempFile("doc_action.json", action)});
    ASSERT_EQ(j.status, 0) << j.err;
    EXPECT_EQ(j.out, Example("run-transcript.md", "transcript-json"));
}

// --help's names: the subcommands under "Subcommands:", or the long options of one command.
std::set<std::string> HelpNames(const std::string& help, bool subcommands) {
    std::set<std::string> out;
    std::istringstream in(help);
    bool inSubcommands = false;
    // Names count only at an indent of two spaces. "  --set NAME=VALUE" gives set, and a short
    // form may come first if no blank follows its comma. A subcommand needs white space after its
    // name.
    static const std::regex option(R"(^  (?:-\w,)?--([a-z][a-z-]*))"), sub(R"(^  ([a-z][a-z-]*)\s)");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Subcommands:", 0) == 0) inSubcommands = true;
        std::smatch m;
        if (subcommands && inSubcommands && std::regex_search(line, m, sub)) out.insert(m[1]);
        if (!subcommands && !inSubcommands && std::regex_search(line, m, option) && m[1] != "help") out.insert(m[1]);
    }
    return out;
}

// The manual page: its subcommand sections (.SS "ddhost NAME ...") and the text of each.
std::map<std::string, std::string> ManualSections(std::string& global) {
    std::istringstream in(ReadDoc("ddhost.1"));
    std::map<std::string, std::string> out;
    static const std::regex heading(R"(^\.SS "ddhost ([a-z][a-z-]*))");
    // Points at the text being filled, or is null while lines are dropped. Pointers into a
    // std::map stay valid as later sections are inserted.
    std::string* current = nullptr;
    for (std::string line; std::getline(in, line);) {
        // Done before the heading is matched, so that names with hyphens and options written
        // \-\-device are found in plain form.
        line = std::regex_replace(line, std::regex(R"(\\-)"), "-");  // roff's \- is a plain hyphen
        std::smatch m;
        // Tested ahead of the general .SH case, which would otherwise end this section at its own
        // heading.
        if (line.rfind(".SH GLOBAL OPTIONS", 0) == 0) current = &global;
        else if (std::regex_search(line, m, heading)) current = &out[m[1]];
        else if (line.rfind(".SH", 0) == 0) current = nullptr;
        else if (current) *current += line + '\n';
    }
    return out;
}

TEST(Docs, ManualNamesEverySubcommandAndOptionOfTheHelp) {
    std::string global;
    auto sections = ManualSections(global);
    auto top = Ddhost({"--help"});
    ASSERT_EQ(top.status, 0);
    std::set<std::string> manual;
    for (const auto& [name, text] : sections) manual.insert(name);
    EXPECT_EQ(manual, HelpNames(top.out, true));
    auto mentions = [](const std::string& text, const std::string& option) {
        // A blank or newline must follow, so a longer option such as --names can't stand in for
        // --name.
        return text.find("--" + option + "\n") != std::string::npos || text.find("--" + option + " ") != std::string::npos;
    };
    // An empty set of options would let the loops below pass without checking anything.
    ASSERT_TRUE(HelpNames(top.out, false).count("device"));  // the options are read at all
    for (const auto& option : HelpNames(top.out, false)) EXPECT_TRUE(mentions(global, option)) << "--" << option;
    for (const auto& [name, text] : sections) {
        auto help = Ddhost({name, "--help"});
        for (const auto& option : HelpNames(help.out, false))
            EXPECT_TRUE(mentions(text, option)) << "ddhost " << name << " --" << option;
    }
}

}  // namespace
