// Names of a kind come from its item table; the name index is derived from the same table.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace ddc {

// The names of a table of definitions, in declaration order.
template <class Def, std::size_t N>
constexpr std::array<std::string_view, N> NamesOf(const Def (&defs)[N]) {
    std::array<std::string_view, N> names{};
    for (std::size_t i = 0; i < N; ++i) names[i] = defs[i].name;
    return names;
}

// Exact, case-sensitive lookup of a name in a kind's declaration list (sorted index, built once).
class NameIndex {
public:
    explicit NameIndex(std::span<const std::string_view> names) : names_(names), order_(names.size()) {
        for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = static_cast<std::uint16_t>(i);
        std::sort(order_.begin(), order_.end(), [&](auto a, auto b) { return names_[a] < names_[b]; });
    }
    std::optional<std::size_t> Find(std::string_view name) const {
        auto it = std::lower_bound(order_.begin(), order_.end(), name,
                                   [&](std::uint16_t i, std::string_view n) { return names_[i] < n; });
        if (it == order_.end() || names_[*it] != name) return std::nullopt;
        return *it;
    }
    std::size_t size() const { return names_.size(); }

private:
    std::span<const std::string_view> names_;
    std::vector<std::uint16_t> order_;
};

}  // namespace ddc
