/*
 * Cuts a multilingual text into tagged pieces that are views into the input, then copies out the
 * best match: the wanted language, else the first non-empty untagged piece, else "en", else the
 * first piece.
 */
#include "host/ddhost/text.h"

namespace ddhost {

std::string Version(std::string_view text, std::string_view lang) {
    // Split into (tag, text) pieces: "|xx|" tags, and "|049" for the device's German form.
    struct Piece {
        std::string_view tag, text;
    };
    Piece pieces[16];
    int n = 0;
    std::string_view rest = text;
    std::string_view tag;
    while (n < 15) {
        std::size_t bar = std::string_view::npos;
        std::string_view nextTag;
        // A bar that starts no tag is ordinary text, and the search goes on behind it.
        for (std::size_t i = rest.find('|'); i != std::string_view::npos; i = rest.find('|', i + 1)) {
            if (rest.substr(i, 4) == "|049") {
                bar = i;
                nextTag = "de";
                break;
            }
            if (i + 3 < rest.size() && rest[i + 3] == '|' && rest[i + 1] >= 'a' && rest[i + 1] <= 'z' &&
                rest[i + 2] >= 'a' && rest[i + 2] <= 'z') {
                bar = i;
                nextTag = rest.substr(i + 1, 2);
                break;
            }
        }
        // "Flow|de|Durchfluss" gives an untagged "Flow", then "Durchfluss" under "de"; without a
        // further tag the piece runs to the end.
        pieces[n++] = {tag, rest.substr(0, bar)};
        if (bar == std::string_view::npos) break;
        tag = nextTag;
        rest = rest.substr(bar + 4);
    }
    for (int i = 0; i < n; ++i)
        if (pieces[i].tag == lang) return std::string(pieces[i].text);
    for (int i = 0; i < n; ++i)
        if (pieces[i].tag.empty() && !pieces[i].text.empty()) return std::string(pieces[i].text);
    for (int i = 0; i < n; ++i)
        if (pieces[i].tag == "en") return std::string(pieces[i].text);
    return n > 0 ? std::string(pieces[0].text) : std::string();
}

}  // namespace ddhost
