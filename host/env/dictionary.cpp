#include "host/env/dictionary.h"

#include <optional>
#include <vector>

namespace host::env {
namespace {

struct Version {
    std::string_view tag;  // "" for the untagged head
    std::string_view text;
};

// "|xx|" with two lowercase letters, or "|" and three digits; returns the tag and its length.
std::optional<std::pair<std::string_view, std::size_t>> TagAt(std::string_view s, std::size_t i) {
    if (s[i] != '|') return std::nullopt;
    auto lower = [&](std::size_t j) { return j < s.size() && s[j] >= 'a' && s[j] <= 'z'; };
    auto digit = [&](std::size_t j) { return j < s.size() && s[j] >= '0' && s[j] <= '9'; };
    if (lower(i + 1) && lower(i + 2) && i + 3 < s.size() && s[i + 3] == '|') return std::pair{s.substr(i + 1, 2), 4u};
    if (digit(i + 1) && digit(i + 2) && digit(i + 3)) return std::pair{s.substr(i + 1, 3), 4u};
    return std::nullopt;
}

// The untagged head (possibly empty) first, then every tagged version in text order.
std::vector<Version> Split(std::string_view s) {
    std::vector<Version> out;
    std::string_view tag;
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto t = TagAt(s, i);
        if (!t) continue;
        out.push_back({tag, s.substr(start, i - start)});
        tag = t->first;
        start = i + t->second;
        i = start - 1;
    }
    out.push_back({tag, s.substr(start)});
    return out;
}

}  // namespace

bool IsKnownLanguage(std::string_view l) { return l == "en" || l == "fr" || l == "de" || l == "kt"; }

std::string DictionaryText(std::string_view text, std::string_view language, Otherwise otherwise) {
    auto versions = Split(text);
    auto find = [&](std::string_view tag) -> const Version* {
        for (const auto& v : versions)
            if (v.tag == tag) return &v;
        return nullptr;
    };
    const Version* v = nullptr;
    if (language == "de") v = find("de") ? find("de") : find("049");
    else if (language != "en") v = find(language);
    if (!v) v = find("en");
    // The head is untagged; an empty head of a tagged text is no version.
    if (!v && (!versions.front().text.empty() || versions.size() == 1)) v = &versions.front();
    if (v) return std::string(v->text);
    return otherwise == Otherwise::WholeText ? std::string(text) : std::string();
}

}  // namespace host::env
