#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <initializer_list>

#include "host/platform/console.h"

namespace host::platform {

bool InputWaiting() {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    return poll(&p, 1, 0) != 0;
}

bool InputIsTerminal() { return isatty(STDIN_FILENO) != 0; }
bool ErrorsAreTerminal() { return isatty(STDERR_FILENO) != 0; }

namespace {

volatile std::sig_atomic_t interrupted = 0;
struct sigaction previous;
// Standard input as it was, and /dev/null: Ctrl-C puts the second in place of the first, so that a
// read ends whether it had begun or was about to (a signal just before the read would not stop it).
int savedInput = -1, nullInput = -1;

extern "C" void OnInterrupt(int) {
    interrupted = 1;
    if (nullInput >= 0) dup2(nullInput, STDIN_FILENO);
}

}  // namespace

InterruptibleInput::InterruptibleInput() {
    savedInput = dup(STDIN_FILENO);
    nullInput = savedInput >= 0 ? open("/dev/null", O_RDONLY | O_CLOEXEC) : -1;
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a read under way fails with EINTR
    sigaction(SIGINT, &sa, &previous);
}

InterruptibleInput::~InterruptibleInput() {
    sigaction(SIGINT, &previous, nullptr);
    TakeInterrupt();
    for (int* fd : {&nullInput, &savedInput})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
}

bool InterruptibleInput::TakeInterrupt() {
    if (!interrupted) return false;
    interrupted = 0;
    if (savedInput >= 0) dup2(savedInput, STDIN_FILENO);
    clearerr(stdin);
    return true;
}

}  // namespace host::platform
