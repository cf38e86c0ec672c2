// Resources of a component file, as the stand-in platform carries them: a resource block (a small
// directory of (type, name, language) -> bytes) stored in the library's ".ddc_resources" section,
// so a host reads them from the file without loading the library, and the component finds them in
// its own image.
//
// Block layout, little-endian throughout:
//   "DDCRES01"  u32 count  then count entries of 7 x u32:
//   typeOffset typeSize nameOffset nameSize language dataOffset dataSize
// Offsets count from the start of the block; types and names are texts without terminator.
// Numbered resources are named by the number in decimal ("100").
//
// Payloads of the well-known types are described beside their codecs below. Everything read from
// a file is untrusted: every reader checks its bounds and throws FormatError naming what is wrong.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hostlib/com/com.h"

namespace plat::res {

using Bytes = std::span<const std::uint8_t>;

inline constexpr std::string_view kSectionName = ".ddc_resources";

// Resource types.
inline constexpr std::string_view kIcon = "ICON";             // a 24-bit BMP image
inline constexpr std::string_view kGroupIcon = "GROUP_ICON";  // the images of one icon
inline constexpr std::string_view kString = "STRING";         // UTF-8 text, named by string id
inline constexpr std::string_view kVersion = "VERSION";       // version information
inline constexpr std::string_view kTypeLib = "TYPELIB";       // type library description
inline constexpr std::string_view kCustom = "CUSTOM";         // raw bytes

struct FormatError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Entry {
    std::string type;
    std::string name;
    std::uint16_t language = 0;
    Bytes data;  // points into the block
};

// ---- the block ----

// Every entry of a block; throws FormatError when the block is malformed.
HOSTLIB_API std::vector<Entry> List(Bytes block);
// The data of one resource; nullopt when absent or when the block is malformed. Never allocates.
HOSTLIB_API std::optional<Bytes> Find(Bytes block, std::string_view type, std::string_view name) noexcept;

class HOSTLIB_API BlockWriter {
public:
    void Add(std::string_view type, std::string_view name, std::uint16_t language, Bytes data);
    std::vector<std::uint8_t> Finish() const;

private:
    struct Item {
        std::string type, name;
        std::uint16_t language;
        std::vector<std::uint8_t> data;
    };
    std::vector<Item> items_;
};

// The resource block of a component file on disk (its ".ddc_resources" section). Throws
// std::runtime_error naming the file when it cannot be read or is no library with resources.
HOSTLIB_API std::vector<std::uint8_t> ReadFileBlock(const std::string& path);
// The same from the bytes of a file already in memory.
HOSTLIB_API std::vector<std::uint8_t> SectionOfImage(Bytes file, std::string_view section);
// The same, reading only the headers and the section itself: `read(offset, size)` returns the
// bytes at `offset` (fewer at the end of the file) in a file of `fileSize` bytes.
using ReadAt = std::function<std::vector<std::uint8_t>(std::uint64_t offset, std::size_t size)>;
HOSTLIB_API std::vector<std::uint8_t> SectionOf(std::uint64_t fileSize, const ReadAt& read, std::string_view section);

// ---- payloads ----

// GROUP_ICON: u16 count, then per image u16 width, height, bitsPerPixel and the ICON's number.
struct IconImage {
    std::uint16_t width = 0, height = 0, bitsPerPixel = 0, id = 0;
};
HOSTLIB_API std::vector<std::uint8_t> EncodeGroupIcon(std::span<const IconImage> images);
HOSTLIB_API std::vector<IconImage> DecodeGroupIcon(Bytes data);

// VERSION: u16 x 4 file version, u16 x 4 product version, u32 flags, fileOS, fileType,
// fileSubtype, u16 language, u16 code page, u32 count, then count (key, value) texts (u32 size, bytes).
struct VersionInfo {
    std::array<std::uint16_t, 4> fileVersion{}, productVersion{};
    std::uint32_t fileFlags = 0, fileOS = 0, fileType = 0, fileSubtype = 0;
    std::uint16_t language = 0, codePage = 0;
    std::vector<std::pair<std::string, std::string>> strings;  // in the order written
    const std::string* String(std::string_view key) const {
        for (auto& [k, v] : strings)
            if (k == key) return &v;
        return nullptr;
    }
};
inline constexpr std::uint32_t kFileOSWindows32 = 0x00000004;  // VOS__WINDOWS32
inline constexpr std::uint32_t kFileTypeDll = 0x00000002;      // VFT_DLL
HOSTLIB_API std::vector<std::uint8_t> EncodeVersion(const VersionInfo& v);
HOSTLIB_API VersionInfo DecodeVersion(Bytes data);

// TYPELIB: text name, GUID, u16 major, u16 minor, u32 locale, u32 count of classes (text name,
// GUID, text default interface, GUID), u32 count of imports (text library, text file).
// A GUID is 16 bytes: Data1 u32, Data2 u16, Data3 u16, Data4 as is.
struct TypeLibInfo {
    struct Class {
        std::string name;
        com::GUID clsid{};
        std::string defaultInterface;
        com::IID iid{};
    };
    struct Import {
        std::string library;
        std::string file;
    };
    std::string name;
    com::GUID libid{};
    std::uint16_t major = 0, minor = 0;
    std::uint32_t locale = 0;
    std::vector<Class> classes;
    std::vector<Import> imports;
};
HOSTLIB_API std::vector<std::uint8_t> EncodeTypeLib(const TypeLibInfo& t);
HOSTLIB_API TypeLibInfo DecodeTypeLib(Bytes data);

// Identifier resources: u32 16, then the GUID.
HOSTLIB_API std::vector<std::uint8_t> EncodeIdentifier(const com::GUID& g);
HOSTLIB_API com::GUID DecodeIdentifier(Bytes data);

// ICON: an uncompressed 24-bit BMP file. Decodes to rows top to bottom, R, G, B per pixel.
struct Bitmap {
    std::int32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};
HOSTLIB_API Bitmap DecodeBmp(Bytes file);

// The platform's own icon resources, as the resource compiler of the Windows build writes them:
// an icon group (GRPICONDIR: u16 reserved, type, count, then 14-byte entries whose bytes 0 and 1
// are width and height, 6 the bits per pixel and 12 the image's number) ...
HOSTLIB_API std::vector<IconImage> DecodeIconDirectory(Bytes data);
// ... and an image: a DIB of twice the height (the colours, then the transparency mask), rows bottom
// to top, B, G, R per pixel. Only uncompressed 24-bit images up to 256 x 256.
HOSTLIB_API Bitmap DecodeIconImage(Bytes dib);
HOSTLIB_API std::vector<std::uint8_t> EncodeBmp(std::int32_t width, std::int32_t height, Bytes rgb);

}  // namespace plat::res
