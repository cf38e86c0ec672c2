// ddhost info: who the component says it is (KernelInformation) and what its file carries
// (version information, type library, resources), read without the data model.
#include <filesystem>
#include <fstream>
#include <iostream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "host/ddhost/cli.h"
#include "host/kernel/loader.h"
#include "hostlib/platform/resources.h"

namespace ddhost {
namespace {

namespace res = plat::res;

// Adds the info subcommand, which prints two independent views of one component. The first creates
// the component's KernelInformation object and calls its operations for texts, icons and standard
// menu entries; the second reads the resource block from the file at the library's path and
// decodes it. The object is released before the file is read. With --icons, both pictures are also
// written as BMP files.
struct InfoOptions {
    std::string iconDir;
};

// Texts are shown quoted, so that blanks at either end stay visible.
std::string Q(std::string_view s) { return nlohmann::json(std::string(s)).dump(); }

using TextGetter = com::HRESULT (COM_CALL hc::IKernelInformation::*)(std::string*);

// The text operations, shown under their own names.
constexpr std::pair<const char*, TextGetter> kTexts[] = {
    {"DeviceDescription", &hc::IKernelInformation::DeviceDescription},
    {"DeviceName", &hc::IKernelInformation::DeviceName},
    {"ManufacturerName", &hc::IKernelInformation::ManufacturerName},
    {"ServerName", &hc::IKernelInformation::ServerName},
    {"ServerPath", &hc::IKernelInformation::ServerPath},
    {"GetLocalVersion", &hc::IKernelInformation::GetLocalVersion},
    {"ExternalHelpFile", &hc::IKernelInformation::ExternalHelpFile},
};

// Calls one getter through its member pointer; a failing result is handed to Check together with
// the operation's name, so the error tells which call failed.
std::string Text(hc::IKernelInformation* ki, TextGetter get, const char* what) {
    std::string s;
    com::Check((ki->*get)(&s), what);
    return s;
}

// Borrows the picture from the caller and overwrites any file of the same name.
void WriteIcon(const std::filesystem::path& dir, const char* name, ht::Picture* p) {
    auto bytes = res::EncodeBmp(p->Width(), p->Height(), p->Pixels());
    std::filesystem::path file = dir / name;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffered bytes, so the stream is tested only afterwards; a disk that
    // fills up during the flush would otherwise go unnoticed.
    out.close();
    if (!out) throw std::runtime_error("cannot write '" + file.string() + "'");
    std::cout << "  wrote " << file.string() << '\n';
}

void PrintKernelInformation(hc::IKernelInformation* ki, const InfoOptions& opt) {
    std::cout << "KernelInformation\n";
    // The table drives both the call and the label, so a new text operation with this signature
    // needs only a new row there.
    for (auto [name, get] : kTexts) std::cout << "  " << name << ": " << Q(Text(ki, get, name)) << '\n';
    int32_t ext = -1;
    com::Check(ki->ExtMenuEntry(0, &ext), "ExtMenuEntry");
    std::cout << "  ExtMenuEntry(0): " << ext << '\n';

    // These two own the pictures until the function ends; the loop below and WriteIcon only use
    // raw pointers borrowed from them.
    com::ComPtr<ht::Picture> maker, device;
    com::Check(ki->ManufacturerIcon(maker.put()), "ManufacturerIcon");
    com::Check(ki->DeviceIcon(device.put()), "DeviceIcon");
    for (auto [name, p] : {std::pair{"ManufacturerIcon", maker.get()}, std::pair{"DeviceIcon", device.get()}})
        std::cout << fmt::format("  {}: {} x {}, {} bits per pixel\n", name, p->Width(), p->Height(), p->BitsPerPixel());

    std::cout << "  StdMenuEntry:\n";
    // The ids run from 1 to 12 inclusive, and each result is checked, so an id the component fails
    // on is not silently skipped.
    for (int32_t id = 1; id <= 12; ++id) {
        std::string menu;
        com::Check(ki->StdMenuEntry(id, &menu), "StdMenuEntry");
        std::cout << fmt::format("    {:>2}: {}\n", id, Q(menu));
    }

    if (!opt.iconDir.empty()) {
        std::filesystem::path dir(opt.iconDir);
        std::error_code ec;
        // A folder that already exists is no error for this call. The error_code form lets the
        // message name the folder as the user typed it.
        std::filesystem::create_directories(dir, ec);
        if (ec) throw std::runtime_error("cannot create '" + opt.iconDir + "': " + ec.message());
        std::cout << "Icons\n";
        WriteIcon(dir, "ManufacturerIcon.bmp", maker.get());
        WriteIcon(dir, "DeviceIcon.bmp", device.get());
    }
}

std::string Dotted(const std::array<std::uint16_t, 4>& v) { return fmt::format("{}.{}.{}.{}", v[0], v[1], v[2], v[3]); }

void PrintFileResources(const std::string& path) {
    auto block = res::ReadFileBlock(path);
    std::vector<res::Entry> entries;
    try {
        entries = res::List(block);
    } catch (const res::FormatError& e) {
        // The parser's message does not include the path here, so it is added before the error
        // goes on.
        throw std::runtime_error("'" + path + "': " + e.what());
    }
    // Returns the first entry with this type and name, or nullptr. The pointer refers into
    // entries, which must not be changed while it is in use.
    auto find = [&](std::string_view type, std::string_view name) -> const res::Entry* {
        for (const auto& e : entries)
            if (e.type == type && e.name == name) return &e;
        return nullptr;
    };

    // A component without this resource just lacks the section; the same holds for the type
    // library below.
    if (const res::Entry* e = find(res::kVersion, "1")) {
        res::VersionInfo v = res::DecodeVersion(e->data);
        std::cout << fmt::format("Version information (translation {:04X} {:04X})\n", v.language, v.codePage);
        std::cout << "  file version: " << Dotted(v.fileVersion) << '\n';
        std::cout << "  product version: " << Dotted(v.productVersion) << '\n';
        // Known type and system codes are shown by name, others in hexadecimal, so a value of 7
        // appears as 0x7.
        std::cout << fmt::format("  file type: {}, OS: {}, flags: {:#x}\n",
                                 v.fileType == res::kFileTypeDll ? "DLL" : fmt::format("{:#x}", v.fileType),
                                 v.fileOS == res::kFileOSWindows32 ? "32-bit Windows" : fmt::format("{:#x}", v.fileOS),
                                 v.fileFlags);
        for (const auto& [k, s] : v.strings) std::cout << "  " << k << ": " << Q(s) << '\n';
    }
    if (const res::Entry* e = find(res::kTypeLib, "1")) {
        res::TypeLibInfo t = res::DecodeTypeLib(e->data);
        std::cout << fmt::format("Type library {} {}.{} {} locale {}\n", t.name, t.major, t.minor, com::ToString(t.libid),
                                 t.locale);
        for (const auto& c : t.classes)
            std::cout << fmt::format("  class {} {} default interface {} {}\n", c.name, com::ToString(c.clsid),
                                     c.defaultInterface, com::ToString(c.iid));
        for (const auto& i : t.imports) std::cout << fmt::format("  imports {} ({})\n", i.library, i.file);
    }
    std::cout << "Resources\n";
    for (const auto& e : entries) {
        // The byte count is the fallback; the tests below replace it for the kinds that can be
        // shown more clearly.
        std::string detail = fmt::format("{} bytes", e.data.size());
        if (e.type == res::kString) detail = Q(std::string(e.data.begin(), e.data.end()));
        // Only custom data of exactly 20 bytes is decoded as an identifier; other lengths keep the
        // byte count.
        if (e.type == res::kCustom && e.data.size() == 20) detail = com::ToString(res::DecodeIdentifier(e.data));
        if (e.type == res::kGroupIcon) {
            // The byte count has to go first, because the image descriptions are appended.
            detail.clear();
            for (const auto& img : res::DecodeGroupIcon(e.data))
                detail += fmt::format("image {}: {} x {}, {} bits per pixel", img.id, img.width, img.height, img.bitsPerPixel);
        }
        std::cout << fmt::format("  {} {} (language {:04X}): {}\n", e.type, e.name, e.language, detail);
    }
}

Runner Setup(CLI::App& sub, Globals& g) {
    auto opt = std::make_shared<InfoOptions>();
    sub.add_option("--icons", opt->iconDir, "Write the two icons as BMP files into this folder");
    return [opt, &g] {
        host::ComponentLibrary lib(ComponentPath(g));
        std::cout << "Component " << lib.path() << '\n';
        {
            // The inner block releases this object before lib is destroyed, because its Release
            // runs code inside the component.
            com::ComPtr<hc::IKernelInformation> ki;
            com::Check(lib.CreateInstance(lib.identity().kernelInformation, hc::IID_IKernelInformation,
                                          reinterpret_cast<void**>(ki.put())),
                       "create KernelInformation");
            PrintKernelInformation(ki.get(), *opt);
        }
        PrintFileResources(lib.path());
        return 0;
    };
}

Registrar reg("info", "Show the component's identity, version information and resources", &Setup);

}  // namespace
}  // namespace ddhost
