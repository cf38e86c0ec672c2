// What the component knows about its own file: where it is and the resources it carries.
// The whole platform layer of the shell: one implementation per platform (module_posix.cpp,
// module_windows.cpp), chosen by the build.
#pragma once

#include <string>

#include "hostlib/platform/resources.h"
#include "hostlib/types/host_types.h"

namespace ddc::shell::module {

// Full path of the file this code was loaded from. Throws com::ComError when the platform cannot tell.
std::string FilePath();

// The separator between a folder and a file name.
char PathSeparator();

// The component's resource block, in its loaded image (where the platform has none of its own).
plat::res::Bytes Resources();

// A new picture of the first image of icon group `group` of the component's resources.
com::HRESULT IconPicture(std::uint16_t group, ht::Picture** out);

// The folder of FilePath(), without a final separator.
std::string Folder();

}  // namespace ddc::shell::module
