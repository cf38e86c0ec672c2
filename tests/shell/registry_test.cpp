// The platform's file-backed registry on its own: the file format, trees and bad files.
#include <set>

#include "hostlib/platform/registry.h"
#include "tests/shell/shell_support.h"

namespace {

using namespace shell_test;
namespace reg = plat::registry;

TEST(Registry, KeepsAnyTextAndDeletesWholeTreesOnly) {
    TempRegistry registry;
    const std::string odd = "quote \" backslash \\ newline \n tab \t end";
    const reg::Value values[] = {
        {"A\\B", "", odd}, {"A\\B\\C", "name \"x\"", "1"}, {"A\\BC", "", "sibling"}, {"Z", "", ""},
    };
    ASSERT_EQ(reg::SetValues(values), com::S_OK);
    std::string v;
    EXPECT_EQ(reg::GetValue("a\\b", "", &v), com::S_OK);
    EXPECT_EQ(v, odd);
    EXPECT_EQ(reg::GetValue("A\\B\\C", "NAME \"X\"", &v), com::S_OK);
    EXPECT_EQ(v, "1");
    v = "kept";
    EXPECT_EQ(reg::GetValue("A\\B", "missing", &v), com::S_FALSE);
    EXPECT_EQ(reg::GetValue("Nowhere", "", &v), com::S_FALSE);
    EXPECT_EQ(v, "kept");

    // "A\B" goes with its child; "A\BC" only shares a prefix and stays.
    std::string_view gone[] = {"A\\B", "Never\\There"};
    ASSERT_EQ(reg::DeleteTrees(gone), com::S_OK);
    std::vector<std::string> keys;
    ASSERT_EQ(reg::ListKeys(&keys), com::S_OK);
    EXPECT_EQ(keys, (std::vector<std::string>{"A", "A\\BC", "Z"}));
    EXPECT_EQ(registry.Read().rfind("DDC REGISTRY 1\n", 0), 0u);
    EXPECT_FALSE(fs::exists(registry.file().string() + ".tmp"));
}

TEST(Registry, RejectsBadFilesAndKeysWithoutTouchingTheFile) {
    TempRegistry registry;
    const char* corrupt[] = {
        "",                                    // empty
        "something else\n",                    // no header
        "DDC REGISTRY 1\n@=\"x\"\n",           // value before any key
        "DDC REGISTRY 1\n[A\n",                // unterminated key
        "DDC REGISTRY 1\n[A\\\\B]\n",          // empty key part
        "DDC REGISTRY 1\n[A]\n\"n\"=\"x\n",    // unterminated value
        "DDC REGISTRY 1\n[A]\n\"n\"\"x\"\n",   // no '='
        "DDC REGISTRY 1\n[A]\n@=\"\\q\"\n",    // unknown escape
        "DDC REGISTRY 1\n[A]\n@=\"x\" junk\n", // trailing text
    };
    const reg::Value value[] = {{"K", "", "v"}};
    for (const char* text : corrupt) {
        registry.Write(text);
        EXPECT_EQ(reg::SetValues(value), com::E_FAIL) << text;
        EXPECT_NE(com::GetErrorInfo().description.find("corrupt"), std::string::npos) << text;
        EXPECT_EQ(registry.Read(), text);
    }
    fs::remove(registry.file());
    for (std::string_view key : {"", "\\A", "A\\", "A\\\\B", "A]B", "A\nB"}) {
        const reg::Value bad[] = {{"Good", "", "v"}, {key, "", "v"}};
        EXPECT_EQ(reg::SetValues(bad), com::E_INVALIDARG) << key;
    }
    EXPECT_FALSE(fs::exists(registry.file()));
}

// Links planted beside the registry are never written through: the temporary file has a name of its
// own, created anew, and the lock file is not followed.
TEST(Registry, LinksBesideTheFileAreNotFollowed) {
    TempRegistry registry;
    TempDir elsewhere;
    const fs::path victim = elsewhere.path() / "victim", nowhere = elsewhere.path() / "created";
    std::ofstream(victim) << "precious";
    const std::string file = registry.file().string();
    fs::create_symlink(victim, file + ".tmp");
    const reg::Value value[] = {{"K", "", "v"}};
    ASSERT_EQ(reg::SetValues(value), com::S_OK);
    std::string v;
    EXPECT_EQ(reg::GetValue("K", "", &v), com::S_OK);
    std::string_view gone[] = {"K"};
    ASSERT_EQ(reg::DeleteTrees(gone), com::S_OK);
    EXPECT_EQ(reg::GetValue("K", "", &v), com::S_FALSE);
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
    EXPECT_TRUE(fs::is_symlink(file + ".tmp"));
    // Nothing else is left beside the registry.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(registry.file().parent_path())) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"registry", "registry.lock", "registry.tmp"}));

    // A link at the lock file's name is refused, not followed to create its target.
    fs::remove(file + ".lock");
    fs::create_symlink(nowhere, file + ".lock");
    EXPECT_EQ(reg::SetValues(value), com::E_FAIL);
    EXPECT_NE(com::GetErrorInfo().description.find("registry.lock"), std::string::npos);
    EXPECT_FALSE(fs::exists(nowhere));
}

TEST(Registry, LocationComesFromTheEnvironment) {
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    };
    std::vector<Saved> saved;
    for (const char* n : {"DDC_REGISTRY", "XDG_CONFIG_HOME", "HOME"}) {
        const char* v = getenv(n);
        saved.push_back({n, v ? std::optional<std::string>(v) : std::nullopt});
    }
    setenv("HOME", "/home/someone", 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("DDC_REGISTRY");
    EXPECT_EQ(reg::StorePath(), "/home/someone/.config/ddc/registry");
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(reg::StorePath(), "/cfg/ddc/registry");
    setenv("DDC_REGISTRY", "/elsewhere/reg", 1);
    EXPECT_EQ(reg::StorePath(), "/elsewhere/reg");
    for (auto& s : saved) {
        if (s.value) setenv(s.name, s.value->c_str(), 1);
        else unsetenv(s.name);
    }
}

}  // namespace
