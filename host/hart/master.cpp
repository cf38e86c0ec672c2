#include "host/hart/master.h"

namespace host::hart {

Frame Exchange(CommandChannel& channel, const Frame& request) {
    Bytes out = BuildFrame(request);
    Bytes in = channel.Transact(out);
    Frame reply;
    try {
        reply = ParseFrame(in);
    } catch (const FrameError& e) {
        throw FrameError("reply to command " + std::to_string(request.command) + ": " + e.what());
    }
    if (reply.type != FrameType::Response)
        throw FrameError("reply to command " + std::to_string(request.command) + " is not a response frame");
    if (reply.command != request.command)
        throw FrameError("reply carries command " + std::to_string(reply.command) + " for a request of command " +
                         std::to_string(request.command));
    bool broadcast = request.address.isLong && request.address.deviceId == 0 && request.address.expandedDeviceType == 0;
    bool fromAddressed = broadcast ? reply.address.isLong : reply.address.SameStation(request.address);
    if (!fromAddressed)
        throw FrameError("reply to command " + std::to_string(request.command) + " comes from " + reply.address.ToString() +
                         ", the request went to " + request.address.ToString());
    if (reply.address.primaryMaster != request.address.primaryMaster)
        throw FrameError("reply to command " + std::to_string(request.command) + " is addressed to the other master");
    return reply;
}

Reply Transact(CommandChannel& channel, const Address& to, std::uint8_t command, const Layout& request,
               const Layout& reply, ValueStore& store) {
    Frame f;
    f.type = FrameType::Request;
    f.address = to;
    f.command = command;
    f.data = Encode(request, store);
    Frame answer = Exchange(channel, f);
    Reply r;
    try {
        r = DecodeReply(reply, answer.data);
    } catch (const FrameError& e) {
        throw FrameError("command " + std::to_string(command) + ": " + e.what());
    }
    Commit(r.values, store);
    return r;
}

const Layout& IdentityReply() {
    static const Layout layout = {
        Field::Var("response_code", Encoding::Enumerated, 1),
        Field::Var("device_status", Encoding::BitEnumerated, 1),
        Field::Const(254),
        Field::Var("manufacturer_id", Encoding::Enumerated, 1),
        Field::Var("device_type", Encoding::Enumerated, 1),
        Field::Var("request_preambles", Encoding::Unsigned, 1),
        Field::Var("universal_revision", Encoding::Unsigned, 1),
        Field::Var("transmitter_revision", Encoding::Unsigned, 1),
        Field::Var("software_revision", Encoding::Unsigned, 1),
        Field::Var("hardware_revision", Encoding::Unsigned, 1, 0xF8),
        Field::Var("physical_signaling_code", Encoding::Enumerated, 1, 0x07),
        Field::Var("device_flags", Encoding::BitEnumerated, 1),
        Field::Var("device_id", Encoding::Unsigned, 3),
    };
    return layout;
}

Identity Identify(CommandChannel& channel, std::uint8_t polling) {
    Frame f;
    f.address = Address::Short(polling);
    f.command = 0;
    Frame answer = Exchange(channel, f);
    Reply r = DecodeReply(IdentityReply(), answer.data);
    if (r.statusOnly)
        throw FrameError("command 0 answered with response code " + std::to_string(r.responseCode) + " and no identity");
    MapValues v;
    for (auto& [name, value] : r.values) v.Set(name, value);
    auto u8 = [&](const char* n) { return static_cast<std::uint8_t>(*v.Get(n).integer()); };
    Identity id;
    id.manufacturer = u8("manufacturer_id");
    id.deviceType = u8("device_type");
    id.requestPreambles = u8("request_preambles");
    id.universalRevision = u8("universal_revision");
    id.deviceRevision = u8("transmitter_revision");
    id.softwareRevision = u8("software_revision");
    id.hardwareRevision = u8("hardware_revision");
    id.physicalSignaling = u8("physical_signaling_code");
    id.flags = u8("device_flags");
    id.deviceId = static_cast<std::uint32_t>(*v.Get("device_id").integer());
    id.deviceStatus = r.deviceStatus;
    return id;
}

}  // namespace host::hart
