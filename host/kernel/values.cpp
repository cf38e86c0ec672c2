#include "host/kernel/values.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace host {

std::optional<com::Variant> ParseValue(std::string_view t) {
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"') return com::Variant::Str(t.substr(1, t.size() - 2));
    if (t.empty()) return std::nullopt;
    // Integers, decimal or hexadecimal, with an optional sign.
    std::string_view digits = t;
    bool negative = false;
    if (digits.front() == '-' || digits.front() == '+') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    if (!digits.empty()) {
        long long v = 0;
        auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
        if (ec == std::errc() && p == digits.data() + digits.size()) {
            if (negative) v = -v;
            if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
            return com::Variant::I4(static_cast<std::int32_t>(v));
        }
        if (base == 16) return std::nullopt;
    }
    // Decimal numbers.
    std::string s(t);
    char* end = nullptr;
    errno = 0;
    double d = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || errno == ERANGE || !std::isfinite(d)) return std::nullopt;
    if (s.find_first_of("0123456789") == std::string::npos) return std::nullopt;
    return com::Variant::R8(d);
}

std::pair<std::string, com::Variant> ParseAssignment(std::string_view arg) {
    auto eq = arg.find('=');
    if (eq == std::string_view::npos || eq == 0)
        throw std::invalid_argument("malformed --set '" + std::string(arg) + "': expected NAME=VALUE");
    auto v = ParseValue(arg.substr(eq + 1));
    if (!v)
        throw std::invalid_argument("malformed value in --set '" + std::string(arg) +
                                    "': expected an integer, a decimal number or a text in double quotes");
    return {std::string(arg.substr(0, eq)), *v};
}

std::vector<std::pair<std::string, com::Variant>> LoadValuesFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read values file '" + path + "'");
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(in);
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error("values file '" + path + "' is not valid JSON: " + e.what());
    }
    if (!j.is_object()) throw std::runtime_error("values file '" + path + "' must hold a JSON object");
    std::vector<std::pair<std::string, com::Variant>> out;
    for (auto& [name, v] : j.items()) {
        com::Variant val;
        if (v.is_null()) {
            val = com::Variant();
        } else if (v.is_number_unsigned() && v.get<unsigned long long>() > static_cast<unsigned long long>(INT64_MAX)) {
            val = com::Variant::R8(static_cast<double>(v.get<unsigned long long>()));
        } else if (v.is_number_integer()) {
            auto n = v.get<long long>();
            if (n < INT32_MIN || n > INT32_MAX) val = com::Variant::R8(static_cast<double>(n));
            else val = com::Variant::I4(static_cast<std::int32_t>(n));
        } else if (v.is_number()) {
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
