// The console side of the host's platform layer: one implementation per platform, chosen by the build.
#pragma once

namespace host::platform {

// Whether standard input holds something to read now, without waiting for it.
bool InputWaiting();

// Whether standard input, or standard error, is a terminal: a person is there to wait for prompts
// and to watch a progress bar.
bool InputIsTerminal();
bool ErrorsAreTerminal();

}  // namespace host::platform
