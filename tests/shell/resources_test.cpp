// The resources carried in the library file, read back from the file as a host does, and the
// reader's defences against a malformed file.
#include "hostlib/platform/picture.h"
#include "hostlib/platform/resources.h"
#include "tests/shell/shell_support.h"

namespace {

using namespace shell_test;
namespace res = plat::res;

std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

class FileResources : public ::testing::Test {
protected:
    std::vector<std::uint8_t> block = res::ReadFileBlock(COMPONENT_PATH);
    res::Bytes Get(std::string_view type, std::string_view name) {
        auto data = res::Find(block, type, name);
        if (!data) ADD_FAILURE() << "no resource " << type << " " << name;
        return data.value_or(res::Bytes{});
    }
};

TEST_F(FileResources, VersionInformation) {
    res::VersionInfo v = res::DecodeVersion(Get(res::kVersion, "1"));
    EXPECT_EQ(v.fileVersion, (std::array<std::uint16_t, 4>{1, 4, 188, 39}));
    EXPECT_EQ(v.productVersion, (std::array<std::uint16_t, 4>{1, 4, 0, 188}));
    EXPECT_EQ(v.fileType, res::kFileTypeDll);
    EXPECT_EQ(v.fileOS, res::kFileOSWindows32);
    EXPECT_EQ(v.fileFlags, 0u);
    EXPECT_EQ(v.language, 0x0409);
    EXPECT_EQ(v.codePage, 0x04B0);
    EXPECT_EQ(v.strings, (std::vector<std::pair<std::string, std::string>>{
                             {"CompanyName", "Korvani"},
                             {"ProductName", "Veltrix / 40 / V3.03.01"},
                             {"FileVersion", "1.04.0188"},
                             {"ProductVersion", "1.4.188.39"},
                             {"InternalName", "DDCKRV_HVLTX0401"},
                             {"OriginalFilename", "DDCKRV_HVLTX0401.dll"},
                             {"OLESelfRegister", ""},
                         }));
}

TEST_F(FileResources, StringsIdentifiersIconsAndTypeLibrary) {
    auto text = Get(res::kString, "1000");
    EXPECT_EQ(std::string(text.begin(), text.end()), "KORVANI");

    for (auto [name, clsid] : {std::pair{"_IID_DDDATAMODEL", ddc::shell::CLSID_DDDataModel},
                               std::pair{"_IID_KERNELINFORMATION", ddc::shell::CLSID_KernelInformation}}) {
        auto id = Get(res::kCustom, name);
        ASSERT_EQ(id.size(), 20u);
        EXPECT_EQ(id[0], 16);
        EXPECT_EQ(res::DecodeIdentifier(id), clsid);
    }

    for (auto [group, size] : {std::pair{"100", 32}, std::pair{"101", 48}}) {
        auto images = res::DecodeGroupIcon(Get(res::kGroupIcon, group));
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].width, size);
        EXPECT_EQ(images[0].height, size);
        EXPECT_EQ(images[0].bitsPerPixel, 24);
        res::Bitmap b = res::DecodeBmp(Get(res::kIcon, std::to_string(images[0].id)));
        EXPECT_EQ(b.width, size);
        EXPECT_EQ(b.height, size);
    }

    res::TypeLibInfo t = res::DecodeTypeLib(Get(res::kTypeLib, "1"));
    EXPECT_EQ(t.name, "DDCKRV_HVLTX0401");
    EXPECT_EQ(t.libid, ddc::shell::LIBID_Component);
    EXPECT_EQ(t.major, 1);
    EXPECT_EQ(t.minor, 0);
    EXPECT_EQ(t.locale, 0u);
    ASSERT_EQ(t.classes.size(), 2u);
    EXPECT_EQ(t.classes[0].name, "KernelInformation");
    EXPECT_EQ(t.classes[0].clsid, ddc::shell::CLSID_KernelInformation);
    EXPECT_EQ(t.classes[0].defaultInterface, "_KernelInformation");
    EXPECT_EQ(t.classes[1].name, "DDDataModel");
    EXPECT_EQ(t.classes[1].defaultInterface, "_DDDataModel");
    ASSERT_EQ(t.imports.size(), 2u);
    EXPECT_EQ(t.imports[0].file, "stdole2.tlb");
    EXPECT_EQ(t.imports[1].library, "HostComps");
}

// Damaging the file or the block gives a clear error, never a crash or a read out of bounds.
TEST(ResourceReader, TreatsTheFileAsUntrusted) {
    const auto file = ReadAll(COMPONENT_PATH);
    auto damaged = [&](std::size_t at, std::vector<std::uint8_t> bytes) {
        auto f = file;
        std::copy(bytes.begin(), bytes.end(), f.begin() + static_cast<std::ptrdiff_t>(at));
        return f;
    };
    const std::vector<std::uint8_t> cases[] = {
        {},
        std::vector<std::uint8_t>(file.begin(), file.begin() + 100),  // header only
        std::vector<std::uint8_t>(file.begin(), file.end() - 200),    // section table cut off
        damaged(0, {'X'}),                                            // not ELF
        damaged(0x28, {0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}),  // section table far away
        damaged(0x3E, {0xFF, 0x7F}),                                  // bad string table index
    };
    for (const auto& f : cases) EXPECT_THROW(res::SectionOfImage(f, res::kSectionName), res::FormatError) << f.size();
    EXPECT_THROW(res::ReadFileBlock("/nonexistent/file.so"), std::runtime_error);

    // A block whose entries point outside it.
    auto block = res::SectionOfImage(file, res::kSectionName);
    for (std::size_t field : {0u, 2u, 5u, 6u}) {
        auto b = block;
        std::size_t at = 12 + field * 4;  // first entry
        b[at + 3] = 0x7F;
        EXPECT_THROW(res::List(b), res::FormatError) << field;
        EXPECT_FALSE(res::Find(b, res::kGroupIcon, "100")) << field;
    }
    auto huge = block;
    huge[11] = 0x7F;  // entry count
    EXPECT_THROW(res::List(huge), res::FormatError);
    EXPECT_FALSE(res::Find(huge, res::kVersion, "1"));
    EXPECT_FALSE(res::Find(std::vector<std::uint8_t>(block.begin(), block.begin() + 10), res::kVersion, "1"));

    // Payloads cut short.
    auto version = *res::Find(block, res::kVersion, "1");
    EXPECT_THROW(res::DecodeVersion(version.first(version.size() - 1)), res::FormatError);
    auto typelib = *res::Find(block, res::kTypeLib, "1");
    EXPECT_THROW(res::DecodeTypeLib(typelib.first(30)), res::FormatError);
}

// The host reads the headers and the section, not the library: the same block as from the whole
// file, for a small part of it, and a file that ends early is an error, never a shorter block.
TEST(ResourceReader, ReadsOnlyWhatItNeeds) {
    const auto file = ReadAll(COMPONENT_PATH);
    const auto whole = res::SectionOfImage(file, res::kSectionName);
    EXPECT_EQ(res::ReadFileBlock(COMPONENT_PATH), whole);

    std::uint64_t bytesRead = 0;
    auto readAt = [&](const std::vector<std::uint8_t>& f, std::size_t cut) {
        return [&f, cut, &bytesRead](std::uint64_t offset, std::size_t n) {
            std::size_t from = std::min(static_cast<std::size_t>(offset), cut);
            std::size_t to = std::min(from + n, cut);
            bytesRead += to - from;
            return std::vector<std::uint8_t>(f.begin() + static_cast<std::ptrdiff_t>(from),
                                             f.begin() + static_cast<std::ptrdiff_t>(to));
        };
    };
    EXPECT_EQ(res::SectionOf(file.size(), readAt(file, file.size()), res::kSectionName), whole);
    EXPECT_LT(bytesRead, whole.size() + 16 * 1024);
    EXPECT_LT(bytesRead * 4, file.size());

    // The size claimed is the file's, but the reads stop short (a file cut while being read).
    EXPECT_THROW(res::SectionOf(file.size(), readAt(file, file.size() - 200), res::kSectionName), res::FormatError);
}

TEST(ResourceReader, BitmapsAndIconPictures) {
    const std::uint8_t rgb[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9, 1, 2, 3, 4, 5, 6};  // 3 x 2
    auto bmp = res::EncodeBmp(3, 2, rgb);
    res::Bitmap back = res::DecodeBmp(bmp);
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.height, 2);
    EXPECT_TRUE(std::ranges::equal(back.rgb, rgb));

    auto patched = [&](std::size_t at, std::uint32_t v) {
        auto b = bmp;
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        return b;
    };
    for (const auto& bad : {patched(10, 5000), patched(18, 0), patched(18, 100000), patched(22, 0x80000000u),
                            patched(28, 8), patched(30, 1), std::vector<std::uint8_t>(bmp.begin(), bmp.end() - 1)})
        EXPECT_THROW(res::DecodeBmp(bad), res::FormatError);

    // An icon group that names an image of another size, or none at all.
    res::BlockWriter w;
    res::IconImage wrong{32, 32, 24, 7};
    w.Add(res::kGroupIcon, "1", 0, res::EncodeGroupIcon({&wrong, 1}));
    w.Add(res::kIcon, "7", 0, bmp);
    w.Add(res::kGroupIcon, "2", 0, res::EncodeGroupIcon({}));
    auto block = w.Finish();
    for (std::uint16_t group : {1, 2, 3}) {
        com::ComPtr<ht::Picture> p;
        EXPECT_EQ(plat::LoadIconPicture(block, group, p.put()), com::E_INVALIDARG) << group;
        EXPECT_FALSE(p);
    }
}

// The platform's own icon resources (what the Windows build reads from its file and from itself):
// the same pixels as the BMP, the image twice as high for the mask, behind an icon directory.
TEST(ResourceReader, PlatformIconResources) {
    const std::uint8_t rgb[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9, 1, 2, 3, 4, 5, 6};  // 3 x 2
    auto bmp = res::EncodeBmp(3, 2, rgb);
    std::vector<std::uint8_t> dib(bmp.begin() + 14, bmp.end());  // no file header
    dib[8] = 4;                                                  // colours and mask
    dib.insert(dib.end(), 8, 0);                                 // the mask: two rows of 4 bytes
    res::Bitmap back = res::DecodeIconImage(dib);
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.height, 2);
    EXPECT_TRUE(std::ranges::equal(back.rgb, rgb));

    auto patched = [&](std::size_t at, std::uint32_t v) {
        auto b = dib;
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        return b;
    };
    for (const auto& bad : {patched(0, 12), patched(0, 5000), patched(4, 0), patched(4, 257), patched(8, 1),
                            patched(14, 8), patched(16, 1), std::vector<std::uint8_t>(dib.begin(), dib.begin() + 39),
                            std::vector<std::uint8_t>(dib.begin(), dib.begin() + 40 + 8 + 7)})
        EXPECT_THROW(res::DecodeIconImage(bad), res::FormatError);

    // Two images: 48 x 48 as 48, 256 x 256 as 0; bits per pixel and number as little-endian words.
    const std::uint8_t dir[] = {0, 0, 1, 0, 2, 0,                                  // reserved, type, count
                                48, 48, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 2, 0,       // image 2
                                0, 0, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0, 0x34, 0x12};  // image 0x1234
    auto images = res::DecodeIconDirectory(dir);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].width, 48);
    EXPECT_EQ(images[0].height, 48);
    EXPECT_EQ(images[0].bitsPerPixel, 24);
    EXPECT_EQ(images[0].id, 2);
    EXPECT_EQ(images[1].width, 256);
    EXPECT_EQ(images[1].bitsPerPixel, 32);
    EXPECT_EQ(images[1].id, 0x1234);
    EXPECT_THROW(res::DecodeIconDirectory(res::Bytes(dir).first(sizeof dir - 1)), res::FormatError);
    EXPECT_THROW(res::DecodeIconDirectory({}), res::FormatError);
}

}  // namespace
