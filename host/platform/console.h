// The console side of the host's platform layer: one implementation per platform, chosen by the build.
#pragma once

namespace host::platform {

// Whether standard input holds something to read now, without waiting for it.
bool InputWaiting();

// Whether standard input, or standard error, is a terminal: a person is there to wait for prompts
// and to watch a progress bar.
bool InputIsTerminal();
bool ErrorsAreTerminal();

// While one lives, Ctrl-C ends the wait for a line of input (the read fails as at the end of input)
// instead of ending the program, so that a session leaves through its own end. Made only around
// reads: a device exchange is never cut short by it.
class InterruptibleInput {
public:
    InterruptibleInput();
    ~InterruptibleInput();
    InterruptibleInput(const InterruptibleInput&) = delete;
    InterruptibleInput& operator=(const InterruptibleInput&) = delete;
    // Whether Ctrl-C came since the last call; standard input reads again after it.
    static bool TakeInterrupt();
};

}  // namespace host::platform
