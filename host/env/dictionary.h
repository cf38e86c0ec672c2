// Picks one language version out of a multilingual text.
#pragma once

#include <string>
#include <string_view>

namespace host::env {

// What a text gives when it has neither the version asked for, nor an English one, nor an untagged
// head: itself, tags and all (method dialogs, menus), or nothing (ddhost show, which reads every
// text of a dump and so lists a text made only of other languages as empty).
enum class Otherwise { WholeText, Nothing };

// Languages: "en", "fr", "de", "kt". The untagged head counts as English; "|049" tags German.
// Order: the version asked for (for German "|de|" before "|049"), the English one, the untagged head.
std::string DictionaryText(std::string_view text, std::string_view language,
                           Otherwise otherwise = Otherwise::WholeText);

bool IsKnownLanguage(std::string_view language);

}  // namespace host::env
