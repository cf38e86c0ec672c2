// Reading a component file's resources where the platform has none of its own: the block in the
// library's resource section. Only the headers and the section are read, not the whole library,
// so that a host's start does not grow with the size of the code.
#include <fstream>

#include "hostlib/platform/resources.h"

namespace plat::res {

std::vector<std::uint8_t> ReadFileBlock(const std::string& path) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    if (!f) throw std::runtime_error("cannot open '" + path + "'");
    const std::streamoff size = f.tellg();
    if (size < 0) throw std::runtime_error("cannot read '" + path + "'");
    bool failed = false;
    auto read = [&](std::uint64_t offset, std::size_t n) {
        std::vector<std::uint8_t> out(n);
        f.clear();
        f.seekg(static_cast<std::streamoff>(offset));
        f.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(n));
        if (f.bad()) failed = true;
        out.resize(static_cast<std::size_t>(f.gcount()));
        return out;
    };
    try {
        return SectionOf(static_cast<std::uint64_t>(size), read, kSectionName);
    } catch (const FormatError& e) {
        if (failed) throw std::runtime_error("cannot read '" + path + "'");
        throw std::runtime_error("'" + path + "' carries no readable resources: " + e.what());
    }
}

}  // namespace plat::res
