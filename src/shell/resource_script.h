// The component's resources, as the resource compiler (resources/rescomp.cpp) packs them into the
// library file: icons from the image files in resources/, the string table, the identifier
// resources, the version information and the type library's description.
#pragma once

#include <array>
#include <string_view>

#include "hostlib/comps/host_comps.h"
#include "hostlib/platform/resources.h"
#include "src/shell/identity.h"

namespace ddc::shell::script {

inline constexpr std::uint16_t kLanguageUS = 0x0409;
inline constexpr std::uint16_t kCodePageUnicode = 0x04B0;

// `group` is the id by which module::IconPicture asks for an icon, and `image` the id of the
// picture that the group refers to. Image ids have to differ between rows, since a group finds its
// picture by that id alone.
struct Icon {
    std::uint16_t group;
    std::uint16_t image;
    std::string_view file;  // in resources/
    std::uint16_t width, height, bitsPerPixel;
};
inline constexpr std::array kIcons{
    Icon{kManufacturerIconId, 1, "maker_32x32.bmp", 32, 32, 24},
    Icon{kDeviceIconId, 2, "device_48x48.bmp", 48, 48, 24},
};

struct String {
    std::uint16_t id;
    std::string_view text;
};
inline constexpr std::array kStrings{String{kManufacturerTagId, kManufacturerTag}};

struct Identifier {
    std::string_view name;
    com::GUID guid;
};
// Ties the resource names the host library defines to the same class ids that GetClassObject
// compares against, so both sides change together in identity.h.
inline constexpr std::array kIdentifiers{
    Identifier{hc::kDataModelClassResource, CLSID_DDDataModel},
    Identifier{hc::kKernelInformationClassResource, CLSID_KernelInformation},
};

// Built anew on each call, because the string table holds std::string values and cannot be a
// constant like the tables above.
inline plat::res::VersionInfo Version() {
    plat::res::VersionInfo v;
    v.fileVersion = kFileVersion;
    v.productVersion = kProductVersion;
    v.fileOS = plat::res::kFileOSWindows32;
    v.fileType = plat::res::kFileTypeDll;
    v.language = kLanguageUS;
    v.codePage = kCodePageUnicode;
    v.strings = {
        {"CompanyName", std::string(kManufacturerName)},
        {"ProductName", std::string(kProductName)},
        {"FileVersion", std::string(kFileVersionLabel)},
        {"ProductVersion", std::string(kFileVersionText)},
        {"InternalName", kServerName},
        {"OriginalFilename", std::string(kServerFileName)},
        {"OLESelfRegister", ""},  // marks the file as self-registering
    };
    return v;
}

// Registration reads this description too. The class names become ProgIDs, such as
// "DDCKRV_HVLTX0401.KernelInformation", and major and minor become the version key. Changing any
// of them therefore moves the registry keys that RegisterServer writes, and UnregisterServer then
// looks for the new ProgIDs only.
inline plat::res::TypeLibInfo TypeLib() {
    plat::res::TypeLibInfo t;
    t.name = kServerName;
    t.libid = LIBID_Component;
    t.major = kTypeLibMajor;
    t.minor = kTypeLibMinor;
    // Matches the "0" step that RegisterServer puts between the version and the platform in the
    // type library's key.
    t.locale = 0;  // neutral
    // Each row gives a class's name and id, then the name and id of its default interface.
    t.classes = {
        {"KernelInformation", CLSID_KernelInformation, "_KernelInformation", IID__KernelInformation},
        {"DDDataModel", CLSID_DDDataModel, "_DDDataModel", IID__DDDataModel},
    };
    t.imports = {{"stdole", "stdole2.tlb"}, {"HostComps", "HostComps.dll"}};
    return t;
}

}  // namespace ddc::shell::script
