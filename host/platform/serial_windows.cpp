/*
 * Implements the serial port extras with Win32 calls on a HANDLE. Line errors stay out of the data
 * and are fetched by asking the driver for its error flags.
 */
#include "host/platform/serial.h"

#include <windows.h>

namespace host::platform {

namespace {
HANDLE H(SerialHandle port) { return reinterpret_cast<HANDLE>(port); }
}  // namespace

// The driver counts the errors; ClearCommError hands them over.
std::string MarkLineErrors(SerialHandle port) {
    // Reading the flags also clears them, so earlier errors are not charged to later traffic.
    DWORD errors = 0;
    ClearCommError(H(port), &errors, nullptr);
    return {};
}

bool LineErrorsInStream() { return false; }

unsigned TakeLineErrors(SerialHandle port) {
    DWORD errors = 0;
    if (!ClearCommError(H(port), &errors, nullptr)) return 0;
    // Several errors since the last call still give 1, because these are flags and not a count.
    return (errors & (CE_RXPARITY | CE_FRAME | CE_OVERRUN | CE_RXOVER)) ? 1u : 0u;
}

bool ParityReadsBack(SerialHandle) { return false; }

void SetRts(SerialHandle port, bool on) { EscapeCommFunction(H(port), on ? SETRTS : CLRRTS); }

void Drain(SerialHandle port) { FlushFileBuffers(H(port)); }

void DiscardInput(SerialHandle port) { PurgeComm(H(port), PURGE_RXCLEAR); }

}  // namespace host::platform
