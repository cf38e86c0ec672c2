// Picks one language version out of a multilingual text.
#pragma once

#include <string>
#include <string_view>

namespace host::env {

// Languages: "en", "fr", "de", "kt". The untagged head counts as English; "|049" tags German.
// A text without the requested version gives its English one.
std::string DictionaryText(std::string_view text, std::string_view language);

bool IsKnownLanguage(std::string_view language);

}  // namespace host::env
