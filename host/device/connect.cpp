/*
 * Chooses the link by address: empty or "embedded" builds a simulated device with a channel into
 * it, a serial URL a modem link, and the rest goes to the HART-IP parser.
 */
#include "host/device/connect.h"

namespace host::device {

Connection Connect(std::string_view where, const Options& options, const LinkOptions& link) {
    Connection c;
    if (where.empty() || where == "embedded") {
        c.device = std::make_unique<SimDevice>(options);
        c.channel = std::make_unique<InProcessChannel>(*c.device);
        return c;
    }
    if (hart::serial::IsSerialUrl(where)) {
        const hart::serial::Where port = hart::serial::ParseUrl(where);
        hart::serial::Options serial = link.serial;
        // The job's deadline overrides the one in these settings; a copy is changed, so the
        // caller's options stay as given.
        serial.deadline = link.deadline;
        c.polling = port.polling.value_or(0);
        c.channel = std::make_unique<hart::serial::Link>(port.path, serial);
        return c;
    }
    const hart::ip::Endpoint server = hart::ip::ParseUrl(where);
    c.polling = server.polling.value_or(0);
    hart::ip::ClientOptions hartIp = link.hartIp;
    hartIp.deadline = link.deadline;
    c.channel = std::make_unique<hart::ip::Client>(server, hartIp);
    return c;
}

}  // namespace host::device
