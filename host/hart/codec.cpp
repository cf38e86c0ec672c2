/*
 * Converts between the variable values of a store and the data bytes of a request or reply,
 * following a layout of fields. Place works out the byte offsets for both Encode and Decode, so
 * the two directions agree on positions. DecodeReply looks at the two status bytes first, decides
 * how much of the layout can be read and lets Decode produce the name and value pairs. Those pairs
 * stay staged until Commit puts them in a store, so a reply that fails to decode changes no
 * variable.
 */
#include "host/hart/codec.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace host::hart {
namespace {

// Messages count items from 1, while i is an index from 0.
std::string Describe(const Field& f, std::size_t i) {
    if (f.kind == Field::Kind::Variable) return "item " + std::to_string(i + 1) + " (" + f.name + ")";
    return "item " + std::to_string(i + 1);
}

// Most significant byte first: 01 2C gives 1 * 256 + 44 = 300.
std::uint64_t ReadBig(std::span<const std::uint8_t> b) {
    std::uint64_t v = 0;
    for (std::uint8_t x : b) v = (v << 8) | x;
    return v;
}

// Fills from the last byte backwards, so a small value gets leading zeros and bits above the slot
// are dropped: 300 in three bytes is 00 01 2C.
void WriteBig(std::uint64_t v, std::span<std::uint8_t> out) {
    for (std::size_t i = out.size(); i-- > 0;) {
        out[i] = static_cast<std::uint8_t>(v & 0xFF);
        v >>= 8;
    }
}

bool IsIntegral(Encoding e) {
    return e == Encoding::Integer || e == Encoding::Unsigned || e == Encoding::Enumerated || e == Encoding::BitEnumerated;
}

std::int64_t ToInteger(const com::Variant& v, const std::string& what) {
    if (v.isInteger() || v.empty()) return *v.integer();
    auto d = v.number();
    // The bound lies just below 2^53, so a double within it holds whole numbers exactly and
    // llround cannot overflow. Fractions are rounded, not refused: 2.5 becomes 3 and -2.5 becomes
    // -3.
    if (!d || !std::isfinite(*d) || std::fabs(*d) > 9.0e15) throw ValueError(what + ": not an integer value");
    return std::llround(*d);
}

// The raw bits of one field's value, already range-checked for its width (and mask).
std::uint64_t RawOf(const Field& f, const com::Variant& v, const std::string& what) {
    const int bits = f.size * 8;
    if (f.encoding == Encoding::Float) {
        auto d = v.number();
        if (!d) throw ValueError(what + ": not a number");
        // NaN and the infinities have float forms; a finite double beyond the float range has none.
        if (std::isfinite(*d) && std::fabs(*d) > std::numeric_limits<float>::max())
            throw ValueError(what + ": " + std::to_string(*d) + " is outside the range of a 4-byte float");
        float x = static_cast<float>(*d);
        // The bit pattern itself, which WriteBig then puts out high byte first: 1.0 goes out as 3F
        // 80 00 00.
        return std::bit_cast<std::uint32_t>(x);
    }
    std::int64_t n = ToInteger(v, what);
    if (f.mask != 0) {
        // The variable holds the value counted from the mask's lowest bit, and the mask is taken
        // as one unbroken run of bits. With mask 0x70 the shift is 4 and the largest value 7, so 5
        // becomes 0x50 and 8 is refused.
        int shift = std::countr_zero(f.mask);
        std::uint64_t width = static_cast<std::uint64_t>(f.mask) >> shift;
        if (n < 0 || static_cast<std::uint64_t>(n) > width)
            throw ValueError(what + ": " + std::to_string(n) + " does not fit its mask");
        return static_cast<std::uint64_t>(n) << shift;
    }
    if (f.encoding == Encoding::Integer) {
        // Also the unsigned range: a one-byte integer index such as 160 goes out as its byte 0xA0.
        std::int64_t lo = -(std::int64_t{1} << (bits - 1)), hi = (std::int64_t{1} << bits) - 1;
        if (n < lo || n > hi) throw ValueError(what + ": " + std::to_string(n) + " is out of range for " + std::to_string(f.size) + " signed bytes");
        // Keeps the low bytes of the two's complement form, so -2 in one byte is 0xFE. Since -96
        // and 160 both become 0xA0, ValueOf can give back only one of them, and it gives -96.
        return static_cast<std::uint64_t>(n) & ((bits == 64) ? ~0ull : ((1ull << bits) - 1));
    }
    // For the integer encodings bits is at most 32, because Encode calls CheckWidth before RawOf;
    // a shift by 64 would be undefined.
    std::uint64_t hi = (1ull << bits) - 1;
    if (n < 0 || static_cast<std::uint64_t>(n) > hi)
        throw ValueError(what + ": " + std::to_string(n) + " is out of range for " + std::to_string(f.size) + " unsigned bytes");
    return static_cast<std::uint64_t>(n);
}

com::Variant ValueOf(const Field& f, std::span<const std::uint8_t> b) {
    switch (f.encoding) {
        case Encoding::Float: return com::Variant::R4(std::bit_cast<float>(static_cast<std::uint32_t>(ReadBig(b))));
        case Encoding::Ascii: {
            // Blanks and NULs at the end count as padding, so a text that really ended in a blank
            // comes back without it.
            std::string s(b.begin(), b.end());
            while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
            return com::Variant::Str(s);
        }
        case Encoding::PackedAscii: return com::Variant::Str(UnpackAscii(b));
        case Encoding::Date: return com::Variant::Str(DecodeDate(b));
        default: break;
    }
    std::uint64_t raw = ReadBig(b);
    // Undoes the shift of RawOf: with mask 0x70 the byte 0xD3 gives 0x50, then 5. A masked item is
    // not sign-extended, even when its encoding is Integer.
    if (f.mask != 0) return com::Variant::I4(static_cast<std::int32_t>((raw & f.mask) >> std::countr_zero(f.mask)));
    if (f.encoding == Encoding::Integer) {
        int bits = f.size * 8;
        std::int64_t v = static_cast<std::int64_t>(raw);
        // Sign extension: the single byte 0xFE reads as 254 with its top bit set, so 256 is taken
        // off and -2 remains.
        if (bits < 64 && (raw >> (bits - 1)) & 1) v -= std::int64_t{1} << bits;
        return com::Variant::I4(static_cast<std::int32_t>(v));
    }
    // An I4 ends at 2147483647. A larger four-byte value such as 0xFFFFFFFF becomes an R8, which
    // holds it exactly, instead of turning negative.
    if (raw <= 0x7FFFFFFF) return com::Variant::I4(static_cast<std::int32_t>(raw));
    return com::Variant::R8(static_cast<double>(raw));
}

// Encode and Decode call this for a field before they touch its bytes. Encodings without a rule of
// their own, such as Ascii, need at least one byte.
void CheckWidth(const Field& f, std::size_t i) {
    bool ok = f.size >= 1;
    if (f.encoding == Encoding::Float) ok = f.size == 4;
    else if (IsIntegral(f.encoding)) ok = f.size >= 1 && f.size <= 4;
    else if (f.encoding == Encoding::Date) ok = f.size == 3;
    else if (f.encoding == Encoding::PackedAscii) ok = f.size % 3 == 0 && f.size > 0;
    // Replaces the rule of the encoding, because Encode writes a constant as a plain integer
    // whatever its encoding says.
    if (f.kind == Field::Kind::Constant) ok = f.size >= 1 && f.size <= 4;
    if (!ok) throw LayoutError(Describe(f, i) + ": a width of " + std::to_string(f.size) + " bytes is not valid for its type");
    if (f.mask != 0 && !IsIntegral(f.encoding)) throw LayoutError(Describe(f, i) + ": only integer items can carry a mask");
}

}  // namespace

// Codes 0 and 11 have a fixed width and ignore size. The others give nothing without a usable
// size, as does a code not listed.
std::optional<WireType> WireTypeOf(std::int32_t typeCode, std::optional<int> size) {
    switch (typeCode) {
        case 0: return WireType{Encoding::Float, 4};
        case 2:
        case 3:
        case 4:
        case 5: {
            if (!size || *size < 1 || *size > 4) return std::nullopt;
            // Indexed by the code minus 2, so the order has to follow the case labels 2 to 5.
            static constexpr Encoding kinds[] = {Encoding::Integer, Encoding::Unsigned, Encoding::Enumerated, Encoding::BitEnumerated};
            return WireType{kinds[typeCode - 2], *size};
        }
        case 7:
            if (!size || *size < 1) return std::nullopt;
            return WireType{Encoding::Ascii, *size};
        case 8:
            // The size counts characters here, not bytes. Four characters of 6 bits fill three
            // bytes, so 8 characters take 6 bytes, and a size that is no multiple of 4 is refused.
            if (!size || *size < 4 || *size % 4 != 0) return std::nullopt;
            return WireType{Encoding::PackedAscii, *size / 4 * 3};
        case 11: return WireType{Encoding::Date, 3};
        default: return std::nullopt;
    }
}

Placement Place(const Layout& layout) {
    Placement p;
    int pos = 0;
    std::uint32_t shared = 0;  // masks used so far in the current shared group
    const Field* prev = nullptr;
    for (const Field& f : layout) {
        // Nothing after an unresolved item gets an offset. The resolved count then stays below the
        // layout's size, which is how the callers notice.
        if (f.kind == Field::Kind::Unresolved) break;
        // Neighbours share bytes when both have masks, their sizes match and no bit is used twice.
        // Masks 0xF0 and 0x0F of one byte both get offset 0 and a total length of 1; a second 0xF0
        // would start a new byte.
        bool joins = prev && prev->mask != 0 && f.mask != 0 && prev->size == f.size && (shared & f.mask) == 0;
        if (joins) {
            // pos already points past the shared bytes, so their start is one field width back.
            p.offset.push_back(pos - f.size);
            shared |= f.mask;
        } else {
            p.offset.push_back(pos);
            pos += f.size;
            shared = f.mask;
        }
        prev = &f;
        ++p.resolved;
    }
    p.length = pos;
    return p;
}

void Commit(const Staged& staged, ValueStore& store) {
    // All names are checked before the first Set, so a missing variable leaves the store as it
    // was.
    for (const auto& [name, v] : staged)
        if (!store.Has(name)) throw LayoutError("no variable named '" + name + "' to store a reply value in");
    for (const auto& [name, v] : staged) store.Set(name, v);
}

Bytes Encode(const Layout& layout, const ValueStore& store) {
    Placement p = Place(layout);
    if (p.resolved < layout.size())
        throw LayoutError(Describe(layout[p.resolved], p.resolved) + " refers to no variable: the request cannot be built");
    // The zero fill matters: bits no mask covers stay 0, an unset date is left as it is, and
    // masked items are OR-ed into what is there.
    Bytes out(static_cast<std::size_t>(p.length), 0);
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const Field& f = layout[i];
        CheckWidth(f, i);
        std::span<std::uint8_t> slot(out.data() + p.offset[i], static_cast<std::size_t>(f.size));
        std::string what = Describe(f, i);
        if (f.kind == Field::Kind::Constant) {
            // A constant is cut to its width, where a variable out of range throws: 0x1234 in one
            // byte goes out as 34.
            std::uint64_t mod = f.size >= 8 ? ~0ull : (1ull << (f.size * 8)) - 1;
            WriteBig(static_cast<std::uint64_t>(static_cast<std::int64_t>(f.constant)) & mod, slot);
            continue;
        }
        if (!store.Has(f.name)) throw LayoutError(what + ": no such variable");
        com::Variant v = store.Get(f.name);
        switch (f.encoding) {
            case Encoding::Ascii: {
                if (!v.isText() && !v.empty()) throw ValueError(what + ": a text is needed");
                const std::string& s = v.str();
                if (s.size() > slot.size()) throw ValueError(what + ": text longer than " + std::to_string(slot.size()) + " characters");
                // Text is left-aligned and filled up with blanks: "AB" in four bytes is 41 42 20
                // 20. The length check above keeps the copy inside the slot.
                std::memset(slot.data(), ' ', slot.size());
                std::memcpy(slot.data(), s.data(), s.size());
                break;
            }
            case Encoding::PackedAscii: {
                if (!v.isText() && !v.empty()) throw ValueError(what + ": a text is needed");
                Bytes b;
                try {
                    b = PackAscii(v.str(), f.size);
                } catch (const ValueError& e) {
                    // PackAscii does not know which item it packs, so the item is named here.
                    throw ValueError(what + ": " + e.what());
                }
                std::memcpy(slot.data(), b.data(), b.size());
                break;
            }
            case Encoding::Date: {
                if (v.empty() || (v.isText() && v.str().empty())) break;  // no date yet: all zero
                if (!v.isText()) throw ValueError(what + ": a date YYYY-MM-DD is needed");
                Bytes b;
                try {
                    b = EncodeDate(v.str());
                } catch (const ValueError& e) {
                    throw ValueError(what + ": " + e.what());
                }
                std::memcpy(slot.data(), b.data(), b.size());
                break;
            }
            default: {
                std::uint64_t raw = RawOf(f, v, what);
                // If the first item left 0x50 and this one is 0x03, the byte becomes 0x53; a plain
                // write would wipe the first.
                if (f.mask != 0) raw |= ReadBig(slot);  // the other items of a shared byte
                WriteBig(raw, slot);
            }
        }
    }
    return out;
}

Staged Decode(const Layout& layout, std::span<const std::uint8_t> data) {
    Placement p = Place(layout);
    if (p.resolved < layout.size())
        throw LayoutError(Describe(layout[p.resolved], p.resolved) + " refers to no variable: the reply cannot be read");
    // One check for the whole layout, which keeps the subspans below inside data.
    if (static_cast<std::size_t>(p.length) > data.size())
        throw FrameError("reply data too short: " + std::to_string(data.size()) + " bytes, the layout needs " + std::to_string(p.length));
    Staged out;
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const Field& f = layout[i];
        CheckWidth(f, i);
        if (f.kind != Field::Kind::Variable || f.info) continue;
        out.emplace_back(f.name, ValueOf(f, data.subspan(static_cast<std::size_t>(p.offset[i]), static_cast<std::size_t>(f.size))));
    }
    return out;
}

std::array<std::uint8_t, 3> StatusBytes(const Reply& r) {
    if (r.commError) return {0, 0, r.responseCode};
    return {r.responseCode, r.deviceStatus, 0};
}

// DecodeReply uses this to tell whether a short reply may pass: with a warning code it may not,
// just as with code 0.
bool IsWarningCode(std::uint8_t c) {
    return c == 8 || c == 14 || (c >= 24 && c <= 27) || c == 30 || c == 31 || (c >= 96 && c <= 127);
}

Reply DecodeReply(const Layout& layout, std::span<const std::uint8_t> data) {
    if (data.size() < 2)
        throw FrameError("reply carries " + std::to_string(data.size()) + " data bytes; response code and device status need 2");
    Reply r;
    r.responseCode = data[0];
    r.deviceStatus = data[1];
    // Tested before the layout is placed, so a communication error is reported even when the
    // layout is unresolved or longer than the reply.
    if (data[0] & 0x80) {
        // A communication error: the device did not take the request; no value comes with it.
        r.commError = true;
        r.statusOnly = true;
        return r;
    }
    Placement p = Place(layout);
    bool fits = p.resolved == layout.size() && static_cast<std::size_t>(p.length) <= data.size();
    // Only an error code excuses a reply that does not fit. With code 0 or a warning, a short
    // reply throws FrameError below, and an unresolved layout throws LayoutError in Decode.
    if (!fits && r.responseCode != 0 && !IsWarningCode(r.responseCode) ) {
        r.statusOnly = true;
        // Only the items that lie wholly in the two status bytes.
        Layout head;
        // With status items of one byte at offsets 0 and 1, both are kept, and an item at offset 2
        // ends the loop. Because head is a prefix of the layout, Decode places its items at the
        // same offsets again.
        for (std::size_t i = 0; i < p.resolved && p.offset[i] + layout[i].size <= 2; ++i) head.push_back(layout[i]);
        r.values = Decode(head, data);
        return r;
    }
    if (!fits && p.resolved == layout.size())
        throw FrameError("reply too short: " + std::to_string(data.size()) + " data bytes with response code " +
                         std::to_string(r.responseCode) + ", the layout needs " + std::to_string(p.length));
    r.values = Decode(layout, data);
    return r;
}

Bytes PackAscii(std::string_view text, int bytes) {
    if (bytes < 0 || bytes % 3 != 0) throw ValueError("packed text width must be a multiple of 3 bytes");
    std::size_t chars = static_cast<std::size_t>(bytes) / 3 * 4;
    if (text.size() > chars) throw ValueError("text longer than " + std::to_string(chars) + " characters");
    // Starts as all blanks, so a short text is padded without a further step; 0x20 is also the
    // six-bit code of the blank.
    std::vector<std::uint8_t> six(chars, 0x20);
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Lower case is folded before the range test, so it is accepted but comes back from
        // UnpackAscii as upper case.
        if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
        if (c < 0x20 || c > 0x5F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "0x%02X", c);
            throw ValueError(std::string("character ") + buf + " at position " + std::to_string(i + 1) + " has no packed form");
        }
        // Dropping the top two bits keeps the codes distinct: 0x40 to 0x5F move to 0x00 to 0x1F,
        // while 0x20 to 0x3F stay.
        six[i] = c & 0x3F;
    }
    Bytes out;
    out.reserve(static_cast<std::size_t>(bytes));
    // Four codes fill three bytes: "ABCD" has the codes 1, 2, 3 and 4 and becomes 04 20 C4.
    for (std::size_t i = 0; i < chars; i += 4) {
        out.push_back(static_cast<std::uint8_t>(six[i] << 2 | six[i + 1] >> 4));
        out.push_back(static_cast<std::uint8_t>((six[i + 1] & 0x0F) << 4 | six[i + 2] >> 2));
        out.push_back(static_cast<std::uint8_t>((six[i + 2] & 0x03) << 6 | six[i + 3]));
    }
    return out;
}

std::string UnpackAscii(std::span<const std::uint8_t> b) {
    std::string s;
    // Stops before an incomplete group, so one or two bytes left at the end are ignored.
    for (std::size_t i = 0; i + 3 <= b.size(); i += 3) {
        std::uint32_t w = static_cast<std::uint32_t>(b[i]) << 16 | static_cast<std::uint32_t>(b[i + 1]) << 8 | b[i + 2];
        // The first character sits in the highest six bits. Codes below 0x20 get 0x40 back, so 1
        // becomes 'A', while 0x20 stays a blank.
        for (int k = 3; k >= 0; --k) {
            std::uint8_t c = (w >> (6 * k)) & 0x3F;
            s.push_back(static_cast<char>(c < 0x20 ? c + 0x40 : c));
        }
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

Bytes EncodeDate(std::string_view text) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    std::string t(text);
    // The %c matches only if something follows the day, which raises the count to 4. The length
    // test refuses short forms such as 2024-1-5.
    if (std::sscanf(t.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3 || t.size() != 10)
        throw ValueError("'" + t + "' is not a date YYYY-MM-DD");
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
    // The month is tested before it indexes days. The years 1900 to 2155 are those whose distance
    // from 1900 fits one byte; 1900 itself is no leap year.
    if (y < 1900 || y > 2155 || m < 1 || m > 12 || d < 1 || d > days[m - 1] + (m == 2 && leap ? 1 : 0))
        throw ValueError("'" + t + "' is not a date between 1900-01-01 and 2155-12-31");
    // Day, month, then years since 1900: 2024-03-15 becomes 0F 03 7C.
    return {static_cast<std::uint8_t>(d), static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(y - 1900)};
}

std::string DecodeDate(std::span<const std::uint8_t> b) {
    // 00 00 00 is a date never set; a day that does not exist is no date either. Both read as
    // empty, which encodes back as 00 00 00, so neither stops the other items of a command.
    if (b.size() != 3) return {};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", 1900 + b[2], b[1], b[0]);
    try {
        // Called only for its checks: 1F 02 7C prints as 2024-02-31, which EncodeDate refuses, and
        // a month byte above 99 makes the text too long.
        EncodeDate(buf);
    } catch (const ValueError&) {
        return {};
    }
    return buf;
}
}  // namespace host::hart
