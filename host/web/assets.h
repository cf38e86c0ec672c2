// The page's files, embedded into the binary at build time (cmake/embed_assets.cmake): no file is
// read at run time.
#pragma once

#include <span>
#include <string_view>

namespace host::web {

struct Asset {
    std::string_view path;  // as served: "/index.html", "/vendor/chart.js"
    std::string_view type;  // Content-Type
    std::string_view body;
};

std::span<const Asset> Assets();

}  // namespace host::web
