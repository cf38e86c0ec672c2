// Windows side of the shell's platform layer: the module's own file and its real resources.
#include <cstring>
#include <vector>

#include "hostlib/com/com.h"  // brings the platform's headers first
#include "hostlib/platform/picture.h"
#include "hostlib/platform/text_windows.h"
#include "src/shell/module.h"

namespace ddc::shell::module {
namespace {

void Anchor() {}

HMODULE Self() {
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&Anchor), &self))
        throw com::ComError(com::E_FAIL, "KernelInformation", "the loader does not know the component's module");
    return self;
}

// The bytes of one resource of this module; empty when it is missing.
plat::res::Bytes Resource(LPCWSTR type, std::uint16_t id) {
    HMODULE self = Self();
    HRSRC r = FindResourceW(self, MAKEINTRESOURCEW(id), type);
    if (!r) return {};
    HGLOBAL g = LoadResource(self, r);
    const void* p = g ? LockResource(g) : nullptr;
    if (!p) return {};
    return {static_cast<const std::uint8_t*>(p), SizeofResource(self, r)};
}

std::uint32_t U32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24; }
std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

com::HRESULT Bad(std::uint16_t group, const char* what) {
    com::SetErrorInfo(com::E_INVALIDARG, "KernelInformation",
                      "icon " + std::to_string(group) + " of the component: " + what);
    return com::E_INVALIDARG;
}

}  // namespace

std::string FilePath() {
    std::vector<wchar_t> buf(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(Self(), buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) throw com::ComError(com::E_FAIL, "KernelInformation", "cannot tell the component's file");
        if (n < buf.size()) return plat::win::Utf8(buf.data(), n);
        buf.resize(buf.size() * 2);
    }
}

char PathSeparator() { return '\\'; }

// Windows keeps the resources itself (IconPicture reads them); there is no block of our own.
plat::res::Bytes Resources() { return {}; }

// An icon group (GRPICONDIR) names its images; an image is a DIB of twice the height (colours,
// then the transparency mask), rows bottom to top, B, G, R per pixel.
com::HRESULT IconPicture(std::uint16_t group, ht::Picture** out) {
    if (!out) return com::E_POINTER;
    *out = nullptr;
    plat::res::Bytes dir = Resource(MAKEINTRESOURCEW(14), group)  /* RT_GROUP_ICON */;
    if (dir.size() < 6 + 14 || U16(dir.data() + 4) == 0) return Bad(group, "no icon group");
    std::uint16_t imageId = U16(dir.data() + 6 + 12);
    plat::res::Bytes dib = Resource(MAKEINTRESOURCEW(3), imageId)  /* RT_ICON */;
    if (dib.size() < 40 || U32(dib.data()) < 40) return Bad(group, "no image");
    auto width = static_cast<std::int32_t>(U32(dib.data() + 4));
    auto height = static_cast<std::int32_t>(U32(dib.data() + 8)) / 2;
    std::uint16_t bits = U16(dib.data() + 14);
    if (bits != 24 || U32(dib.data() + 16) != 0 || width <= 0 || height <= 0 || width > 256 || height > 256)
        return Bad(group, "not an uncompressed 24-bit image");
    std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    std::size_t offset = U32(dib.data());
    if (dib.size() < offset + stride * static_cast<std::size_t>(height)) return Bad(group, "image data cut short");
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = dib.data() + offset + stride * static_cast<std::size_t>(height - 1 - y);
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint8_t* px = &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3];
            px[0] = row[x * 3 + 2];
            px[1] = row[x * 3 + 1];
            px[2] = row[x * 3];
        }
    }
    return plat::CreatePicture(width, height, bits, rgb, out);
}

}  // namespace ddc::shell::module
