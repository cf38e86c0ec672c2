// A device the host is connected to: the road to it, its identity (command 0), and the
// description's commands sent against the kernel's value store. The main job, the shell and
// ddhost run share it.
#pragma once

#include <chrono>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/device/connect.h"
#include "host/env/device_commands.h"
#include "host/env/method_host.h"
#include "host/hart/kernel_io.h"
#include "host/hart/master.h"

namespace host::app {

struct OnlineOptions {
    device::Options device;        // the embedded device's
    device::LinkOptions link;      // the link's timeouts, and the deadline of the whole job
    bool ignoreIdentity = false;   // take a device the description does not describe
};

// A device that is not one the description describes (hart::DescribedIdentity).
struct IdentityError : hart::Error {
    using Error::Error;
};

class Online {
public:
    // Connects to `where` (as device::Connect takes it) and identifies the device in a short frame
    // at its polling address (0 unless `where` names one). std::invalid_argument for a bad address, hart::Error when no device
    // answers or it answers wrongly, IdentityError when the description does not describe it (unless
    // ignoreIdentity).
    Online(Kernel& k, std::string_view where, const OnlineOptions& options = {});
    // The same over a road already open.
    Online(Kernel& k, device::Connection connection, bool ignoreIdentity = false);

    const hart::Identity& identity() const { return id_; }
    std::string Describe() const;
    device::SimDevice* embedded() { return conn_.device.get(); }
    hart::KernelCommands& commands() { return commands_; }
    env::DeviceCommands& device() { return *device_; }
    // The burst frames the road heard and has not handed out, without waiting (a bursting device's
    // published replies); TransportError when the road broke.
    std::vector<hart::Bytes> HeardBursts() { return conn_.channel->HeardBursts(); }
    // Options for method runs against this device: response-code texts from the description and
    // the given bound on the commands one run may send.
    env::RunOptions MethodOptions(int maxCommands);
    // Over HART-IP: a Keep Alive when the session has been silent for `probe` or a third of the
    // inactivity time the server granted, whichever is shorter, so that the session stays and a
    // lost server is noticed. True when one went out; hart::Error when it got no answer.
    bool KeepAlive(std::chrono::milliseconds probe);
    // When KeepAlive next has something to send; nullopt for a link that needs nothing.
    std::optional<std::chrono::steady_clock::time_point> KeepAliveDue(std::chrono::milliseconds probe) const;

private:
    device::Connection conn_;
    hart::Identity id_;
    hart::KernelCommands commands_;
    std::unique_ptr<env::DeviceCommands> device_;
};

}  // namespace host::app
