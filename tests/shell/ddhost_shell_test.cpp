// ddhost info / register / unregister as a user runs them.
#include <atomic>
#include <set>
#include <thread>

#include "hostlib/platform/registry.h"
#include "hostlib/platform/resources.h"
#include "tests/e2e/process.h"
#include "tests/shell/shell_support.h"

namespace {

using namespace shell_test;
using e2e::Outcome;

// Runs ddhost; stderr joins stdout.
Outcome Ddhost(std::vector<std::string> args) {
    // The program's own path goes in front, so a test passes just the arguments a user would type:
    // {"register"} becomes the path followed by "register".
    args.insert(args.begin(), DDHOST_PATH);
    Outcome o = e2e::Run(args);
    // stderr is appended after the whole of stdout, so a search finds a message whichever stream
    // carried it, but the order in which the two streams were written is lost.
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
    // Each exported file is paired with the name of the icon resource it must match. The
    // comparison is on decoded width and pixels, so a difference in header bytes alone would not
    // fail it.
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
    // An empty value name asks for the key's default value, which under InprocServer32 holds the
    // library's path.
    EXPECT_EQ(plat::registry::GetValue(inproc, "", &path), com::S_OK);
    EXPECT_EQ(path, ComponentPath());

    r = Ddhost({"unregister"});
    ASSERT_EQ(r.status, 0) << r.out;
    // S_FALSE is a success code meaning the value is absent, so the exact code is compared; a
    // Succeeded check would pass whether or not the key was gone.
    EXPECT_EQ(plat::registry::GetValue(inproc, "", &path), com::S_FALSE);

    registry.Write("not a registry\n");
    r = Ddhost({"register"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("is corrupt: line 1"), std::string::npos) << r.out;
}

// Registrations in several processes at once, while this process writes keys of its own: every run
// succeeds and no change is lost, so the end holds the whole registration and every other key.
TEST(DdhostShell, RegistrationsAtOnceLoseNothing) {
    TempRegistry registry;
    ASSERT_EQ(Ddhost({"register"}).status, 0);
    std::vector<std::string> registered;
    ASSERT_EQ(plat::registry::ListKeys(&registered), com::S_OK);
    // One undisturbed registration has supplied the reference list of keys. Removing the file
    // makes the concurrent part start from nothing, so creating the registry is contended too.
    fs::remove(registry.file());

    constexpr int kProcesses = 4, kWriters = 2, kKeysEach = 40;
    std::atomic<int> running{kProcesses};
    // One slot for each process thread. The vector has its full size before the threads start and
    // each thread writes only its own slot, so no lock is needed; the slots are read after the
    // joins.
    std::vector<std::string> failures(kProcesses);
    std::vector<std::thread> threads;
    for (int p = 0; p < kProcesses; ++p)
        threads.emplace_back([&, p] {
            // Each ends registered, so the last change of all is a registration.
            for (const char* step : {"register", "unregister", "register", "unregister", "register"}) {
                Outcome r = Ddhost({step});
                if (r.status != 0) failures[p] += std::string(step) + ": " + r.out;
            }
            --running;
        });
    std::vector<std::string> foreign;
    for (int w = 0; w < kWriters; ++w)
        for (int k = 0; k < kKeysEach; ++k) foreign.push_back("Other" + std::to_string(w) + "\\Key" + std::to_string(k));
    // Starting from E_FAIL makes a slot that was never filled show up as a failed write.
    std::vector<com::HRESULT> written(foreign.size(), com::E_FAIL);
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([&, w] {
            for (int k = 0; k < kKeysEach; ++k) {
                // Matches the order in which foreign was filled, writer by writer: w = 1, k = 3
                // gives 1 * 40 + 3 = 43, which is "Other1\Key3". The writers' index ranges do not
                // overlap.
                std::size_t i = static_cast<std::size_t>(w * kKeysEach + k);
                const plat::registry::Value value[] = {{foreign[i], "", "x"}};
                written[i] = plat::registry::SetValues(value);
                // Spread the writes over the registrations.
                if (running > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    for (auto& t : threads) t.join();
    for (const std::string& f : failures) EXPECT_EQ(f, "");
    std::vector<std::string> keys;
    ASSERT_EQ(plat::registry::ListKeys(&keys), com::S_OK);
    std::set<std::string> present(keys.begin(), keys.end());
    // Presence is tested, not equality of the lists, because ListKeys also returns parent keys
    // such as "Other0" that neither list of expected keys has to name.
    for (const std::string& k : registered) EXPECT_TRUE(present.count(k)) << k;
    for (std::size_t i = 0; i < foreign.size(); ++i) {
        EXPECT_EQ(written[i], com::S_OK) << foreign[i];
        EXPECT_TRUE(present.count(foreign[i])) << foreign[i];
    }
}

}  // namespace
