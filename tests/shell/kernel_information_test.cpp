// KernelInformation through the loaded library: the constants, the menu mapping, the icons and the
// server's location.
#include <algorithm>
#include <climits>
#include <set>

#include "hostlib/platform/resources.h"
#include "src/ui/menus.h"
#include "tests/shell/shell_support.h"

namespace {

using namespace shell_test;
using K = hc::IKernelInformation;

class KernelInformation : public ::testing::Test {
protected:
    // Declared before ki because members are built in this order and destroyed in reverse: the
    // object is created from the loaded library and released before the library wrapper goes away.
    host::ComponentLibrary lib{COMPONENT_PATH};
    com::ComPtr<K> ki = NewKernelInformation(lib);

    std::string Get(com::HRESULT (K::*get)(std::string*)) {
        // The marker exposes a getter that returns S_OK without writing. This matters most for
        // ExternalHelpFile, where the expected text is empty and an empty start would hide the
        // omission.
        std::string s = "untouched";
        EXPECT_EQ((ki.get()->*get)(&s), com::S_OK);
        return s;
    }
    std::string Menu(int32_t id) {
        std::string s = "untouched";
        EXPECT_EQ(ki->StdMenuEntry(id, &s), com::S_OK);
        return s;
    }
};

TEST_F(KernelInformation, TextMembers) {
    EXPECT_EQ(Get(&K::DeviceDescription), "Flow (Coriolis - Mass)");
    EXPECT_EQ(Get(&K::DeviceName), "Veltrix / 40 / V3.03.01");
    EXPECT_EQ(Get(&K::ManufacturerName), "Korvani");
    EXPECT_EQ(Get(&K::ServerName), "DDCKRV_HVLTX0401.dll");
    // The leading space is part of the expected value.
    EXPECT_EQ(Get(&K::GetLocalVersion), " 1.4.188.39");
    EXPECT_EQ(Get(&K::ExternalHelpFile), "");
    EXPECT_EQ(Get(&K::ServerPath), fs::path(ComponentPath()).parent_path().string());
    for (int32_t index : {0, 1, -1, INT_MAX}) {
        // Starts at a non-zero value, so the 0 expected below proves that the output was written.
        int32_t entry = 7;
        EXPECT_EQ(ki->ExtMenuEntry(index, &entry), com::S_OK);
        EXPECT_EQ(entry, 0);
    }
    std::string* none = nullptr;
    EXPECT_EQ(ki->DeviceName(none), com::E_POINTER);
}

TEST_F(KernelInformation, StdMenuEntryMapsTheListedIdsAndNothingElse) {
    // Besides the neighbours 0 and 13, the list holds ids that a careless conversion would map to
    // a menu: 257 becomes 1 if cut to its low byte, and -6 becomes 6 if the sign is dropped.
    const std::pair<int32_t, const char*> listed[] = {
        {1, "UPLOAD_MENU_DTM"},  {2, "UPLOAD_MENU_DTM"},       {3, "menu_Print_Online"}, {4, "menuObserveTrend"},
        {5, "menuObserveTrend"}, {6, "__DDC__status_display"}, {7, ""},                  {8, ""},
        {9, ""},                 {10, ""},                     {11, "menu_Simulation"},  {12, "__DDC__connection_menu"},
        {0, ""},                 {13, ""},                     {-1, ""},                 {-6, ""},
        {256 + 1, ""},           {INT_MIN, ""},                {INT_MAX, ""},
    };
    auto menus = ddc::menus::Names();
    for (auto [id, menu] : listed) {
        EXPECT_EQ(Menu(id), menu) << id;
        // Every name but the status display is a menu the data model registers.
        if (*menu && std::string_view(menu) != "__DDC__status_display") {
            // Ties the mapping to the registered menus, so renaming a menu on one side only fails
            // here.
            EXPECT_NE(std::find(menus.begin(), menus.end(), menu), menus.end()) << menu;
        }
    }
}

TEST_F(KernelInformation, GetExtMenuDescriptionLeavesItsOutputsAlone) {
    for (int32_t index : {0, 1, 12, -1}) {
        int32_t app = 42;
        std::string name = "caller's name", description = "caller's description";
        EXPECT_EQ(ki->GetExtMenuDescription(index, &app, &name, &description), com::S_OK);
        EXPECT_EQ(app, 42);
        EXPECT_EQ(name, "caller's name");
        EXPECT_EQ(description, "caller's description");
    }
    // Null outputs are accepted here, unlike in DeviceName, which answers a null output with
    // E_POINTER.
    EXPECT_EQ(ki->GetExtMenuDescription(0, nullptr, nullptr, nullptr), com::S_OK);
}

TEST_F(KernelInformation, IconsAreNewPicturesOfTheIconResources) {
    auto block = plat::res::ReadFileBlock(COMPONENT_PATH);
    struct Case {
        com::HRESULT (K::*get)(ht::Picture**);
        const char* image;
        int32_t size;
    };
    // Each case joins a getter, the name of its icon resource and the edge length in pixels. Case
    // is spelled out in the braces so that the loop's list has a type to deduce.
    for (auto [get, image, size] : {Case{&K::ManufacturerIcon, "1", 32}, Case{&K::DeviceIcon, "2", 48}}) {
        com::ComPtr<ht::Picture> a, b;
        ASSERT_EQ((ki.get()->*get)(a.put()), com::S_OK);
        ASSERT_EQ((ki.get()->*get)(b.put()), com::S_OK);
        // Two live references with different addresses show that each call makes a new picture;
        // the caller owns and releases both.
        EXPECT_NE(a.get(), b.get());
        EXPECT_EQ(a->Width(), size);
        EXPECT_EQ(a->Height(), size);
        EXPECT_EQ(a->BitsPerPixel(), 24);
        auto bmp = plat::res::DecodeBmp(*plat::res::Find(block, plat::res::kIcon, image));
        EXPECT_TRUE(std::ranges::equal(a->Pixels(), bmp.rgb));
        // A real image, not a blank.
        EXPECT_GT(std::set<std::uint8_t>(bmp.rgb.begin(), bmp.rgb.end()).size(), 4u);
    }
}

TEST(KernelInformationLocation, ServerPathFollowsTheFileAndServerNameDoesNot) {
    TempDir a, b;
    std::vector<std::string> paths, names;
    for (const TempDir* dir : {&a, &b}) {
        // Both libraries go into each folder, giving two complete installations that differ only
        // in where they lie.
        for (const char* file : {"DDCKRV_HVLTX0401.so", "libHostTypes.so"})
            fs::copy_file(fs::path(ComponentPath()).parent_path() / file, dir->path() / file);
        host::ComponentLibrary lib((dir->path() / "DDCKRV_HVLTX0401.so").string());
        auto ki = NewKernelInformation(lib);
        ASSERT_TRUE(ki);
        std::string path, name;
        EXPECT_EQ(ki->ServerPath(&path), com::S_OK);
        EXPECT_EQ(ki->ServerName(&name), com::S_OK);
        // The server reports a path with links resolved, so the expected folder is made canonical
        // too; otherwise a temporary folder reached through a link would not compare equal.
        EXPECT_EQ(path, fs::canonical(dir->path()).string());
        EXPECT_NE(path.back(), '/');
        paths.push_back(path);
        names.push_back(name);
    }
    EXPECT_NE(paths[0], paths[1]);
    EXPECT_EQ(names[0], names[1]);
}

// The host learns the component's name and classes from the file it loads, wherever it lies and
// whatever it is called; a library that does not name them is refused, naming the file.
TEST(ComponentIdentity, ReadFromTheLibrarysResources) {
    TempDir dir;
    // The new file name shares nothing with the component's name, so a name derived from the path
    // would fail the check below.
    const fs::path copy = dir.path() / "renamed.so";
    fs::copy_file(ComponentPath(), copy);
    fs::copy_file(fs::path(ComponentPath()).parent_path() / "libHostTypes.so", dir.path() / "libHostTypes.so");
    host::ComponentLibrary lib(copy.string());
    const host::ComponentIdentity& id = lib.identity();
    EXPECT_EQ(id.name, ddc::shell::kServerName);
    EXPECT_EQ(id.dataModel, ddc::shell::CLSID_DDDataModel);
    EXPECT_EQ(id.kernelInformation, ddc::shell::CLSID_KernelInformation);
    // The same address on a second call shows that the identity is kept in the library object, not
    // built anew for each caller.
    EXPECT_EQ(&lib.identity(), &id);

    const std::string other = (dir.path() / "libHostTypes.so").string();
    // Loading this library succeeds; the refusal comes only when its identity is asked for, which
    // is why the constructor stands outside the try block.
    host::ComponentLibrary platform(other);
    try {
        platform.identity();
        // Reached only when identity() returns normally, which would otherwise let the test pass
        // without a check.
        ADD_FAILURE() << "a library without the component's resources has no identity";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(other), std::string::npos) << e.what();
    }
}

}  // namespace
