// Reading a component file's resources where the platform has none of its own: the block in the
// library's resource section.
#include <fstream>
#include <iterator>

#include "hostlib/platform/resources.h"

namespace plat::res {

std::vector<std::uint8_t> ReadFileBlock(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot open '" + path + "'");
    std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (f.bad()) throw std::runtime_error("cannot read '" + path + "'");
    try {
        return SectionOfImage(file, kSectionName);
    } catch (const FormatError& e) {
        throw std::runtime_error("'" + path + "' carries no readable resources: " + e.what());
    }
}

}  // namespace plat::res
