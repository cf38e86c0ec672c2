#include <poll.h>
#include <unistd.h>

#include "host/platform/console.h"

namespace host::platform {

bool InputWaiting() {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    return poll(&p, 1, 0) != 0;
}

bool InputIsTerminal() { return isatty(STDIN_FILENO) != 0; }
bool ErrorsAreTerminal() { return isatty(STDERR_FILENO) != 0; }

}  // namespace host::platform
