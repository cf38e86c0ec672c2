// Picture objects of the stand-in platform, made from icon resources (what a native host gets
// from loading an icon and wrapping it in a picture).
#pragma once

#include <cstdint>

#include "hostlib/platform/resources.h"
#include "hostlib/types/host_types.h"

namespace plat {

// A new picture of the given size from rows top to bottom, R, G, B per pixel.
HOSTLIB_API com::HRESULT CreatePicture(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel,
                                       res::Bytes rgb, ht::Picture** out);

// A new picture of the first image of icon group `group` in a resource block. Fails with
// E_INVALIDARG (and an error record) when the group, its image or the image data is missing or bad.
HOSTLIB_API com::HRESULT LoadIconPicture(res::Bytes block, std::uint16_t group, ht::Picture** out);

}  // namespace plat
