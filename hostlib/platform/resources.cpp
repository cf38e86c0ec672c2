/*
 * Encodes and decodes resource blocks and their payloads, and cuts a named section out of an ELF
 * library. Decoding goes through Reader, a cursor over borrowed bytes that throws FormatError when
 * a read would pass the end; encoding appends to Writer, whose buffer is then moved to the caller.
 * List and Find share WalkDirectory and Slice, and the data they return points into the caller's
 * block, which must therefore outlive it. SectionOf gets its bytes through a callback, so a file
 * on disk and an image in memory take the same path. The payloads carry no field tags, so an
 * encoder and its decoder must change together.
 */
#include "hostlib/platform/resources.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

namespace plat::res {
namespace {

// Eight characters without a terminator, so sizeof gives exactly the bytes to write, take and
// compare.
constexpr std::uint8_t kMagic[8] = {'D', 'D', 'C', 'R', 'E', 'S', '0', '1'};
// Both sides depend on this size: WalkDirectory checks the entry count with it, and Finish
// computes from it where the heap begins.
constexpr std::size_t kEntrySize = 7 * 4;

// Bounds-checked little-endian reading of untrusted bytes.
class Reader {
public:
    // Neither the bytes nor the label is copied, so both must outlive the reader. The callers here
    // pass string literals as labels.
    Reader(Bytes b, std::string_view what) : b_(b), what_(what) {}

    // Compares n with what is left instead of testing pos_ + n, which could wrap for a huge n. A
    // call that throws leaves the position unchanged; the returned span still borrows the caller's
    // bytes.
    Bytes Take(std::size_t n) {
        if (n > b_.size() - pos_) throw FormatError(std::string(what_) + " is truncated");
        Bytes r = b_.subspan(pos_, n);
        pos_ += n;
        return r;
    }
    std::uint8_t U8() { return Take(1)[0]; }
    std::uint16_t U16() {
        Bytes p = Take(2);
        return static_cast<std::uint16_t>(p[0] | p[1] << 8);
    }
    // Each byte is widened before its shift, because a byte of 0x80 or more shifted by 24 as an
    // int would reach the sign bit. The bytes 78 56 34 12 give 0x12345678.
    std::uint32_t U32() {
        Bytes p = Take(4);
        return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
               static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    }
    // The low half is read in a statement of its own: the operands of | have no fixed order of
    // evaluation, so two U32 calls in one expression could swap the halves.
    std::uint64_t U64() {
        std::uint64_t lo = U32();
        return lo | static_cast<std::uint64_t>(U32()) << 32;
    }
    // Take checks the stored length before the string is built, so an absurd length throws instead
    // of causing a large allocation.
    std::string Text() {
        Bytes p = Take(U32());
        return std::string(p.begin(), p.end());
    }
    com::GUID Guid() {
        com::GUID g{};
        g.Data1 = U32();
        g.Data2 = U16();
        g.Data3 = U16();
        Bytes d = Take(8);
        std::memcpy(g.Data4, d.data(), 8);
        return g;
    }
    // A count of items each at least `minSize` bytes long, checked against what is left.
    std::uint32_t Count(std::size_t minSize) {
        // Dividing what is left avoids the overflow that n * minSize could have. With 100 bytes
        // left and a minimum of 28, a count of 3 passes and 4 throws. Items may be longer than the
        // minimum, so the reads that follow still check themselves.
        std::uint32_t n = U32();
        if (minSize && n > (b_.size() - pos_) / minSize) throw FormatError(std::string(what_) + " has a bad count");
        return n;
    }
    // Positions count from the start of the bytes, not from the current position. Seeking exactly
    // to the end is allowed; the next read of a byte or more then throws.
    void Seek(std::size_t pos) {
        if (pos > b_.size()) throw FormatError(std::string(what_) + " is truncated");
        pos_ = pos;
    }
    // Called last by decoders whose payload must be used up completely. The bitmap and icon image
    // decoders leave it out; in an icon image the mask still follows the pixels.
    void End() const {
        if (pos_ != b_.size()) throw FormatError(std::string(what_) + " has trailing bytes");
    }

private:
    Bytes b_;
    // Never greater than b_.size(), as Take and Seek both check before they change it. The
    // unsigned subtractions in Take and Count rely on this.
    std::size_t pos_ = 0;
    std::string_view what_;
};

// Little-endian writing into a growing buffer. The buffer starts with room reserved: into a vector
// that may still be empty (no storage at all), GCC 12 at -O3 sees the inlined appends write into a
// region of size 0 and warns; with storage in place from the start it sees the bounds.
class Writer {
public:
    Writer() { out.reserve(64); }
    // The temporary array lives until Append has returned, so the span made from it stays valid
    // while the bytes are copied.
    void U16(std::uint16_t v) { Append(std::array{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}); }
    void U32(std::uint32_t v) {
        Append(std::array{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
                          static_cast<std::uint8_t>(v >> 24)});
    }
    void Raw(Bytes b) { Append(b); }
    void Text(std::string_view s) {
        U32(static_cast<std::uint32_t>(s.size()));
        Append(Bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
    }
    void Guid(const com::GUID& g) {
        U32(g.Data1);
        U16(g.Data2);
        U16(g.Data3);
        Raw(Bytes(g.Data4, 8));
    }
    // Public so that the encoders can move the finished buffer out and Finish can use its size as
    // a running offset.
    std::vector<std::uint8_t> out;

private:
    // The bytes must not lie inside `out` itself, since the insert may reallocate it while
    // copying.
    void Append(Bytes b) { out.insert(out.end(), b.begin(), b.end()); }
};

// The size is checked against what remains behind the offset, because the sum could wrap: offset
// 0xFFFFFFF0 plus size 0x20 is 0x10 in 32 bits. An offset equal to the block's size passes only
// with size 0 and gives an empty span.
Bytes Slice(Bytes block, std::uint32_t offset, std::uint32_t size) {
    if (offset > block.size() || size > block.size() - offset) throw FormatError("resource block: entry out of bounds");
    return block.subspan(offset, size);
}

std::string_view AsText(Bytes b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// One directory entry: typeOffset typeSize nameOffset nameSize language dataOffset dataSize.
using EntryFields = std::array<std::uint32_t, 7>;

// Hands each directory entry to `each` until it returns true. False when the signature is wrong;
// FormatError when the directory runs past the block.
template <class Each>
bool WalkDirectory(Bytes block, Each&& each) {
    // A block shorter than the signature throws from Take; only eight bytes that differ return
    // false. Callers have to handle both outcomes.
    Reader r(block, "resource block");
    Bytes magic = r.Take(sizeof kMagic);
    if (std::memcmp(magic.data(), kMagic, sizeof kMagic) != 0) return false;
    std::uint32_t n = r.Count(kEntrySize);
    for (std::uint32_t i = 0; i < n; ++i) {
        EntryFields f;
        for (auto& x : f) x = r.U32();
        // Stopping here leaves the later entries unread, so a walk that ends early says nothing
        // about their validity.
        if (each(f)) break;
    }
    return true;
}

// Rows of a 24-bit BMP are padded to whole 4-byte words.
std::size_t BmpStride(std::int32_t width) { return (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3}; }

// Rows of B, G, R pixels, each padded to 4 bytes, from the reader's position: as rows top to bottom
// of R, G, B.
Bitmap FromPixelRows(Reader& r, std::int32_t width, std::int32_t rows, bool topDown) {
    // A row of 5 pixels holds 15 bytes of colour and has a stride of 16.
    std::size_t stride = BmpStride(width);
    // Taking all the rows at once puts the bounds check before the allocation and lets the loops
    // index freely. Callers must pass a positive width and row count, which they have limited
    // beforehand.
    Bytes pixels = r.Take(stride * static_cast<std::size_t>(rows));
    Bitmap b;
    b.width = width;
    b.height = rows;
    b.rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(rows) * 3);
    for (std::int32_t y = 0; y < rows; ++y) {
        // y counts output rows from the top. In a bottom-up image of 3 rows, output row 0 comes
        // from stored row 2.
        Bytes src = pixels.subspan(static_cast<std::size_t>(topDown ? y : rows - 1 - y) * stride);
        std::uint8_t* dst = &b.rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3];
        for (std::int32_t x = 0; x < width; ++x) {
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
    return b;
}

}  // namespace

// ---- the block ----

std::vector<Entry> List(Bytes block) {
    std::vector<Entry> out;
    if (!WalkDirectory(block, [&](const EntryFields& f) {
            // The directory keeps the language in 32 bits while Entry has 16, so a larger value is
            // refused rather than cut down.
            if (f[4] > 0xFFFF) throw FormatError("resource block: bad language");
            out.push_back(Entry{std::string(AsText(Slice(block, f[0], f[1]))), std::string(AsText(Slice(block, f[2], f[3]))),
                                static_cast<std::uint16_t>(f[4]), Slice(block, f[5], f[6])});
            // Returning false keeps the walk going, so List visits the whole directory.
            return false;
        }))
        throw FormatError("resource block: bad signature");
    return out;
}

// The first entry with this type and name wins, whatever its language. An entry with a text out of
// bounds that is met before the match ends the search with nullopt, while damage behind the match
// goes unnoticed.
std::optional<Bytes> Find(Bytes block, std::string_view type, std::string_view name) noexcept {
    std::optional<Bytes> found;
    try {
        WalkDirectory(block, [&](const EntryFields& f) {
            if (AsText(Slice(block, f[0], f[1])) != type || AsText(Slice(block, f[2], f[3])) != name) return false;
            found = Slice(block, f[5], f[6]);
            return true;
        });
    } catch (const FormatError&) {
    }
    return found;
}

// Copies everything, so the caller's buffers may go away before Finish. Duplicates are kept, and
// Find will return the one added first.
void BlockWriter::Add(std::string_view type, std::string_view name, std::uint16_t language, Bytes data) {
    items_.push_back(Item{std::string(type), std::string(name), language, std::vector<std::uint8_t>(data.begin(), data.end())});
}

// The directory and the heap grow side by side in two buffers, because each directory field needs
// the place its bytes get in the heap. `offset` is the finished directory's size: two items give 8
// + 4 + 2 * 28 = 68, so the first type text starts at 68. The items stay, so more can be added and
// Finish called again.
std::vector<std::uint8_t> BlockWriter::Finish() const {
    // Directory first, then types, names and data in entry order.
    std::size_t offset = sizeof kMagic + 4 + kEntrySize * items_.size();
    Writer dir, heap;
    dir.Raw(Bytes(kMagic, sizeof kMagic));
    dir.U32(static_cast<std::uint32_t>(items_.size()));
    // The heap's size has to be read before the append, as it is where these bytes will land. Each
    // call writes one offset and size pair, so the order of calls in the loop is the order of the
    // entry's fields.
    auto place = [&](Bytes b) {
        dir.U32(static_cast<std::uint32_t>(offset + heap.out.size()));
        dir.U32(static_cast<std::uint32_t>(b.size()));
        heap.Raw(b);
    };
    auto bytes = [](std::string_view s) { return Bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); };
    for (const Item& it : items_) {
        place(bytes(it.type));
        place(bytes(it.name));
        dir.U32(it.language);
        place(it.data);
    }
    // The heap must follow the directory with no gap, or the offsets already written would point
    // to the wrong bytes.
    dir.Raw(heap.out);
    // A member of a local object is not moved implicitly on return; without std::move the whole
    // block would be copied.
    return std::move(dir.out);
}

// ---- the file ----

std::vector<std::uint8_t> SectionOf(std::uint64_t fileSize, const ReadAt& read, std::string_view section) {
    // Only the ELF header, the section header table, the section names and the section itself are
    // read: a host learns the component's identity without reading the whole library.
    auto fetch = [&](std::uint64_t offset, std::uint64_t size, std::string_view what) {
        // The range is checked before `read` is called, so a damaged header cannot request more
        // than the file holds. The second test catches a callback that delivers fewer bytes than
        // asked for.
        if (offset > fileSize || size > fileSize - offset) throw FormatError(std::string(what) + " is truncated");
        auto bytes = read(offset, static_cast<std::size_t>(size));
        if (bytes.size() != size) throw FormatError(std::string(what) + " is truncated");
        return bytes;
    };
    // 64 bytes hold the larger, 64-bit ELF header. A shorter file yields what it has, and the
    // reader reports the truncation at the first field that is missing.
    const auto head = fetch(0, std::min<std::uint64_t>(fileSize, 64), "library file");
    Reader r(head, "library file");
    Bytes ident = r.Take(16);
    if (ident[0] != 0x7F || ident[1] != 'E' || ident[2] != 'L' || ident[3] != 'F') throw FormatError("not an ELF file");
    bool is64 = ident[4] == 2;
    // Byte 4 is the class, 1 for 32-bit and 2 for 64-bit; byte 5 is the byte order, where 1 means
    // little-endian, the only order Reader understands.
    if ((ident[4] != 1 && !is64) || ident[5] != 1) throw FormatError("unsupported ELF class or byte order");

    // The section table's offset lies later in the 64-bit header because the entry point and
    // program header offset before it are 8 bytes wide instead of 4.
    r.Seek(is64 ? 0x28 : 0x20);
    std::uint64_t shoff = is64 ? r.U64() : r.U32();
    r.Seek(is64 ? 0x3A : 0x2E);
    // The three fields are adjacent in the header, and declarators in one declaration are
    // initialised from left to right, so the reads happen in file order.
    std::uint16_t shentsize = r.U16(), shnum = r.U16(), shstrndx = r.U16();
    std::size_t minEntry = is64 ? 64 : 40;
    // Entries larger than the minimum are accepted, since the table is stepped by shentsize. The
    // test of shoff must come before fileSize - shoff, which would otherwise wrap.
    if (shnum == 0 || shentsize < minEntry || shstrndx >= shnum || shoff > fileSize ||
        static_cast<std::uint64_t>(shnum) * shentsize > fileSize - shoff)
        throw FormatError("bad section header table");
    const auto table = fetch(shoff, static_cast<std::uint64_t>(shnum) * shentsize, "section header table");

    struct Header {
        std::uint32_t name, type;
        std::uint64_t offset, size;
    };
    // Widens both ELF classes into one Header. Each call gets its own reader over a single entry,
    // so no read can spill into the next.
    auto header = [&](std::uint16_t i) {
        Reader h(Bytes(table).subspan(static_cast<std::size_t>(i) * shentsize, shentsize), "section header");
        Header out{};
        out.name = h.U32();
        out.type = h.U32();
        if (is64) {
            h.U64();  // flags
            h.U64();  // address
            out.offset = h.U64();
            out.size = h.U64();
        } else {
            h.U32();
            h.U32();
            out.offset = h.U32();
            out.size = h.U32();
        }
        // A NOBITS section such as .bss occupies no room in the file, so its offset and size may
        // legitimately point past the end.
        if (out.type != 8 /* SHT_NOBITS */ && (out.offset > fileSize || out.size > fileSize - out.offset))
            throw FormatError("section extends past the end of the file");
        return out;
    };
    Header strings = header(shstrndx);
    const auto nameBytes = fetch(strings.offset, strings.size, "section names");
    Bytes names(nameBytes);
    for (std::uint16_t i = 0; i < shnum; ++i) {
        // Each header up to the match is validated, so a damaged section in front of the wanted
        // one fails the lookup; those behind it are not examined.
        Header h = header(i);
        if (h.name >= names.size()) throw FormatError("bad section name");
        auto rest = AsText(names.subspan(h.name));
        // The terminator must lie inside the name table. Comparing the complete name keeps a
        // section that merely begins with the wanted text from matching.
        auto end = rest.find('\0');
        if (end == std::string_view::npos) throw FormatError("bad section name");
        if (rest.substr(0, end) != section) continue;
        if (h.type == 8) throw FormatError("section " + std::string(section) + " has no contents in the file");
        return fetch(h.offset, h.size, "section " + std::string(section));
    }
    throw FormatError("no " + std::string(section) + " section");
}

std::vector<std::uint8_t> SectionOfImage(Bytes file, std::string_view section) {
    return SectionOf(
        file.size(),
        [&](std::uint64_t offset, std::size_t size) {
            // Needs no check of its own, because SectionOf calls it only with ranges it has
            // already compared with the file's size.
            auto part = file.subspan(static_cast<std::size_t>(offset), size);
            return std::vector<std::uint8_t>(part.begin(), part.end());
        },
        section);
}

// ---- payloads ----

std::vector<std::uint8_t> EncodeGroupIcon(std::span<const IconImage> images) {
    Writer w;
    w.U16(static_cast<std::uint16_t>(images.size()));
    for (const IconImage& i : images) {
        w.U16(i.width);
        w.U16(i.height);
        w.U16(i.bitsPerPixel);
        w.U16(i.id);
    }
    return std::move(w.out);
}

std::vector<IconImage> DecodeGroupIcon(Bytes data) {
    Reader r(data, "icon group");
    std::uint16_t n = r.U16();
    std::vector<IconImage> out;
    // The 16-bit count needs no check in advance, as each read throws when the data runs out. Two
    // images take 2 + 2 * 8 = 18 bytes, and End refuses a longer payload.
    for (std::uint16_t i = 0; i < n; ++i) {
        IconImage img;
        img.width = r.U16();
        img.height = r.U16();
        img.bitsPerPixel = r.U16();
        img.id = r.U16();
        out.push_back(img);
    }
    r.End();
    return out;
}

std::vector<std::uint8_t> EncodeVersion(const VersionInfo& v) {
    Writer w;
    for (auto x : v.fileVersion) w.U16(x);
    for (auto x : v.productVersion) w.U16(x);
    // The order in this list is the order in the payload; DecodeVersion repeats it with pointers
    // to the same fields.
    for (auto x : {v.fileFlags, v.fileOS, v.fileType, v.fileSubtype}) w.U32(x);
    w.U16(v.language);
    w.U16(v.codePage);
    w.U32(static_cast<std::uint32_t>(v.strings.size()));
    for (auto& [k, s] : v.strings) {
        w.Text(k);
        w.Text(s);
    }
    return std::move(w.out);
}

VersionInfo DecodeVersion(Bytes data) {
    Reader r(data, "version information");
    VersionInfo v;
    for (auto& x : v.fileVersion) x = r.U16();
    for (auto& x : v.productVersion) x = r.U16();
    for (auto* x : {&v.fileFlags, &v.fileOS, &v.fileType, &v.fileSubtype}) *x = r.U32();
    v.language = r.U16();
    v.codePage = r.U16();
    // Even an empty key and an empty value take 8 bytes, the two length fields.
    std::uint32_t n = r.Count(8);
    for (std::uint32_t i = 0; i < n; ++i) {
        // The key is read in a separate statement because function arguments have no fixed order
        // of evaluation; two reads in one call could exchange key and value.
        std::string key = r.Text();
        v.strings.emplace_back(std::move(key), r.Text());
    }
    r.End();
    return v;
}

std::vector<std::uint8_t> EncodeTypeLib(const TypeLibInfo& t) {
    Writer w;
    w.Text(t.name);
    w.Guid(t.libid);
    w.U16(t.major);
    w.U16(t.minor);
    w.U32(t.locale);
    w.U32(static_cast<std::uint32_t>(t.classes.size()));
    for (const auto& c : t.classes) {
        w.Text(c.name);
        w.Guid(c.clsid);
        w.Text(c.defaultInterface);
        w.Guid(c.iid);
    }
    w.U32(static_cast<std::uint32_t>(t.imports.size()));
    for (const auto& i : t.imports) {
        w.Text(i.library);
        w.Text(i.file);
    }
    return std::move(w.out);
}

TypeLibInfo DecodeTypeLib(Bytes data) {
    Reader r(data, "type library");
    TypeLibInfo t;
    t.name = r.Text();
    t.libid = r.Guid();
    t.major = r.U16();
    t.minor = r.U16();
    t.locale = r.U32();
    // The smallest class has two empty texts and two GUIDs: 4 + 16 + 4 + 16 = 40 bytes.
    for (std::uint32_t i = 0, n = r.Count(40); i < n; ++i) {
        TypeLibInfo::Class c;
        c.name = r.Text();
        c.clsid = r.Guid();
        c.defaultInterface = r.Text();
        c.iid = r.Guid();
        t.classes.push_back(std::move(c));
    }
    for (std::uint32_t i = 0, n = r.Count(8); i < n; ++i) {
        TypeLibInfo::Import im;
        im.library = r.Text();
        im.file = r.Text();
        t.imports.push_back(std::move(im));
    }
    r.End();
    return t;
}

std::vector<std::uint8_t> EncodeIdentifier(const com::GUID& g) {
    Writer w;
    w.U32(16);
    w.Guid(g);
    return std::move(w.out);
}

com::GUID DecodeIdentifier(Bytes data) {
    Reader r(data, "identifier resource");
    // The length is always 16, so a valid identifier is exactly 20 bytes long.
    if (r.U32() != 16) throw FormatError("identifier resource: bad length");
    com::GUID g = r.Guid();
    r.End();
    return g;
}

Bitmap DecodeBmp(Bytes file) {
    Reader r(file, "bitmap");
    if (r.U8() != 'B' || r.U8() != 'M') throw FormatError("bitmap: bad signature");
    // Skips the file size and the reserved fields, which are not checked; the pixel offset is at
    // byte 10 and the info header begins at 14.
    r.Seek(10);
    std::uint32_t dataOffset = r.U32();
    std::uint32_t headerSize = r.U32();
    // Headers of 40 bytes or more begin with the same fields; the older 12-byte header stores its
    // sizes in 16 bits and would be misread.
    if (headerSize < 40) throw FormatError("bitmap: unsupported header");
    auto width = static_cast<std::int32_t>(r.U32());
    auto height = static_cast<std::int32_t>(r.U32());
    std::uint16_t planes = r.U16(), bpp = r.U16();
    std::uint32_t compression = r.U32();
    if (planes != 1 || bpp != 24 || compression != 0) throw FormatError("bitmap: only uncompressed 24-bit images");
    // Icons are small; the limit keeps a hostile header from asking for gigabytes.
    constexpr std::int32_t kMax = 1024;
    bool topDown = height < 0;
    // Negated in 64 bits because the lowest 32-bit height has no positive counterpart. The limit
    // below then makes the cast back to 32 bits exact.
    std::int64_t rows = topDown ? -static_cast<std::int64_t>(height) : height;
    if (width <= 0 || width > kMax || rows == 0 || rows > kMax) throw FormatError("bitmap: bad size");
    r.Seek(dataOffset);
    return FromPixelRows(r, width, static_cast<std::int32_t>(rows), topDown);
}

std::vector<IconImage> DecodeIconDirectory(Bytes data) {
    Reader r(data, "icon group");
    r.Take(4);  // reserved, type
    std::uint16_t n = r.U16();
    std::vector<IconImage> out;
    for (std::uint16_t i = 0; i < n; ++i) {
        // Only the size, bit depth and image number are kept from each 14-byte entry; the other
        // bytes are skipped.
        Bytes e = r.Take(14);
        // A width or height of 0 means 256.
        out.push_back({static_cast<std::uint16_t>(e[0] ? e[0] : 256), static_cast<std::uint16_t>(e[1] ? e[1] : 256),
                       static_cast<std::uint16_t>(e[6] | e[7] << 8), static_cast<std::uint16_t>(e[12] | e[13] << 8)});
    }
    return out;
}

Bitmap DecodeIconImage(Bytes dib) {
    Reader r(dib, "icon image");
    std::uint32_t headerSize = r.U32();
    if (headerSize < 40) throw FormatError("icon image: unsupported header");
    auto width = static_cast<std::int32_t>(r.U32());
    // An icon of 32 x 32 states a height of 64. A negative height stays negative or becomes 0 and
    // is refused below, so the rows are always bottom-up.
    auto height = static_cast<std::int32_t>(r.U32()) / 2;  // the colours, then the transparency mask
    r.U16();                                                 // planes
    std::uint16_t bpp = r.U16();
    std::uint32_t compression = r.U32();
    if (bpp != 24 || compression != 0 || width <= 0 || height <= 0 || width > 256 || height > 256)
        throw FormatError("icon image: not an uncompressed 24-bit image");
    // There is no file header and a 24-bit image needs no palette, so the pixels start right
    // behind the info header.
    r.Seek(headerSize);
    return FromPixelRows(r, width, height, false);
}

std::vector<std::uint8_t> EncodeBmp(std::int32_t width, std::int32_t height, Bytes rgb) {
    // A mismatch is the caller's mistake rather than bad input, hence invalid_argument and not
    // FormatError. The sign tests come first so that the casts to size_t are meaningful.
    if (width <= 0 || height <= 0 || rgb.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3)
        throw std::invalid_argument("EncodeBmp: pixel count does not match the size");
    std::size_t stride = BmpStride(width);
    auto imageSize = static_cast<std::uint32_t>(stride * static_cast<std::size_t>(height));
    Writer w;
    w.Raw(Bytes(reinterpret_cast<const std::uint8_t*>("BM"), 2));
    // The headers take 14 + 40 = 54 bytes. A 2 x 2 image has a stride of 8, so 16 bytes of pixels
    // and a file of 70.
    w.U32(54 + imageSize);
    w.U32(0);
    w.U32(54);
    w.U32(40);
    w.U32(static_cast<std::uint32_t>(width));
    w.U32(static_cast<std::uint32_t>(height));
    w.U16(1);
    w.U16(24);
    w.U32(0);
    w.U32(imageSize);
    w.U32(2835);  // 72 dpi
    w.U32(2835);
    w.U32(0);
    w.U32(0);
    // The positive height written above declares bottom-up rows, so the last row of `rgb` goes
    // first.
    for (std::int32_t y = height - 1; y >= 0; --y) {
        Bytes row = rgb.subspan(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3);
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint8_t bgr[3] = {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
            w.Raw(bgr);
        }
        for (std::size_t pad = static_cast<std::size_t>(width) * 3; pad < stride; ++pad) w.out.push_back(0);
    }
    return std::move(w.out);
}

}  // namespace plat::res
