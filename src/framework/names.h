// Names of a kind come from its item table; the name index is derived from the same table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// Whether a table's names are the given list, in the same order.
template <std::size_t N, std::size_t M>
constexpr bool SameNames(const std::array<std::string_view, N>& names, const std::string_view (&list)[M]) {
    if (N != M) return false;
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] != list[i]) return false;
    return true;
}

// Exact, case-sensitive lookup of a name in a kind's declaration list. An open-addressing hash
// table built once: a lookup costs one hash of a few words, usually one tag compare and one string
// compare, where a comparison chain costs a compare per name declared before the match.
class NameIndex {
public:
    explicit NameIndex(std::span<const std::string_view> names) : names_(names) {
        std::size_t cap = 8;
        while (cap < 2 * names.size()) cap *= 2;
        slots_.assign(cap, Slot{});
        mask_ = cap - 1;
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::uint64_t h = Hash(names[i]);
            std::size_t s = h & mask_;
            while (slots_[s].index != 0) {
                if (names_[slots_[s].index - 1] == names[i]) break;  // a repeated name keeps its first place
                s = (s + 1) & mask_;
            }
            if (slots_[s].index == 0) slots_[s] = Slot{Tag(h), static_cast<std::uint32_t>(i + 1)};
        }
    }

    std::optional<std::size_t> Find(std::string_view name) const {
        std::uint64_t h = Hash(name);
        std::uint32_t tag = Tag(h);
        for (std::size_t s = h & mask_;; s = (s + 1) & mask_) {
            const Slot& slot = slots_[s];
            if (slot.index == 0) return std::nullopt;
            if (slot.tag == tag && names_[slot.index - 1] == name) return slot.index - 1;
        }
    }
    std::size_t size() const { return names_.size(); }

private:
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t index = 0;  // declaration index + 1; 0 marks an empty slot
    };

    static std::uint64_t Load(const char* p, std::size_t n) {
        std::uint64_t v = 0;
        std::memcpy(&v, p, n);
        return v;
    }
    // Names of one kind share long prefixes and suffixes ("xmtr_specific_status_3",
    // "set_option_notot1"), so head, middle and tail words all go in, with the length; the
    // multiplications are independent, so they overlap.
    static std::uint64_t Hash(std::string_view s) {
        std::size_t n = s.size();
        std::uint64_t h = n * 0x9e3779b97f4a7c15ull;
        if (n >= 8) {
            h += Load(s.data(), 8) * 0xd6e8feb86659fd93ull;
            h += Load(s.data() + (n - 8) / 2, 8) * 0xa0761d6478bd642full;
            h += Load(s.data() + n - 8, 8) * 0xe7037ed1a0b428dbull;
        } else if (n > 0) {
            h += Load(s.data(), n) * 0xd6e8feb86659fd93ull;
        }
        return h ^ (h >> 29);
    }
    static std::uint32_t Tag(std::uint64_t h) { return static_cast<std::uint32_t>(h >> 32); }

    std::span<const std::string_view> names_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

// A kind's name list, and its index: built on first use and shared by every caller, so the entry
// points and a method body that runs abort methods by name look names up in one index.
using NamesFn = std::span<const std::string_view> (*)();

template <NamesFn Names>
const NameIndex& IndexOf() {
    static const NameIndex index(Names());
    return index;
}

}  // namespace ddc
