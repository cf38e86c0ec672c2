// The console side of the host's platform layer: one implementation per platform, chosen by the build.
#pragma once

namespace host::platform {

// Whether standard input holds something to read now, without waiting for it.
bool InputWaiting();

}  // namespace host::platform
