// Windows side of the shell's platform layer: the module's own file and its real resources.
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

com::HRESULT IconPicture(std::uint16_t group, ht::Picture** out) {
    if (!out) return com::E_POINTER;
    *out = nullptr;
    try {
        auto images = plat::res::DecodeIconDirectory(Resource(MAKEINTRESOURCEW(14), group) /* RT_GROUP_ICON */);
        if (images.empty()) return Bad(group, "no icon group");
        plat::res::Bitmap b = plat::res::DecodeIconImage(Resource(MAKEINTRESOURCEW(3), images.front().id) /* RT_ICON */);
        return plat::CreatePicture(b.width, b.height, 24, b.rgb, out);
    } catch (const plat::res::FormatError& e) {
        return Bad(group, e.what());
    }
}

}  // namespace ddc::shell::module
