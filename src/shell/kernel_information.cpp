/*
 * Answers the host's questions about the device without needing the data model. Texts come from
 * the constants in identity.h and are copied into the caller's string by one helper; icons and the
 * server's folder come from the platform layer in module.h. Methods that write an output refuse a
 * null pointer with E_POINTER first, then do the work inside com::Boundary under one source name.
 * The object keeps no data of its own, so calls may come in any order. Standard menus are looked
 * up in a fixed table that is also reachable through StdMenuName.
 */
#include "src/shell/kernel_information.h"

#include "hostlib/com/boundary.h"
#include "src/shell/identity.h"
#include "src/shell/module.h"
#include "src/shell/server.h"

namespace ddc::shell {
namespace {

using com::HRESULT;

struct StdMenu {
    std::int32_t id;
    std::string_view menu;
};
// Ids 7 to 10 have no menu; "__DDC__status_display" names no item of the description.
constexpr StdMenu kStdMenus[] = {
    {1, "UPLOAD_MENU_DTM"},         {2, "UPLOAD_MENU_DTM"},        {3, "menu_Print_Online"},
    {4, "menuObserveTrend"},        {5, "menuObserveTrend"},       {6, "__DDC__status_display"},
    {11, "menu_Simulation"},        {12, "__DDC__connection_menu"},
};

constexpr std::string_view kSource = "KernelInformation";

// The text is copied into the caller's string, so the view has to stay valid only for the duration
// of the call.
HRESULT Text(std::string* out, std::string_view text) {
    if (!out) return com::E_POINTER;
    return com::Boundary(kSource, [&] { out->assign(text); });
}

HRESULT Icon(ht::Picture** out, std::uint16_t group) {
    if (!out) return com::E_POINTER;
    return com::Boundary(kSource, [&] { return module::IconPicture(group, out); });
}

class KernelInformation final : public ServerObject<hc::IKernelInformation, hc::IID_IKernelInformation> {
public:
    HRESULT COM_CALL DeviceDescription(std::string* out) override { return Text(out, kDeviceDescription); }
    HRESULT COM_CALL DeviceIcon(ht::Picture** out) override { return Icon(out, kDeviceIconId); }
    HRESULT COM_CALL DeviceName(std::string* out) override { return Text(out, kProductName); }
    // The component ships no external help file.
    HRESULT COM_CALL ExternalHelpFile(std::string* out) override { return Text(out, ""); }
    HRESULT COM_CALL ExtMenuEntry(std::int32_t, std::int32_t* out) override {
        // The id is ignored: whatever entry is asked for, the answer is 0 with S_OK.
        if (!out) return com::E_POINTER;
        *out = 0;
        return com::S_OK;
    }
    // No extension menu: the outputs stay as the caller passed them.
    HRESULT COM_CALL GetExtMenuDescription(std::int32_t, std::int32_t*, std::string*, std::string*) override { return com::S_OK; }
    // The version after a blank.
    HRESULT COM_CALL GetLocalVersion(std::string* out) override {
        if (!out) return com::E_POINTER;
        return com::Boundary(kSource, [&] { *out = " " + std::string(kFileVersionText); });
    }
    HRESULT COM_CALL ManufacturerIcon(ht::Picture** out) override { return Icon(out, kManufacturerIconId); }
    HRESULT COM_CALL ManufacturerName(std::string* out) override { return Text(out, kManufacturerName); }
    HRESULT COM_CALL ServerName(std::string* out) override { return Text(out, kServerFileName); }
    HRESULT COM_CALL ServerPath(std::string* out) override {
        if (!out) return com::E_POINTER;
        // Finding the file's path can throw com::ComError, so Folder is called inside the
        // boundary.
        return com::Boundary(kSource, [&] { *out = module::Folder(); });
    }
    // An id without a menu is not an error: the host gets S_OK and an empty string.
    HRESULT COM_CALL StdMenuEntry(std::int32_t menuId, std::string* out) override { return Text(out, StdMenuName(menuId)); }
};

}  // namespace

std::string_view StdMenuName(std::int32_t menuId) {
    // Id 4 gives "menuObserveTrend"; id 9 matches no row and falls through to the empty view.
    for (const StdMenu& m : kStdMenus)
        if (m.id == menuId) return m.menu;
    return {};
}

hc::IKernelInformation* NewKernelInformation() {
    auto* k = new KernelInformation;
    k->AddRef();
    return k;
}

}  // namespace ddc::shell
