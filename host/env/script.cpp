/*
 * Turns a JSON script into a Script, from a value in memory or from a file. ParseScript walks the
 * top-level keys once and checks each value as it stores it; the first one it does not accept
 * throws, so a caller gets a complete Script or none. Keys that are absent leave the defaults in
 * place. LoadScript reads the file, passes the JSON to ParseScript and reports the failures it
 * catches from either step as std::invalid_argument.
 */
#include "host/env/script.h"

#include <charconv>
#include <stdexcept>

#include "host/env/dictionary.h"
#include "host/kernel/json_file.h"

namespace host::env {

using json = nlohmann::json;

namespace {

// A value as a message shows it: a number or a text as written, anything else by its kind, so a
// message never prints a whole structure.
std::string Shown(const json& v) { return v.is_primitive() ? v.dump() : std::string("an ") + (v.is_array() ? "array" : "object"); }

}  // namespace

Script ParseScript(const json& j) {
    if (!j.is_object()) throw std::invalid_argument("a script is a JSON object");
    Script s;
    for (const auto& [key, value] : j.items()) {
        if (key == "answers") {
            if (!value.is_array()) throw std::invalid_argument("\"answers\" must be an array");
            for (std::size_t i = 0; i < value.size(); ++i) {
                const json& a = value[i];
                // Booleans, null, arrays and objects are refused; a text is taken whatever it
                // says. The index in the message counts from 0.
                if (!(a.is_number() || a.is_string()))
                    throw std::invalid_argument("\"answers\"[" + std::to_string(i) +
                                                "]: an answer is \"ok\", \"abort\", a number or a text, not " + Shown(a));
                s.answers.push_back(a);
            }
        } else if (key == "responses") {
            if (!value.is_object()) throw std::invalid_argument("\"responses\" must be an object");
            for (const auto& [cmd, codes] : value.items()) {
                int32_t n = -1;
                auto [p, ec] = std::from_chars(cmd.data(), cmd.data() + cmd.size(), n);
                // The whole key has to be a number: "12x" stops before its end, an empty key gives
                // an error code, and "-1" parses but is below 0.
                if (ec != std::errc() || p != cmd.data() + cmd.size() || n < 0 || n > 255)
                    throw std::invalid_argument("\"responses\": '" + cmd + "' is no command number");
                if (!codes.is_array()) throw std::invalid_argument("\"responses\": codes of " + cmd + " must be an array");
                // Taking the reference creates the entry, so an empty array still leaves one for
                // the command, and the keys "3" and "03" add to the same list.
                auto& list = s.responses[n];
                for (const auto& c : codes) {
                    if (!c.is_number_integer() || c.get<int64_t>() < 0 || c.get<int64_t>() > 255)
                        throw std::invalid_argument("\"responses\": " + Shown(c) + " for command " + cmd +
                                                    " is no response code (0 to 255)");
                    list.push_back(c.get<std::uint8_t>());
                }
            }
        } else if (key == "language") {
            if (!value.is_string() || !IsKnownLanguage(value.get<std::string>()))
                throw std::invalid_argument("\"language\" must be one of \"en\", \"fr\", \"de\", \"kt\"");
            s.language = value.get<std::string>();
        } else if (key == "action_variable") {
            if (!value.is_string()) throw std::invalid_argument("\"action_variable\" must be a variable name");
            s.actionVariable = value.get<std::string>();
        } else {
            throw std::invalid_argument("unknown script key \"" + key + "\"");
        }
    }
    return s;
}

Script LoadScript(const std::string& path) {
    json j;
    try {
        j = ReadJsonFile(path, "script file");
    } catch (const std::runtime_error& e) {
        throw std::invalid_argument(e.what());
    }
    try {
        return ParseScript(j);
    } catch (const std::invalid_argument& e) {
        // ParseScript does not know the path, so it is put in front of its message here.
        throw std::invalid_argument("script file '" + path + "': " + e.what());
    }
}

}  // namespace host::env
