// Picking one language version out of a multilingual text.
#pragma once

#include <string>
#include <string_view>

namespace ddhost {

// The version for `lang` ("en", "fr", "de", "kt"); the untagged or "|en|" default otherwise.
std::string Version(std::string_view text, std::string_view lang);
inline std::string English(std::string_view text) { return Version(text, "en"); }

}  // namespace ddhost
