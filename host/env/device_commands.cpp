/*
 * Sends one HART command for a method run, records the communication status in the kernel when a
 * variable for it exists, and reduces the reply to three status bytes.
 */
#include "host/env/device_commands.h"

namespace host::env {

namespace {
constexpr const char* kLastCommStatus = "__DDC__LASTCOMMUNICATIONSTATUS";
}

StatusTriple TripleOf(const hart::Reply& r) {
    StatusTriple out;
    if (r.commError) {
        out.commStatus = r.responseCode;
    } else {
        out.responseCode = r.responseCode;
    }
    out.deviceStatus = r.deviceStatus;
    return out;
}

hart::Reply DeviceCommands::Send(int32_t number) {
    if (number < 0 || number > 255) throw hart::LayoutError("command " + std::to_string(number) + " is no HART command number");
    hart::Reply r;
    try {
        r = commands_.Send(channel_, to_, number);
    } catch (const hart::TransportError& e) {
        throw hart::TransportError("command " + std::to_string(number) + ": " + e.what());
    }  // frame errors already name the command
    // Written after a good reply too, as 0, so the status of an earlier communication error does
    // not stay in place.
    if (k_.IsVariable(kLastCommStatus))
        k_.SetValue(kLastCommStatus, com::Variant::I4(r.commError ? r.responseCode : 0));
    return r;
}

StatusTriple DeviceCommands::Exchange(int32_t command) { return TripleOf(Send(command)); }

}  // namespace host::env
