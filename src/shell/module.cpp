/*
 * Derives the component's folder by cutting its file path at the last separator, or gives an empty
 * string when there is none.
 */
#include "src/shell/module.h"

namespace ddc::shell::module {

std::string Folder() {
    std::string path = FilePath();
    auto sep = path.rfind(PathSeparator());
    return sep == std::string::npos ? std::string() : path.substr(0, sep);
}

}  // namespace ddc::shell::module
