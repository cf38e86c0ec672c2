// What the serial link needs of a port beyond Boost.Asio's serial_port: parity errors made visible,
// the RTS line, waiting until the last bit has left, and dropping stale input. One implementation per
// platform, chosen by the build.
#pragma once

#include <cstdint>
#include <string>

namespace host::platform {

// The port's native handle (a descriptor on POSIX, a HANDLE on Windows), carried as an integer.
using SerialHandle = std::uintptr_t;

// Asks the driver to mark bytes received with a parity or framing error (POSIX: PARMRK, so that such
// a byte reads as FF 00 xx and a real FF as FF FF) instead of passing them silently. Empty on
// success, else why not.
std::string MarkLineErrors(SerialHandle port);
// Whether what is read comes escaped as MarkLineErrors sets it up (POSIX), or clean with errors
// counted by the driver (Windows, TakeLineErrors).
bool LineErrorsInStream();
// Parity, framing and overrun errors the driver counted since the last call (0 where the stream
// carries them instead).
unsigned TakeLineErrors(SerialHandle port);

// Whether the parity read back from the port says what the line does. Not on a pseudo-terminal,
// which carries no parity bit (Linux clears PARENB on it whatever is asked), nor where the setting
// itself is refused when the driver cannot keep it (Windows: SetCommState fails; Wine on a pty reads
// the parity back undefined).
bool ParityReadsBack(SerialHandle port);

void SetRts(SerialHandle port, bool on);
// Returns once every byte written has left the port.
void Drain(SerialHandle port);
// Throws away what was received and not yet read.
void DiscardInput(SerialHandle port);

}  // namespace host::platform
