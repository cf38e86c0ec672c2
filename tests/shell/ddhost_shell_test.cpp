// ddhost info / register / unregister as a user runs them.
#include "hostlib/platform/registry.h"
#include "hostlib/platform/resources.h"
#include "tests/e2e/process.h"
#include "tests/shell/shell_support.h"

namespace {

using namespace shell_test;
using e2e::Outcome;

// Runs ddhost; stderr joins stdout.
Outcome Ddhost(std::vector<std::string> args) {
    args.insert(args.begin(), DDHOST_PATH);
    Outcome o = e2e::Run(args);
    o.out += o.err;
    return o;
}

TEST(DdhostShell, InfoShowsTheIdentityAndWritesTheIcons) {
    TempDir dir;
    fs::path icons = dir.path() / "icons";
    Outcome r = Ddhost({"info", "--icons", icons.string()});
    ASSERT_EQ(r.status, 0) << r.out;
    for (const char* line : {"DeviceName: \"Veltrix / 40 / V3.03.01\"", "GetLocalVersion: \" 1.4.188.39\"",
                             "12: \"__DDC__connection_menu\"", "file version: 1.4.188.39", "OLESelfRegister: \"\"",
                             "DeviceIcon: 48 x 48, 24 bits per pixel", "imports HostComps (HostComps.dll)"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;

    auto block = plat::res::ReadFileBlock(COMPONENT_PATH);
    for (auto [file, image] : {std::pair{"ManufacturerIcon.bmp", "1"}, std::pair{"DeviceIcon.bmp", "2"}}) {
        std::ifstream f(icons / file, std::ios::binary);
        std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
        auto written = plat::res::DecodeBmp(bytes);
        auto source = plat::res::DecodeBmp(*plat::res::Find(block, plat::res::kIcon, image));
        EXPECT_EQ(written.width, source.width) << file;
        EXPECT_EQ(written.rgb, source.rgb) << file;
    }
}

TEST(DdhostShell, RegisterAndUnregisterThroughTheEntryPoints) {
    TempRegistry registry;
    const std::string inproc = "CLSID\\" + com::ToString(ddc::shell::CLSID_KernelInformation) + "\\InprocServer32";
    Outcome r = Ddhost({"register"});
    ASSERT_EQ(r.status, 0) << r.out;
    std::string path;
    EXPECT_EQ(plat::registry::GetValue(inproc, "", &path), com::S_OK);
    EXPECT_EQ(path, ComponentPath());

    r = Ddhost({"unregister"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(plat::registry::GetValue(inproc, "", &path), com::S_FALSE);

    registry.Write("not a registry\n");
    r = Ddhost({"register"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("is corrupt: line 1"), std::string::npos) << r.out;
}

}  // namespace
