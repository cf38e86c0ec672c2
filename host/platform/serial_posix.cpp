/*
 * Implements the serial port extras with termios and ioctl calls on a file descriptor. Damaged
 * bytes are marked inside the input stream itself, so the separate error count stays at zero and a
 * reader has to undo the escaping.
 */
#include "host/platform/serial.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>

#include <cerrno>
#include <cstring>

namespace host::platform {

namespace {
int Fd(SerialHandle port) { return static_cast<int>(port); }
}  // namespace

std::string MarkLineErrors(SerialHandle port) {
    termios t{};
    if (tcgetattr(Fd(port), &t) != 0) return std::strerror(errno);
    t.c_iflag |= INPCK | PARMRK;
    // IGNPAR would drop damaged bytes before they could be marked, and ISTRIP would cut off the
    // eighth bit.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNPAR | ISTRIP);
    if (tcsetattr(Fd(port), TCSANOW, &t) != 0) return std::strerror(errno);
    return {};
}

bool LineErrorsInStream() { return true; }

unsigned TakeLineErrors(SerialHandle) { return 0; }

bool ParityReadsBack(SerialHandle port) {
    struct stat st {};
    if (fstat(Fd(port), &st) != 0 || !S_ISCHR(st.st_mode)) return true;
    const unsigned m = major(st.st_rdev);
    return !((m >= 136 && m <= 143) || m == 3);  // Unix 98 pty slaves, and the old BSD ones
}

void SetRts(SerialHandle port, bool on) {
    int bits = TIOCM_RTS;
    ioctl(Fd(port), on ? TIOCMBIS : TIOCMBIC, &bits);
}

void Drain(SerialHandle port) {
    // A signal can interrupt the wait, which then starts again; another error ends it.
    while (tcdrain(Fd(port)) != 0 && errno == EINTR) {
    }
}

void DiscardInput(SerialHandle port) { tcflush(Fd(port), TCIFLUSH); }

}  // namespace host::platform
