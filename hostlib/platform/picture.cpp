/*
 * Turns raw pixel rows or an icon resource into a reference-counted picture object. CreatePicture
 * checks the size and copies the pixels into the object; LoadIconPicture finds the icon group,
 * decodes its first image and ends in CreatePicture, so both ways pass the same size check. A
 * refusal made through Fail leaves an error record beside the code, while a null out pointer is
 * answered first, with E_POINTER alone.
 */
#include "hostlib/platform/picture.h"

#include <string>
#include <vector>

namespace plat {
namespace {

class Picture final : public com::RefCounted<ht::Picture> {
public:
    Picture(std::int32_t w, std::int32_t h, std::int32_t bpp, res::Bytes rgb)
        : width_(w), height_(h), bpp_(bpp), pixels_(rgb.begin(), rgb.end()) {}
    std::int32_t COM_CALL Width() const override { return width_; }
    std::int32_t COM_CALL Height() const override { return height_; }
    std::int32_t COM_CALL BitsPerPixel() const override { return bpp_; }
    std::span<const std::uint8_t> COM_CALL Pixels() const override { return pixels_; }

private:
    std::int32_t width_, height_, bpp_;
    std::vector<std::uint8_t> pixels_;
};

com::HRESULT Fail(const std::string& why) {
    com::SetErrorInfo(com::E_INVALIDARG, "picture", why);
    return com::E_INVALIDARG;
}

}  // namespace

com::HRESULT CreatePicture(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel, res::Bytes rgb,
                           ht::Picture** out) {
    if (!out) return com::E_POINTER;
    *out = nullptr;
    // The signs are tested first because a negative number cast to size_t would become huge. Three
    // bytes per pixel are expected whatever bitsPerPixel says: a 16 by 16 picture needs 768 bytes.
    if (width <= 0 || height <= 0 || rgb.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3)
        return Fail("pixel count does not match the picture size");
    *out = com::MakeObject<Picture>(width, height, bitsPerPixel, rgb).Detach();
    return com::S_OK;
}

com::HRESULT LoadIconPicture(res::Bytes block, std::uint16_t group, ht::Picture** out) {
    if (!out) return com::E_POINTER;
    *out = nullptr;
    std::string name = std::to_string(group);
    auto groupData = res::Find(block, res::kGroupIcon, name);
    if (!groupData) return Fail("no icon group " + name);
    try {
        auto images = res::DecodeGroupIcon(*groupData);
        if (images.empty()) return Fail("icon group " + name + " has no image");
        // The group entry gives just the id, size and depth; the pixels are in a separate icon
        // resource of that number.
        auto image = res::Find(block, res::kIcon, std::to_string(images.front().id));
        if (!image) return Fail("icon group " + name + " names a missing image");
        res::Bitmap bmp = res::DecodeBmp(*image);
        if (bmp.width != images.front().width || bmp.height != images.front().height)
            return Fail("icon " + name + " does not have the size its group gives");
        return CreatePicture(bmp.width, bmp.height, images.front().bitsPerPixel, bmp.rgb, out);
    } catch (const res::FormatError& e) {
        return Fail("icon group " + name + ": " + e.what());
    }
}

}  // namespace plat
