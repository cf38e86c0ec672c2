// The name index must answer exactly as the comparison chain it replaces: the first declared name
// equal byte for byte, or nothing.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "src/commands/commands.h"
#include "src/framework/names.h"
#include "src/methods/methods.h"
#include "src/ui/arrays.h"
#include "src/ui/collections.h"
#include "src/ui/menus.h"
#include "src/ui/relations.h"
#include "src/variables/variables.h"

namespace {

std::optional<std::size_t> Chain(std::span<const std::string_view> names, std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return i;
    return std::nullopt;
}

// Every name, and for each a set of near misses: each byte's case flipped or bit changed, each
// prefix, the name with a byte added, and a NUL inside.
std::vector<std::string> Probes(std::span<const std::string_view> names) {
    std::vector<std::string> out{"", " ", std::string(1, '\0'), std::string(300, 'x')};
    for (std::string_view n : names) {
        std::string s(n);
        out.push_back(s);
        out.push_back(s + " ");
        out.push_back(" " + s);
        out.push_back(s + std::string(1, '\0'));
        for (std::size_t i = 0; i < s.size(); ++i) {
            out.push_back(s.substr(0, i));
            std::string t = s;
            t[i] = static_cast<char>(t[i] ^ 0x20);
            out.push_back(t);
            t[i] = static_cast<char>(s[i] ^ 0x01);
            out.push_back(t);
        }
    }
    return out;
}

TEST(NameIndex, AnswersAsTheComparisonChainForEveryKind) {
    using Names = std::span<const std::string_view> (*)();
    const std::pair<const char*, Names> kinds[] = {
        {"variables", &ddc::variables::Names},  {"commands", &ddc::commands::Names},
        {"menus", &ddc::menus::Names},          {"methods", &ddc::methods::Names},
        {"refresh", &ddc::relations::RefreshNames}, {"units", &ddc::relations::UnitNames},
        {"arrays", &ddc::arrays::Names},        {"collections", &ddc::collections::Names},
    };
    for (auto [kind, names] : kinds) {
        ddc::NameIndex index(names());
        for (const std::string& probe : Probes(names())) EXPECT_EQ(index.Find(probe), Chain(names(), probe)) << kind << ": '" << probe << "'";
    }
}

TEST(NameIndex, EdgeTables) {
    const std::string_view repeated[] = {"a", "ab", "a", "b", "", "abcdefgh", "abcdefgi", "Abcdefgh"};
    ddc::NameIndex index(repeated);
    for (std::string_view n : {"a", "ab", "b", "", "abcdefgh", "abcdefgi", "Abcdefgh", "c", "abcdefg"})
        EXPECT_EQ(index.Find(n), Chain(repeated, n)) << "'" << n << "'";
    ddc::NameIndex empty(std::span<const std::string_view>{});
    EXPECT_EQ(empty.Find(""), std::nullopt);
    EXPECT_EQ(empty.Find("volume_flow"), std::nullopt);
}

}  // namespace
