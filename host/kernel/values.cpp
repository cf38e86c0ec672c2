/*
 * Turns command-line text and JSON members into variants holding an int32, a double, a string or,
 * for JSON null, nothing. ReadValue makes the decisions for text; ParseValue and ParseAssignment
 * wrap it and change only how a refusal is reported. LoadValuesFile takes its types from the JSON
 * parser but applies the same rule that a whole number outside int32 becomes a double. The
 * functions share no mutable state, so they can be called in any order.
 */
#include "host/kernel/values.h"

#include <charconv>
#include <cstdint>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "host/kernel/json_file.h"

namespace host {

namespace {

constexpr const char* kForms = "expected an integer (-1, 6173, 0x41), a decimal number (2.5, 1e6) or a text in double quotes";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Digits, an optional point with digits, an optional exponent: what std::from_chars reads as a
// double, but never "inf" or "nan", and at least one digit before the exponent.
bool IsDecimal(std::string_view s) {
    // digits counts both sides of the point together, so "5." and ".5" pass with one digit each
    // while "." alone fails.
    std::size_t i = 0, digits = 0;
    for (; i < s.size() && IsDigit(s[i]); ++i) ++digits;
    if (i < s.size() && s[i] == '.')
        for (++i; i < s.size() && IsDigit(s[i]); ++i) ++digits;
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exponent = 0;
        for (; i < s.size() && IsDigit(s[i]); ++i) ++exponent;
        if (exponent == 0) return false;
    }
    // Anything left over refuses the text: "1.2.3" stops at the second point.
    return i == s.size();
}

// The sign comes separately because std::from_chars does not accept a leading plus; ReadValue has
// stripped it by now.
com::Variant Double(std::string_view digits, bool negative) {
    double d = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), d, std::chars_format::general);
    if (ec == std::errc::result_out_of_range)
        throw std::invalid_argument("beyond the range of a double (magnitudes from about 1e-308 to 1e308)");
    if (ec != std::errc() || p != digits.data() + digits.size()) throw std::invalid_argument(kForms);
    return com::Variant::R8(negative ? -d : d);
}

}  // namespace

bool IsUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        // n is the number of continuation bytes the lead byte announces; 4 marks a byte that
        // cannot start a sequence.
        std::size_t n = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 4;
        if (n == 4 || s.size() - i <= n) return false;  // a stray continuation byte, or a sequence cut short
        // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for n = 1, 2 or 3. For E2 82
        // AC, the lead gives 2, the next byte makes 0x82 and the last makes 0x20AC.
        std::uint32_t cp = n == 0 ? b : b & (0x3F >> n);
        for (std::size_t k = 1; k <= n; ++k) {
            auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        static constexpr std::uint32_t kLowest[] = {0, 0x80, 0x800, 0x10000};
        // kLowest refuses overlong forms: C0 80 decodes to 0, below the 0x80 that a two-byte
        // sequence must reach.
        if (cp < kLowest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

com::Variant ReadValue(std::string_view t) {
    if (t.empty()) throw std::invalid_argument(std::string("empty: ") + kForms);
    if (t.front() == '"') {
        // A lone quote is both front and back, hence the length check. Two quotes give an empty
        // string, and quotes or backslashes inside the text are kept as they stand.
        if (t.size() < 2 || t.back() != '"') throw std::invalid_argument("the closing double quote is missing");
        std::string_view text = t.substr(1, t.size() - 2);
        if (!IsUtf8(text)) throw std::invalid_argument("the text is not valid UTF-8");
        return com::Variant::Str(text);
    }
    // One sign at most, then the number itself.
    std::string_view digits = t;
    bool negative = false;
    if (digits.front() == '-' || digits.front() == '+') {
        // A second sign stays in digits and is refused further down, as is a sign with nothing
        // after it.
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // The magnitude of the smallest int32: negated only when it fits.
    constexpr std::uint64_t kInt32Magnitude = 2147483648u;
    // The ranges differ by one: 2147483648 fits only with a minus sign.
    auto fitsInt32 = [&](std::uint64_t m) { return negative ? m <= kInt32Magnitude : m < kInt32Magnitude; };
    auto int32 = [&](std::uint64_t m) {
        // Negated in 64 bits, since the magnitude 2147483648 does not fit a positive int32.
        auto v = static_cast<std::int64_t>(m);
        return com::Variant::I4(static_cast<std::int32_t>(negative ? -v : v));
    };
    if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        std::string_view hex = digits.substr(2);
        bool allHex = !hex.empty();
        for (char c : hex) allHex = allHex && IsHexDigit(c);
        if (!allHex) throw std::invalid_argument("not a hexadecimal integer");
        std::uint64_t m = 0;
        auto [p, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), m, 16);
        // The magnitude is not reinterpreted as a bit pattern: 0xFFFFFFFF is 4294967295 and is
        // refused, not read as -1.
        if (ec != std::errc() || p != hex.data() + hex.size() || !fitsInt32(m))
            throw std::invalid_argument("a hexadecimal integer must fit 32 bits (-0x80000000 to 0x7FFFFFFF)");
        return int32(m);
    }
    bool allDigits = !digits.empty();
    for (char c : digits) allDigits = allDigits && IsDigit(c);
    if (allDigits) {
        std::uint64_t m = 0;
        auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), m);
        // Both a value outside int32 and one too long for 64 bits fall through to the double, so
        // 2147483648 becomes 2147483648.0.
        if (ec == std::errc() && p == digits.data() + digits.size() && fitsInt32(m)) return int32(m);
        return Double(digits, negative);  // a whole number beyond int32
    }
    if (!IsDecimal(digits)) throw std::invalid_argument(kForms);
    return Double(digits, negative);
}

std::optional<com::Variant> ParseValue(std::string_view t) {
    try {
        return ReadValue(t);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

std::pair<std::string, com::Variant> ParseAssignment(std::string_view arg) {
    // The first equals sign splits, so the value may hold more of them: A="x=y" gives the name A
    // and the text x=y.
    auto eq = arg.find('=');
    if (eq == std::string_view::npos || eq == 0)
        throw std::invalid_argument("malformed --set '" + std::string(arg) + "': expected NAME=VALUE");
    try {
        return {std::string(arg.substr(0, eq)), ReadValue(arg.substr(eq + 1))};
    } catch (const std::invalid_argument& e) {
        // ReadValue's message does not say which argument it came from, so it is wrapped with the
        // whole argument.
        throw std::invalid_argument("malformed value in --set '" + std::string(arg) + "': " + e.what());
    }
}

std::vector<std::pair<std::string, com::Variant>> LoadValuesFile(const std::string& path) {
    nlohmann::json j = ReadJsonFile(path, "values file");
    if (!j.is_object()) throw std::runtime_error("values file '" + path + "' must hold a JSON object");
    std::vector<std::pair<std::string, com::Variant>> out;
    for (auto& [name, v] : j.items()) {
        com::Variant val;
        if (v.is_null()) {
            // This test must precede the integer one: the parser counts unsigned numbers as
            // integers too, and reading one above INT64_MAX as long long would change its value.
            val = com::Variant();
        } else if (v.is_number_unsigned() && v.get<unsigned long long>() > static_cast<unsigned long long>(INT64_MAX)) {
            val = com::Variant::R8(static_cast<double>(v.get<unsigned long long>()));
        } else if (v.is_number_integer()) {
            auto n = v.get<long long>();
            // For example 3000000000 becomes a double, while 6173 stays an int32.
            if (n < INT32_MIN || n > INT32_MAX) val = com::Variant::R8(static_cast<double>(n));
            else val = com::Variant::I4(static_cast<std::int32_t>(n));
        } else if (v.is_number()) {
            // Only numbers the parser stored as floating point get here, so 2.0 stays a double
            // though it is whole.
            val = com::Variant::R8(v.get<double>());
        } else if (v.is_string()) {
            val = com::Variant::Str(v.get<std::string>());
        } else {
            throw std::runtime_error("values file '" + path + "': value of '" + name +
                                     "' must be a number, a string or null");
        }
        out.emplace_back(name, std::move(val));
    }
    return out;
}

}  // namespace host
