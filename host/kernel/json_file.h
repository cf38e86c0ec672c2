// A JSON file a user names (a values file, a method script): untrusted input, read whole and
// checked before anything walks it.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace host {

// Deeper nesting than this is refused before parsing: the files hold flat objects and short lists,
// and walking a value (printing it in a message, copying it) recurses once per level.
inline constexpr int kMaxJsonDepth = 64;

// The file's content as JSON. std::runtime_error naming `what` and the file: it cannot be read (a
// directory, no such file), it nests too deeply, or it is not JSON (with the line and column).
nlohmann::json ReadJsonFile(const std::string& path, std::string_view what);

// The same for text already read; `source` names it in the messages ("values file 'v.json'").
nlohmann::json ParseJsonText(std::string_view text, const std::string& source);

}  // namespace host
