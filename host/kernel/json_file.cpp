/*
 * Reads a whole file into memory, measures its bracket nesting and only then lets the JSON library
 * parse it. Failures leave as std::runtime_error with the source's name in front, and ReadJsonFile
 * builds that name before handing the text to ParseJsonText.
 */
#include "host/kernel/json_file.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace host {

namespace {

// Where the nesting first goes beyond kMaxJsonDepth, as "line L, column C"; empty when it does not.
// Brackets inside strings do not count; the parser judges everything else.
std::string TooDeep(std::string_view text) {
    int depth = 0, line = 1, column = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        ++column;
        if (c == '\n') {
            ++line;
            column = 0;
        }
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '[' || c == '{') {
            // The 65th bracket open at once is the first one reported; 64 still pass.
            if (++depth > kMaxJsonDepth) return "line " + std::to_string(line) + ", column " + std::to_string(column);
        } else if (c == ']' || c == '}') {
            // A stray closer can take the depth below zero, which does no harm because the parser
            // stops at that closer.
            --depth;
        }
    }
    return {};
}

}  // namespace

nlohmann::json ParseJsonText(std::string_view text, const std::string& source) {
    std::string deep = TooDeep(text);
    if (!deep.empty())
        throw std::runtime_error(source + " nests deeper than " + std::to_string(kMaxJsonDepth) + " levels at " + deep);
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        // The library counts columns oddly at line ends; the byte it stopped at says where.
        std::size_t line = 1, column = 0;
        for (std::size_t i = 0; i < e.byte && i < text.size(); ++i) {
            ++column;
            if (text[i] == '\n' && i + 1 < e.byte) {
                ++line;
                column = 0;
            }
        }
        std::string why = e.what();
        // Cuts the library's own position prefix, since ours replaces it; a message without that
        // prefix stays whole.
        if (auto colon = why.find(": ", why.find("parse error")); colon != std::string::npos) why.erase(0, colon + 2);
        throw std::runtime_error(source + " is not valid JSON at line " + std::to_string(line) + ", column " +
                                 std::to_string(column) + ": " + why);
    } catch (const nlohmann::json::exception& e) {
        // Errors other than syntax land here, such as a number too large for a double, and they
        // carry no byte position.
        throw std::runtime_error(source + " is not valid JSON: " + e.what());
    }
}

nlohmann::json ReadJsonFile(const std::string& path, std::string_view what) {
    const std::string source = std::string(what) + " '" + path + "'";
    std::error_code ec;
    // On some platforms a directory opens as a stream and fails only when read, so it is told
    // apart first. An error from this check counts as no directory and is left to the open below.
    if (std::filesystem::is_directory(path, ec)) throw std::runtime_error("cannot read " + source + ": it is a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + source);
    std::string text;
    char buffer[1 << 14];
    do {
        in.read(buffer, sizeof buffer);
        // The last read usually comes up short and sets the fail bit, so its bytes are appended
        // before the loop tests the stream.
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
    } while (in);
    if (in.bad()) throw std::runtime_error("cannot read " + source);  // a read error, not the end
    return ParseJsonText(text, source);
}

}  // namespace host
