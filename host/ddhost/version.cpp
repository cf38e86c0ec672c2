// ddhost --version: the host's own version (from the build) and the component's, read from the
// version information of the component file it would load.
#include <iostream>

#include <fmt/format.h>

#include "host/ddhost/cli.h"
#include "hostlib/platform/resources.h"

namespace ddhost {

int PrintVersion(const Globals& g) {
    std::cout << "ddhost " << DDHOST_VERSION << '\n';
    namespace res = plat::res;
    const std::string path = ComponentPath(g);
    res::VersionInfo v;
    try {
        auto block = res::ReadFileBlock(path);
        auto data = res::Find(block, res::kVersion, "1");
        if (!data) throw std::runtime_error("'" + path + "' carries no version information");
        v = res::DecodeVersion(*data);
    } catch (const res::FormatError& e) {
        throw std::runtime_error("'" + path + "': " + e.what());
    }
    const std::string* name = v.String("InternalName");
    const auto& f = v.fileVersion;
    std::cout << fmt::format("component {} {}.{}.{}.{}", name ? *name : std::string("(unnamed)"), f[0], f[1], f[2], f[3]);
    if (const std::string* label = v.String("FileVersion")) std::cout << " (" << *label << ")";
    std::cout << "\n  " << path << '\n';
    return 0;
}

}  // namespace ddhost
