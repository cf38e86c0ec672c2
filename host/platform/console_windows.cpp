#include <io.h>
#include <windows.h>

#include <cstdio>

#include "host/platform/console.h"

namespace host::platform {

// A pipe says how much it holds; a console handle is signalled while input events wait.
bool InputWaiting() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE) return false;
    if (GetFileType(in) == FILE_TYPE_PIPE) {
        DWORD available = 0;
        return PeekNamedPipe(in, nullptr, 0, nullptr, &available, nullptr) && available > 0;
    }
    return WaitForSingleObject(in, 0) == WAIT_OBJECT_0;
}

bool InputIsTerminal() { return _isatty(_fileno(stdin)) != 0; }
bool ErrorsAreTerminal() { return _isatty(_fileno(stderr)) != 0; }

namespace {

volatile LONG interrupted = 0;

BOOL WINAPI OnControl(DWORD type) {
    if (type != CTRL_C_EVENT) return FALSE;
    InterlockedExchange(&interrupted, 1);
    return TRUE;  // the console's read returns; the program goes on
}

}  // namespace

InterruptibleInput::InterruptibleInput() { SetConsoleCtrlHandler(OnControl, TRUE); }
InterruptibleInput::~InterruptibleInput() { SetConsoleCtrlHandler(OnControl, FALSE); }

bool InterruptibleInput::TakeInterrupt() {
    if (InterlockedExchange(&interrupted, 0) == 0) return false;
    clearerr(stdin);
    return true;
}

}  // namespace host::platform
