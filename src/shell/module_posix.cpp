// POSIX side of the shell's platform layer.
#include <dlfcn.h>

#include <climits>
#include <cstdlib>

#include "hostlib/platform/picture.h"
#include "src/shell/module.h"
#include "src/shell/resource_block.h"

namespace ddc::shell::module {
namespace {
// Any symbol of this library will do for asking the loader where it came from.
void Anchor() {}
}  // namespace

std::string FilePath() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&Anchor), &info) || !info.dli_fname || !*info.dli_fname)
        throw com::ComError(com::E_FAIL, "KernelInformation", "the loader does not know the component's file");
    // dli_fname is the name the library was opened by, possibly relative: make it absolute.
    char full[PATH_MAX];
    if (!realpath(info.dli_fname, full))
        throw com::ComError(com::E_FAIL, "KernelInformation", std::string("cannot resolve the component's file '") +
                                                                  info.dli_fname + "'");
    return full;
}

char PathSeparator() { return '/'; }

plat::res::Bytes Resources() { return {kResourceBlock, kResourceBlockSize}; }

com::HRESULT IconPicture(std::uint16_t group, ht::Picture** out) { return plat::LoadIconPicture(Resources(), group, out); }

}  // namespace ddc::shell::module
