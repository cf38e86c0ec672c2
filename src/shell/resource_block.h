// The component's resource block, placed in its resource section by the generated source.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ddc::shell {

extern const std::uint8_t kResourceBlock[];
extern const std::size_t kResourceBlockSize;

}  // namespace ddc::shell
