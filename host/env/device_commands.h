// A method run's commands sent to a device: the request built from the description's command
// record and the current values, the reply read into the kernel's value store.
#pragma once

#include <string>

#include "host/env/command_sender.h"
#include "host/hart/kernel_io.h"

namespace host::env {

class DeviceCommands final : public CommandSender {
public:
    DeviceCommands(Kernel& k, hart::KernelCommands& commands, hart::FrameLink& channel, hart::Address to)
        : k_(k), commands_(commands), channel_(channel), to_(to) {}

    // Sends command `number`; the reply values go to the kernel all together (the status items alone
    // for an error-only reply), and `__DDC__LASTCOMMUNICATIONSTATUS` records the communication
    // status. hart::Error (naming the command) when no valid reply comes; the store is then untouched.
    hart::Reply Send(int32_t number);
    StatusTriple Exchange(int32_t command) override;

    hart::KernelCommands& commands() { return commands_; }
    hart::FrameLink& channel() { return channel_; }
    const hart::Address& address() const { return to_; }

private:
    Kernel& k_;
    hart::KernelCommands& commands_;
    hart::FrameLink& channel_;
    hart::Address to_;
};

// The status triple a method's Send shows for a reply: response code, communication status, device
// status (after a communication error the response code is 0 and byte 0 went to the second place).
StatusTriple TripleOf(const hart::Reply& r);

}  // namespace host::env
